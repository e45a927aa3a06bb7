// hud_test.cpp -- the text primitives, the riding HUD and the overlay as
// the shapes they emit (glyph, place, colour), recorded by the HUD's test
// hook without a GL context; the generated font and the HUD's pictures.
#include "render/hud.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assets/image.h"
#include "common/settings.h"
#include "data/data.h"
#include "game_data_home.h"
#include "physics/bike_spec.h"
#include "race/race_fixture.h"
#include "render/gl_setup.h"

namespace {

// Degrees to radians in float, so the lean cases below can be written in degrees and passed as
// radians.
constexpr float DEG = 3.14159265f / 180;

// One HudShape copied out of the hook call, so its fields outlive it; `piece` is the tag the tests
// filter on, `last` holds colour_last, `uv` stays empty when the shape has none and `text` is
// empty when the shape's text is null.
struct Drawn {
  HudShapeKind kind;
  std::string piece;
  unsigned char glyph;
  std::array<float, 4> colour, last;
  TextureId texture;
  std::vector<Vec3> points;
  std::vector<std::array<float, 2>> uv;
  std::string text;
};

// Everything the HUD draws while it lives.
class Recorder {
 public:
  // take receives this as its context; the destructor hands nulls back, so the hook no longer
  // points at a recorder once it is gone, which is why tests scope each Recorder in its own block.
  Recorder() { hud_observe(&Recorder::take, this); }
  ~Recorder() { hud_observe(nullptr, nullptr); }
  std::vector<Drawn> shapes;

  // A null piece matches every piece; the pointers point into `shapes` and are only good until the
  // next push_back reallocates it.
  std::vector<const Drawn*> of(HudShapeKind kind, const char* piece = nullptr) const {
    std::vector<const Drawn*> out;
    for (const Drawn& s : shapes)
      if (s.kind == kind && (!piece || s.piece == piece)) out.push_back(&s);
    return out;
  }
  // The texts drawn, shadows left out, in order.
  std::vector<std::string> texts() const {
    // Shadow passes carry the same string as the text they shade and are skipped, so each string
    // appears once.
    std::vector<std::string> out;
    for (const Drawn& s : shapes)
      if (s.kind == HUD_TEXT && s.piece != "shadow") out.push_back(s.text);
    return out;
  }
  const Drawn* text(const std::string& t) const {
    // The first match wins, which is what the tests want when a string is drawn once per frame.
    for (const Drawn& s : shapes)
      if (s.kind == HUD_TEXT && s.piece != "shadow" && s.text == t) return &s;
    return nullptr;
  }

 private:
  // A static trampoline: the hook has no object, so the Recorder comes back through the void
  // context, and each field is copied before the shape goes out of scope.
  static void take(void* context, const HudShape& h) {
    Drawn s{h.kind, h.piece, h.glyph, {}, {}, h.texture, {}, {}, h.text ? h.text : ""};
    std::memcpy(s.colour.data(), h.colour, sizeof h.colour);
    std::memcpy(s.last.data(), h.colour_last, sizeof h.colour_last);
    s.points.assign(h.points, h.points + h.count);
    // Only textured shapes carry uv; for the others `uv` stays empty, and the tests read it just
    // for glyphs and the gear quad.
    if (h.uv)
      for (int i = 0; i < h.count; i++) s.uv.push_back({h.uv[i][0], h.uv[i][1]});
    static_cast<Recorder*>(context)->shapes.push_back(std::move(s));
  }
};

// The HUD laid out for a 1280 x 720 frame at the default field of view.
ViewTangents wide_view() { return view_tangents_for(110, 1280, 720); }

// Starts inverted, so the first point sets both ends; a shape without points keeps x0 > x1.
struct BoundingBox {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
};
// Only x and y count: the HUD shapes lie on the z = −1 plane in front of the eye, as the lean test
// checks.
BoundingBox bounds(const Drawn& s) {
  BoundingBox b;
  for (const Vec3& p : s.points) {
    b.x0 = std::min(b.x0, p.x), b.x1 = std::max(b.x1, p.x);
    b.y0 = std::min(b.y0, p.y), b.y1 = std::max(b.y1, p.y);
  }
  return b;
}

}  // namespace

// ---------------------------------------------------------------- pure pieces

