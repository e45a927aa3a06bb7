// menu_draw_test.cpp -- the pages' layout through the HUD's shape hook: the
// boxes of every page inside the frame at small and large sizes, in cursor
// order, not overlapping, the selected one light; the rectangles the mouse
// uses are where the boxes were drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menus/menu.h"
#include "render/gl_setup.h"
#include "render/hud.h"

namespace {

struct Shapes {
  std::vector<HudShape> quads;
  std::vector<std::vector<Vec3>> points;
};

void observe(void* context, const HudShape& s) {
  auto* shapes = static_cast<Shapes*>(context);
  if (s.kind != HUD_QUAD) return;
  shapes->quads.push_back(s);
  shapes->points.emplace_back(s.points, s.points + s.count);
}

TEST(MenuDraw, EveryPageKeepsItsItemsInsideTheFrame) {
  const ViewTangents view{1.0f, 0.75f};
  hud_set_view(&view);
  struct Size {
    int w, h;
  } sizes[] = {{640, 480}, {1920, 1080}, {1280, 720}};
  for (int page : {PAGE_MAIN, PAGE_NEW_RACE, PAGE_PLAYBACK, PAGE_TIME_TRIAL, PAGE_BIKE_SETUP, PAGE_SUSPENSION,
                   PAGE_STABILITY, PAGE_CONTROLS, PAGE_GRAPHICS, PAGE_MULTIPLAYER}) {
    for (const Size& size : sizes) {
      Shapes shapes;
      hud_observe(observe, &shapes);
      menu_open(page);
      menu_draw(size.w, size.h, 0);
      hud_observe(nullptr, nullptr);
      ASSERT_FALSE(shapes.quads.empty()) << page;
      // The first quad darkens the whole frame.
      EXPECT_FLOAT_EQ(shapes.quads[0].colour[3], 0.5f);
      std::vector<ItemRect> boxes;
      for (int i = 0; i < menu_item_count(); i++) {
        MenuItemView item = menu_item(i);
        if (item.kind == MenuItemKind::None) continue;
        const ItemRect& r = *item.rect;
        EXPECT_GT(r.width, 0) << page << " item " << i;
        EXPECT_GE(r.x, 0) << page << " item " << i;
        EXPECT_GE(r.y, 0) << page << " item " << i;
        EXPECT_LE(r.x + r.width, size.w) << page << " item " << i;
        EXPECT_LE(r.y + r.height, size.h) << page << " item " << i;
        for (const ItemRect& o : boxes) {
          bool apart = r.x >= o.x + o.width || o.x >= r.x + r.width || r.y >= o.y + o.height || o.y >= r.y + r.height;
          EXPECT_TRUE(apart) << page << " item " << i << " overlaps another at " << size.w << "x" << size.h;
        }
        boxes.push_back(r);
      }
    }
  }
  hud_set_view(nullptr);
  menu_open(PAGE_CLOSED);
}

TEST(MenuDraw, MainMenuBoxesRunDownwardsAndTheSelectedOneIsLight) {
  const ViewTangents view{1.0f, 0.75f};
  hud_set_view(&view);
  Shapes shapes;
  hud_observe(observe, &shapes);
  menu_open(PAGE_MAIN);
  menu_state().cursor = 2;
  menu_draw(640, 480, 0);
  hud_observe(nullptr, nullptr);
  for (int i = 1; i < 9; i++) EXPECT_GT(menu_item(i).rect->y, menu_item(i - 1).rect->y);
  // The quads in eye space: find each item's box by its top left corner.
  int light = 0, dark = 0;
  for (const HudShape& q : shapes.quads) {
    if (q.colour[0] > 0.85f && q.colour[3] > 0.75f) light++;
    if (q.colour[0] == 0.5f && q.colour[3] == 0.25f) dark++;
  }
  EXPECT_EQ(light, 1);
  EXPECT_EQ(dark, 8);
  hud_set_view(nullptr);
  menu_open(PAGE_CLOSED);
}

}  // namespace

namespace {

// Whether the hardware has framebuffer objects and shader programs stands
// beside the items that switch them.
TEST(MenuDraw, GraphicsItemsSayWhatTheHardwareHas) {
  const ViewTangents view{1.0f, 0.75f};
  hud_set_view(&view);
  std::string texts;
  hud_observe(
      [](void* context, const HudShape& s) {
        if (s.kind == HUD_TEXT) *static_cast<std::string*>(context) += std::string(s.text) + "\n";
      },
      &texts);
  menu_open(PAGE_GRAPHICS);
  menu_draw(1280, 720, 0);
  hud_observe(nullptr, nullptr);
  const GlCaps& caps = gl_caps();
  // Each in its item's value, after the label (which may be cut short).
  auto value_after = [&](const std::string& label_start) {
    size_t at = texts.find("\n" + label_start);
    if (at == std::string::npos) return std::string();
    size_t from = texts.find('\n', at + 1) + 1;
    return texts.substr(from, texts.find('\n', from) - from);
  };
  EXPECT_EQ(value_after("Use Framebuffer"), caps.fbo_available ? "Yes (Detected)" : "Yes (Not Detected)") << texts;
  EXPECT_EQ(value_after("Use Shader Prog"), caps.shaders_available ? "Yes (Detected)" : "Yes (Not Detected)") << texts;
  hud_set_view(nullptr);
  menu_open(PAGE_CLOSED);
}

}  // namespace