TEST(HudPieces, TimesPrintFromWholeMilliseconds) {
  // Both forms truncate rather than round (59.99 gives "0:59.9", 7.25 gives "0:07.2"), and minutes
  // do not roll over into hours (3723.4567 s gives "62:03.4").
  const struct {
    float seconds;
    const char* tenths;
    const char* thousandths;
  } cases[] = {
      {59.99f, "0:59.9", "0:59.990"},
      {61.005f, "1:01.0", "1:01.005"},
      {0, "0:00.0", "0:00.000"},
      {7.25f, "0:07.2", "0:07.250"},
      {3723.4567f, "62:03.4", "62:03.456"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(time_text_tenths(c.seconds), c.tenths) << c.seconds;
    EXPECT_EQ(time_text_thousandths(c.seconds), c.thousandths) << c.seconds;
  }
}

TEST(HudPieces, NeedleTurnsThroughThreeQuartersOfATurn) {
  const struct {
    float rpm, degrees;
  } cases[] = {{0, -135}, {8000, 0}, {16000, 135}, {4000, -67.5f}};
  for (const auto& c : cases) EXPECT_NEAR(needle_degrees(c.rpm), c.degrees, 1e-3) << c.rpm;
}

TEST(HudPieces, GearsTakeTheAtlasCellsInReadingOrder) {
  const struct {
    int gear, column, row;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 0, 1}, {5, 2, 1}, {-1, 0, 0}};
  for (const auto& c : cases) {
    int column = -1, row = -1;
    gear_cell(c.gear, &column, &row);
    EXPECT_EQ(column, c.column) << c.gear;
    EXPECT_EQ(row, c.row) << c.gear;
  }
}

TEST(HudPieces, LeanArcSpansTheLeanAndTurnsRedBeyond36Degrees) {
  // lean_arc and the strip are laid out against this view, so it must be set first.
  ViewTangents v = wide_view();
  hud_set_view(&v);
  const struct {
    float lean;  // rad
    int pairs;
    bool red;
  } cases[] = {{0, 2, false},           {35 * DEG, 8, false}, {37 * DEG, 8, true},
               {-37 * DEG, 8, true},    {-90 * DEG, 17, true}};
  for (const auto& c : cases) {
    LeanArc a = lean_arc(c.lean);
    EXPECT_EQ(a.pairs, c.pairs) << c.lean;
    EXPECT_EQ(a.red, c.red) << c.lean;
    EXPECT_NEAR(std::fabs(a.to - a.from), std::fabs(c.lean), 1e-5) << c.lean;
    Recorder rec;
    lean_indicator_draw(c.lean);
    auto strips = rec.of(HUD_STRIP, "lean");
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ((int)strips[0]->points.size(), 2 * c.pairs);
    // colour_last is the outer edge at quarter alpha and colour the inner edge at zero alpha, so
    // the band fades in outward; red or black is the only difference.
    std::array<float, 4> outer = c.red ? std::array<float, 4>{1, 0, 0, 0.25f} : std::array<float, 4>{0, 0, 0, 0.25f};
    std::array<float, 4> inner = c.red ? std::array<float, 4>{1, 0, 0, 0} : std::array<float, 4>{0, 0, 0, 0};
    EXPECT_EQ(strips[0]->last, outer);
    EXPECT_EQ(strips[0]->colour, inner);
    // Inner and outer radii about the centre, on the plane in front of the eye.
    const Vec3& p0 = strips[0]->points[0];
    const Vec3& p1 = strips[0]->points[1];
    // Even points lie on the inner radius and odd points on the outer one, the inner at half the
    // outer's length.
    EXPECT_NEAR(std::hypot(p0.x, p0.y), 0.5f * v.y * 0.9336101f, 1e-4);
    EXPECT_NEAR(std::hypot(p1.x, p1.y), v.y * 0.9336101f, 1e-4);
    EXPECT_FLOAT_EQ(p0.z, -1);
  }
  // Clears the view so later tests are not laid out with this one.
  hud_set_view(nullptr);
}

// ---------------------------------------------------------------- the generated font and pictures

class HudDataTest : public ::testing::Test {
 protected:
  // The data home is opened once for the whole suite; teardown drops the fonts before closing it.
  static void SetUpTestSuite() { home.open("hud_data"); }
  static void TearDownTestSuite() {
    fonts_forget();
    home.close();
  }
  static GameDataHome home;
};
// Out-of-class definition of the static member.
GameDataHome HudDataTest::home;

namespace {
// Printable ASCII from '!' to '~', 94 characters in order; the space is left out and its advance
// is checked against '-'.
constexpr const char* MAIN_GLYPHS =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
// n & (n − 1) clears the lowest set bit, so it is zero only when one bit is set: 64 & 63 = 0, but
// 96 & 95 = 64.
bool power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }
}  // namespace

TEST_F(HudDataTest, GeneratedFontHasEveryGlyphWithItsInkInsideItsBox) {
  Font f;
  ASSERT_TRUE(font_load(&f, "@font.png", MAIN_GLYPHS));
  EXPECT_TRUE(power_of_two(f.width) && power_of_two(f.height)) << f.width << "x" << f.height;
  int rows_px = 0;
  for (const char* c = MAIN_GLYPHS; *c; c++) {
    const float* box = f.glyph_box[(unsigned char)*c];
    // Boxes are fractions of the atlas, so they are scaled and rounded to whole pixels before the
    // ink scan.
    int x0 = (int)std::lround(box[0] * f.width), x1 = (int)std::lround(box[2] * f.width);
    int y0 = (int)std::lround(box[1] * f.height), y1 = (int)std::lround(box[3] * f.height);
    ASSERT_GT(x1, x0) << *c;
    ASSERT_GT(y1, y0) << *c;
    // Overwritten for each glyph; the check that follows holds every glyph to at least 32 rows.
    rows_px = y1 - y0;
    EXPECT_GE(rows_px, 32) << *c;
    // Ink somewhere inside, none on the box's left and right columns (so
    // none cut off by them) and none on its marker row.
    int ink = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) {
        // Any nonzero alpha counts as ink, even the faintest edge of a glyph.
        int a = f.image[((size_t)y * f.width + x) * 4 + 3];
        if (a == 0) continue;
        ink++;
        EXPECT_TRUE(x != x0 && x != x1 - 1 && y != y0) << *c << " ink at " << x << "," << y;
      }
    EXPECT_GT(ink, 0) << *c;
  }
  EXPECT_GT(f.advance['W'], f.advance['i']);
  EXPECT_FLOAT_EQ(f.advance[' '], f.advance['-']);
  // A byte outside the glyph list keeps the default 2/3 advance, the same default font_test sees
  // for missing characters.
  EXPECT_FLOAT_EQ(f.advance[0x80], 0.6666667f);
  // The number fonts: ten digits each.
  for (bool condensed : {false, true}) {
    // Both number fonts are built along with the main font; each digit needs a box of nonzero
    // width.
    const Font& n = number_font(condensed);
    for (char c = '0'; c <= '9'; c++) EXPECT_GT(n.glyph_box[(unsigned char)c][2], n.glyph_box[(unsigned char)c][0]) << c;
  }
}

TEST_F(HudDataTest, HudPicturesAreSquarePowersOfTwoAndTheTachsEightStandsUp) {
  for (const char* name : {"@tach.png", "@shifter.png", "@pitboard.png"}) {
    Image* image = png_read_texture(name);
    ASSERT_NE(image, nullptr) << name;
    EXPECT_TRUE(power_of_two(image->width) && image->width == image->height) << name;
    image_free(image);
  }
  // The title is a PPM read as RGB through a stream, which is closed before the image is checked
  // so it is released on failure too.
  Stream* s = open_stream("@title.ppm", "rb");
  ASSERT_NE(s, nullptr);
  Image* title = image_read_rgb(s);
  close_stream(s);
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(power_of_two(title->width) && title->width == title->height);
  image_free(title);

  // The "8" and its tick straight above the pivot: white ink in a column
  // band over the centre balances about the centre.
  Image* tach = png_read_texture("@tach.png");
  ASSERT_NE(tach, nullptr);
  ASSERT_EQ(tach->channels, 4);
  // For a 256-pixel dial c = 128: rows 0..63 and columns 107..148 are scanned, and the mean of the
  // pixel centres (x + 0.5) must land within 1.5 of 128.
  int c = tach->width / 2;
  double sum = 0, weight = 0;
  for (int y = 0; y < c / 2; y++)
    for (int x = c - c / 6; x < c + c / 6; x++) {
      const uint8_t* p = tach->pixels + ((size_t)y * tach->width + x) * 4;
      // Near-white and near-opaque on all four channels, so dark dial ink and soft edges are left
      // out.
      if (p[0] > 200 && p[1] > 200 && p[2] > 200 && p[3] > 200) sum += x + 0.5, weight += 1;
    }
  image_free(tach);
  // At least 50 pixels, so the mean is not set by a handful of strays.
  ASSERT_GT(weight, 50);
  EXPECT_NEAR(sum / weight, c, 1.5);
}

TEST_F(HudDataTest, TextLaysGlyphsOutByTheAdvanceTable) {
  fonts_load();
  const Font& f = main_font();
  // With no GL context the texture stays 0, but the boxes and advances are filled, which is enough
  // to lay text out.
  ASSERT_EQ(f.texture, 0u);  // no GL context: the boxes alone
  float s = f.advance[' '];
  ASSERT_GT(s, 0);
  {
    // A tab after one character moves the next to 8 space widths.
    Recorder rec;
    // Arguments are colour then text, as the red call further on shows; one 'A' and a tab put B at
    // 8 space widths, not at A's advance plus 8.
    text_draw(1, 1, 1, 1, "A\tB");
    auto glyphs = rec.of(HUD_GLYPH);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[1]->glyph, 'B');
    EXPECT_NEAR(glyphs[1]->points[0].x, 8 * s, 1e-5);
    // The first glyph: (s0, t0) at its top left, one unit high, its advance wide.
    const Drawn& a = *glyphs[0];
    // Glyph quads go top-left, bottom-left, bottom-right: y runs from 1 down to 0 on the first
    // line, and uv[0] is the box's (s0, t0).
    EXPECT_FLOAT_EQ(a.points[0].x, 0);
    EXPECT_FLOAT_EQ(a.points[0].y, 1);
    EXPECT_FLOAT_EQ(a.points[2].x, f.advance['A']);
    EXPECT_FLOAT_EQ(a.points[2].y, 0);
    EXPECT_FLOAT_EQ(a.uv[0][0], f.glyph_box['A'][0]);
    EXPECT_FLOAT_EQ(a.uv[0][1], f.glyph_box['A'][1]);
    EXPECT_FLOAT_EQ(a.uv[2][1], f.glyph_box['A'][3]);
  }
  // A line break (either "\n" or "\r") starts the count again, so only the text after it is
  // measured; the empty string measures 0.
  const struct {
    const char* text;
    float width;
  } widths[] = {
      {"AB\nC", f.advance['C']},       // two lines: the second alone
      {"AB\rC", f.advance['C']},
      {"A B", f.advance['A'] + s + f.advance['B']},
      {"\x80", 0.6666667f},            // a byte the font lacks
      {"", 0},
  };
  for (const auto& w : widths) EXPECT_NEAR(text_width(w.text), w.width, 1e-5) << w.text;
  {
    Recorder rec;
    // The 0x80 byte draws nothing but still moves the pen 2/3, so Z starts at advance('A') + 2/3,
    // and Q drops one unit to y = −1.
    text_draw(1, 0, 0, 1, "A\x80Z\nQ");
    auto glyphs = rec.of(HUD_GLYPH);
    ASSERT_EQ(glyphs.size(), 3u);  // the missing byte advances without drawing
    EXPECT_NEAR(glyphs[1]->points[0].x, f.advance['A'] + 0.6666667f, 1e-5);
    EXPECT_FLOAT_EQ(glyphs[2]->points[1].y, -1);  // "\n": one line down
    EXPECT_EQ(glyphs[2]->colour, (std::array<float, 4>{1, 0, 0, 1}));
  }
  {
    // The shadow: black at half the alpha, 1/16 right and down, first.
    Recorder rec;
    // At alpha 0.5 the shadow gets 0.25; its bottom-left corner is shifted from (0, 0) to (1/16,
    // −1/16), and it is drawn before the white glyph.
    text_draw_shadow(1, 1, 1, 0.5f, "A");
    auto glyphs = rec.of(HUD_GLYPH);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0]->colour, (std::array<float, 4>{0, 0, 0, 0.25f}));
    EXPECT_NEAR(glyphs[0]->points[1].x, 0.0625f, 1e-6);
    EXPECT_NEAR(glyphs[0]->points[1].y, -0.0625f, 1e-6);
    EXPECT_EQ(glyphs[1]->colour, (std::array<float, 4>{1, 1, 1, 0.5f}));
  }
  // The next test starts with no fonts loaded.
  fonts_forget();
}

TEST_F(HudDataTest, MissingFontDrawsNoGlyphs) {
  fonts_forget();
  Font f;
  // A failed load still leaves the default advances, so text can be measured without a font.
  EXPECT_FALSE(font_load(&f, "@no-such-font.png", MAIN_GLYPHS));
  EXPECT_EQ(f.texture, 0u);
  EXPECT_FLOAT_EQ(f.advance['A'], 0.6666667f);
  Recorder rec;
  text_draw(1, 1, 1, 1, "Paused");
  // After fonts_forget nothing is drawn, yet text_width still counts 2/3 per byte.
  EXPECT_TRUE(rec.of(HUD_GLYPH).empty());
  EXPECT_FLOAT_EQ(text_width("ab"), 2 * 0.6666667f);
}

// ---------------------------------------------------------------- a race

class HudRaceTest : public RaceFixture {
 protected:
  // view_ is a member because hud_set_view keeps the pointer; the lean indicator and the
  // statistics lines are turned off so each test sees only the shapes it asks for.
  void SetUp() override {
    RaceFixture::SetUp();
    view_ = wide_view();
    hud_set_view(&view_);
    fonts_forget();
    set_bike_setting(SETTING_LEAN_INDICATOR, 0);
    overlay_watch_frame_times(&shortest_, &longest_);
    game_settings().draw_fps = game_settings().draw_time = game_settings().draw_render_stats = 0;
  }
  void TearDown() override {
    hud_set_view(nullptr);
    overlay_watch_frame_times(nullptr, nullptr);
    // Restores the lean indicator and the settings changed here and in the tests, so later suites
    // see the defaults.
    settings_reset();
    set_bike_setting(SETTING_LEAN_INDICATOR, 1);
    RaceFixture::TearDown();
  }

  // A standings list with each rider's crossings (ticks by gate index).
  void standings(const std::vector<std::pair<int, std::vector<int>>>& riders) {
    // The list is rebuilt from scratch: riders are reused or added as robots named 20 + slot,
    // their crossings are recorded in gate order, and an empty list gives last_tick 0.
    Standings& list = race_state().live_order;
    list.count = 0;
    for (const auto& [slot, ticks] : riders) {
      Rider* r = race_rider(slot) ? race_rider(slot) : add_rider(slot, SLOT_ROBOT, std::to_string(20 + slot).c_str());
      set_gate_count(r, 0);
      for (size_t i = 0; i < ticks.size(); i++) record_gate_crossing(r, (int)i, ticks[i]);
      StandingEntry& e = list.entries[list.count++];
      e.slot = slot;
      e.gate_count = (int)ticks.size();
      e.last_tick = ticks.empty() ? 0 : ticks.back();
    }
  }

  // The two-lap race of the results file's test: slot 3 cuts and pays 320 ticks.
  void run_two_rider_race(int end) {
    // The rider named "7" finishes at 3584 plus the 320-tick penalty, 3904, against 3744 for "20":
    // 160 ticks, the 1.250 gap in the results.
    set_track(3, {1, 2}, {0, 1, 2});
    race_start(0, 2, 1664, false);
    add_rider(0, SLOT_ROBOT, "20", "kx125");
    add_rider(3, SLOT_LOCAL, "7", "yz250f");
    const struct {
      int tick, slot, checkpoint;
    } script[] = {{1984, 0, 1}, {2000, 3, 1}, {2624, 0, 2}, {2656, 3, 2}, {2944, 0, 0},
                  {3104, 3, 1}, {3264, 0, 1}, {3584, 3, 2}, {3744, 0, 2}};
    // Each rider is moved away every tick and onto a checkpoint only on its scripted tick, so
    // check_gates sees exactly one fresh visit per entry in the script.
    for (int tick = 0; tick <= end; tick++) {
      set_tick(tick);
      for (int slot : {0, 3}) {
        Rider* r = race_rider(slot);
        place(r, race_test::AWAY);
        for (const auto& c : script)
          if (c.tick == tick && c.slot == slot) place(r, checkpoint_point(c.checkpoint));
        check_gates(r);
      }
    }
  }

  ViewTangents view_;
  double shortest_ = 1, longest_ = 0;
};

TEST_F(HudRaceTest, GapToTheRiderAheadOrTheLeadersLead) {
  set_track(4, {0, 1, 2, 3}, {0, 1, 2, 3});
  const struct {
    const char* name;
    std::vector<std::pair<int, std::vector<int>>> riders;  // in standings order
    int index;
    float gap;  // s
  } cases[] = {
      {"leader alone", {{0, {500, 600}}}, 0, 0},
      {"behind on equal gates", {{0, {500, 872}}, {1, {510, 1000}}}, 1, -1.0f},
      {"leader ahead of the second", {{0, {500, 872}}, {1, {510, 1000}}}, 0, 1.0f},
      {"across gate counts", {{0, {500, 628, 900}}, {1, {564, 756}}}, 1, -1.0f},
      {"no crossing yet", {{0, {500}}, {1, {}}}, 1, 0},
  };
  for (const auto& c : cases) {
    race_reset();
    riders_.clear();
    standings(c.riders);
    EXPECT_NEAR(standings_gap(race_state().live_order, c.index), c.gap, 1e-6) << c.name;
  }
}

TEST_F(HudRaceTest, BlueFlagNamesRidersALapUpWithinThreeSeconds) {
  set_track(4, {0, 1, 2, 3}, {0, 1, 2, 3});
  // With four gates a lap, the other rider's gate 9 is the viewed rider's gate 5 one lap on: 371
  // ticks after T is 2.90 s and shown, 397 is 3.10 s and not; with only 8 gates it is not a lap
  // up.
  const int T = 10000;  // the viewed rider passed gate 5 here
  const struct {
    const char* name;
    std::vector<int> other;  // the rider ahead's crossings
    bool named;
  } cases[] = {
      {"a lap up, 2.9 s behind", {1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, T + 371}, true},
      {"a lap up, 3.1 s behind", {1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, T + 397}, false},
      {"not a lap up", {1000, 1100, 1200, 1300, 1400, 1500, 1600, T + 200}, false},
  };
  for (const auto& c : cases) {
    race_reset();
    riders_.clear();
    add_rider(0, SLOT_ROBOT, "42");
    add_rider(1, SLOT_LOCAL, "999");
    // The viewed rider: six gates, the last (index 5) at T; gate 3 long before.
    standings({{0, c.other}, {1, {T - 2000, T - 1500, T - 1000, T - 900, T - 500, T}}});
    // The race clock stands after both crossings, so the gaps are already known.
    race_state().race_tick = T + 400;
    EXPECT_EQ(blue_flag_names(1), c.named ? " 42 " : "") << c.name;
  }
  // The band across the bottom, the name centred on it in white.
  Recorder rec;
  race_reset();
  riders_.clear();
  add_rider(0, SLOT_ROBOT, "42");
  add_rider(1, SLOT_LOCAL, "999");
  standings({{0, cases[0].other}, {1, {T - 2000, T - 1500, T - 1000, T - 900, T - 500, T}}});
  riding_hud_draw(1);
  auto band = rec.of(HUD_QUAD, "blue");
  ASSERT_EQ(band.size(), 1u);
  BoundingBox b = bounds(*band[0]);
  // The band spans the full width and is view_.y / 15 tall on the bottom edge.
  EXPECT_NEAR(b.x0, -view_.x, 1e-4);
  EXPECT_NEAR(b.x1, view_.x, 1e-4);
  EXPECT_NEAR(b.y0, -view_.y, 1e-4);
  EXPECT_NEAR(b.y1, -view_.y + view_.y / 15, 1e-4);
  const Drawn* names = rec.text(" 42 ");
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->colour, (std::array<float, 4>{1, 1, 1, 1}));
}

TEST_F(HudRaceTest, RidingHudPlacesTachPitBoardAndTexts) {
  set_track(4, {0, 1, 2, 3}, {0, 1, 2, 3});
  race_start(0, 3, 1664, false);
  Rider* me = add_rider(2, SLOT_LOCAL, "999");
  add_rider(5, SLOT_ROBOT, "33");
  // 60 / (2π) ≈ 9.5493 converts 8000 rpm to rad/s; the needle is then upright, its tip three
  // quarters of the dial's radius above the centre.
  me->engine_speed = 8000 / 9.549296585513721f;  // rad/s
  // Zero-based gear 4 is fifth gear, cell (1, 1) per gear_cell, so u runs from 1/3 to 2/3.
  me->gear = 4;
  standings({{5, {1800, 2000, 2200, 2400, 2600}}, {2, {1810, 2010, 2210, 2400 + 64, 2600 + 192}}});
  set_tick(4000);
  Recorder rec;
  riding_hud_draw(2);
  // The tachometer in the lower right corner.
  auto tach = rec.of(HUD_QUAD, "tach");
  ASSERT_EQ(tach.size(), 1u);
  float side = 2 * view_.y * 0.2334025f;
  BoundingBox t = bounds(*tach[0]);
  EXPECT_NEAR(t.x1, view_.x, 1e-4);
  EXPECT_NEAR(t.x0, view_.x - side, 1e-4);
  EXPECT_NEAR(t.y0, -view_.y, 1e-4);
  EXPECT_NEAR(t.y1, -view_.y + side, 1e-4);
  // At 8000 rpm the needle's tip stands straight above the dial's centre.
  auto needle = rec.of(HUD_TRIANGLE, "needle");
  ASSERT_EQ(needle.size(), 1u);
  float cx = view_.x - side / 2, cy = -view_.y + side / 2;
  EXPECT_NEAR(needle[0]->points[0].x, cx, 1e-4);
  EXPECT_NEAR(needle[0]->points[0].y, cy + 0.75f * side / 2, 1e-4);
  // Fifth gear: cell (1, 1) of the atlas.
  auto gear = rec.of(HUD_QUAD, "gear");
  ASSERT_EQ(gear.size(), 1u);
  EXPECT_NEAR(gear[0]->uv[0][0], 1.0f / 3, 1e-6);
  EXPECT_NEAR(gear[0]->uv[0][1], 1.0f / 3, 1e-6);
  EXPECT_NEAR(gear[0]->uv[2][0], 2.0f / 3, 1e-6);
  // The pit board in the lower left corner, its texts black.
  auto board = rec.of(HUD_QUAD, "pitboard");
  ASSERT_EQ(board.size(), 1u);
  BoundingBox p = bounds(*board[0]);
  EXPECT_NEAR(p.x0, -view_.x, 1e-4);
  EXPECT_NEAR(p.x1, -view_.x + view_.y * 0.6227179f, 1e-4);
  // Second, one lap done, 1.5 s behind at the last gate both passed; laps
  // 2 and 3 not complete, so no lap times.
  std::vector<std::string> board_texts;
  for (const Drawn* s : rec.of(HUD_TEXT, "pitboard text")) {
    board_texts.push_back(s->text);
    EXPECT_EQ(s->colour, (std::array<float, 4>{0, 0, 0, 1}));
  }
  // Rider 2 has 5 gates on a four-gate lap (lap 2, second place); at the last gate both passed it
  // is 2792 − 2600 = 192 ticks behind, −1.5 s.
  EXPECT_EQ(board_texts, (std::vector<std::string>{"999", "L2 P2", "-1.5 "}));
  // The race is past 3 s: no title.
  EXPECT_TRUE(rec.of(HUD_TEXT, "title").empty());
}

TEST_F(HudRaceTest, PitBoardShowsLapTimesAndTheTimeTrialPosition) {
  set_track(4, {0, 1, 2, 3}, {0, 1, 2, 3});
  race_start(0, 5, 1664, false);
  add_rider(2, SLOT_LOCAL, "999");
  // Laps end at gates 3, 7 and 11: lap 2 takes 1200 ticks, lap 3 1100.
  standings({{2, {1700, 1800, 1900, 2000, 2300, 2600, 2900, 3200, 3500, 3800, 4000, 4300}}});
  set_tick(4400);
  {
    Recorder rec;
    riding_hud_draw(2);
    std::vector<std::string> texts;
    for (const Drawn* s : rec.of(HUD_TEXT, "pitboard text")) texts.push_back(s->text);
    EXPECT_EQ(texts, (std::vector<std::string>{"999", "L4 P1", "+0.0 ", "Last - 0:08.5 ", "Best - 0:08.5"}));
  }
  // In a time trial the stored lap ticks are shown (1280 is 10.0 s, 1216 is 9.5 s) and the lap
  // count is dropped from the position.
  race_state().time_trial = true;
  race_state().last_lap_ticks = 1280;
  race_state().best_lap_ticks = 1216;
  Recorder rec;
  riding_hud_draw(2);
  std::vector<std::string> texts;
  for (const Drawn* s : rec.of(HUD_TEXT, "pitboard text")) texts.push_back(s->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"999", "P1", "+0.0 ", "Last - 0:10.0 ", "Best - 0:09.5"}));
}

TEST_F(HudRaceTest, RaceTitleFadesOutOverTheThirdSecond) {
  track_current().track_title = "Scripted Hill";
  race_start(0, 3, 1664, false);
  add_rider(0, SLOT_LOCAL, "999");
  const struct {
    float seconds, alpha;  // -1: not drawn
  } cases[] = {{0, 1}, {2, 1}, {2.5f, 0.5f}, {2.9921875f, 0.0078125f}, {3, -1}, {10, -1}};
  for (const auto& c : cases) {
    set_tick((int)(c.seconds * 128));
    Recorder rec;
    riding_hud_draw(0);
    const Drawn* title = rec.text("Scripted Hill");
    const Drawn* laps = rec.text("3 laps");
    if (c.alpha < 0) {
      EXPECT_EQ(title, nullptr) << c.seconds;
      continue;
    }
    ASSERT_NE(title, nullptr) << c.seconds;
    ASSERT_NE(laps, nullptr) << c.seconds;
    EXPECT_NEAR(title->colour[3], c.alpha, 1e-6) << c.seconds;
    EXPECT_NEAR(laps->points[0].y, title->points[0].y - 0.1f, 1e-5);  // one line lower
  }
}

TEST_F(HudRaceTest, OverlayResultsOfAFinishedTwoRiderRaceWithACut) {
  // At 3800 both riders have finished: 3744 − 1664 = 2080 ticks, 16.250 s of race time, and the
  // 320-tick penalty shows as 2.50 s.
  run_two_rider_race(3800);
  ASSERT_TRUE(race_state().results_final);
  Recorder rec;
  overlay_draw(3);
  const std::vector<std::string> expected = {
      "Final Results", "No.", "Lap", "Gap", "Best Time", "BLap",
      " 20", "L2", "  0.000", "0:08.750", "(2)",
      "  7", "L2", "  1.250", "0:07.250", "(2)",
      "Total Race Time: 0:16.250",
      "  7 penalized 2.50 seconds for cutting track",
  };
  EXPECT_EQ(rec.texts(), expected);
  // The viewed rider's row in white, the other grey, the penalty red.
  std::vector<const Drawn*> cells;
  for (const Drawn* s : rec.of(HUD_TEXT, "results")) cells.push_back(s);
  ASSERT_GE(cells.size(), 17u);
  const std::array<float, 4> grey = {0.75f, 0.75f, 0.75f, 1}, white = {1, 1, 1, 1};
  // Cells 0–5 are the title and headers, so each result row starts at cell 6 and cell 11.
  EXPECT_EQ(cells[6]->colour, grey);   // " 20"
  EXPECT_EQ(cells[11]->colour, white);  // "  7"
  const Drawn* penalty = rec.text("  7 penalized 2.50 seconds for cutting track");
  ASSERT_NE(penalty, nullptr);
  EXPECT_EQ(penalty->colour, (std::array<float, 4>{1, 0, 0, 1}));
  // The table stands in the upper left; the second row's band alone.
  EXPECT_LT(rec.text("Final Results")->points[0].x, 0);
  EXPECT_GT(rec.text("Final Results")->points[0].y, view_.y * 0.9f);
  EXPECT_EQ(rec.of(HUD_QUAD, "results").size(), 2u);  // the shade and one band
}

TEST_F(HudRaceTest, OverlayBeforeTheResultsAreFinalHasNoPenalties) {
  // At 3700 only "7" has finished (at 3584), so only its row appears; with no final results there
  // is no total and no penalty line.
  run_two_rider_race(3700);
  ASSERT_FALSE(race_state().results_final);
  Recorder rec;
  overlay_draw(3);
  const std::vector<std::string> expected = {
      "Unofficial Results", "No.", "Lap", "Gap", "Best Time", "BLap", "  7", "L2", "  0.000", "0:07.250", "(2)",
  };
  EXPECT_EQ(rec.texts(), expected);
}

TEST_F(HudRaceTest, OverlayTimingStatisticsAndMessages) {
  race_start(0, 3, 1664, false);
  GameSettings& gs = game_settings();
  gs.draw_fps = gs.draw_time = gs.draw_render_stats = 1;
  {
    // No frame measured yet: no frame rate, nothing divided by zero.
    set_tick(100);
    Recorder rec;
    overlay_draw(0);
    auto texts = rec.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "Time - 0:00.0 ");
  }
  // The FPS line is 1 / longest_, 1 / 0.015625 = 64; 2136 ticks is 16.69 s, truncated to 16.6.
  longest_ = 0.015625, shortest_ = 0.01;
  set_tick(1664 + 2136);
  render_stats_reset();
  render_stats().ground_polygons = 900;
  render_stats().model_polygons = 5000;
  render_stats().billboards = 30;
  render_stats().texture_changes = 12;
  render_stats().shader_changes = 4;
  const int ground_max = statistics_maxima().ground_polygons;
  {
    Recorder rec;
    overlay_draw(0);
    auto texts = rec.texts();
    ASSERT_GE(texts.size(), 8u);
    EXPECT_EQ(texts[0], "FPS - 64");
    EXPECT_EQ(texts[1], "Time - 0:16.6 ");
    EXPECT_EQ(texts[2], "Ground polygons - 900 max=" + std::to_string(std::max(900, ground_max)));
    EXPECT_EQ(texts[5], "Decals - 0 max=" + std::to_string(statistics_maxima().decals));
  }
  // The frame rate starts over; the maxima never do.
  EXPECT_EQ(longest_, 0);
  EXPECT_EQ(shortest_, 1);
  render_stats().ground_polygons = 100;
  render_stats().model_polygons = 6000;
  for (const char* m : {"m1", "m2", "m3", "m4", "m5", "m6"}) add_message(m);
  Recorder rec;
  overlay_draw(0);
  auto texts = rec.texts();
  // No frame has been measured since the reset, so the time line is text 0 and the six statistics
  // follow it.
  std::vector<std::string> stats(texts.begin() + 1, texts.begin() + 7);
  EXPECT_EQ(stats[0], "Ground polygons - 100 max=" + std::to_string(std::max(900, ground_max)));
  EXPECT_EQ(stats[1], "Model polygons - 6000 max=" + std::to_string(statistics_maxima().model_polygons));
  EXPECT_GE(statistics_maxima().model_polygons, 6000);
  EXPECT_EQ(stats[4], "Texture Changes - 12 max=" + std::to_string(statistics_maxima().texture_changes));
  // Five message lines, oldest first, one line apart.
  std::vector<std::string> messages(texts.end() - 5, texts.end());
  EXPECT_EQ(messages, (std::vector<std::string>{"m2", "m3", "m4", "m5", "m6"}));
  const Drawn* m2 = rec.text("m2");
  const Drawn* m3 = rec.text("m3");
  EXPECT_NEAR(m2->points[0].y - m3->points[0].y, 2 * view_.y / 50, 1e-5);
}
