// menu_draw.cpp -- the page open, drawn over the scene or the title screen:
// the darkening, the title, the items in boxes (in columns when a page has
// more than fit), the page's own texts, and each item's rectangle kept for
// the mouse. The layout follows the frame's size every frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/common.h"
#include "menus/menu.h"
#include "net/client.h"
#include "platform/input.h"
#include "race/series.h"
#include "render/flat.h"
#include "render/gl_setup.h"
#include "render/hud.h"

namespace {

// Colours are red, green, blue and alpha, each from 0 to 1, and are handed unchanged to flat_rect
// and flat_text.
const float NORMAL_BOX[4] = {0.5f, 0.5f, 0.5f, 0.25f};
const float NORMAL_TEXT[4] = {0.9f, 0.9f, 0.9f, 0.8f};
// The selected box uses the same colour as the normal text, and the selected text is opaque black,
// so the item under the cursor shows as dark text on a light box.
const float SELECTED_BOX[4] = {0.9f, 0.9f, 0.9f, 0.8f};
const float SELECTED_TEXT[4] = {0, 0, 0, 1};
// DARKEN is the half-transparent grey laid over the whole frame before anything else. It is also
// the colour of an unselected slider track.
const float DARKEN[4] = {0.2f, 0.2f, 0.2f, 0.5f};
const float WHITE[4] = {1, 1, 1, 1};
const float RED[4] = {1, 0.25f, 0.2f, 1};

// The longest start of text that fits width pixels at size.
std::string fit(const std::string& text, float width, float size) {
  // Text that already fits comes back whole, with no ".." added.
  if (flat_text_width(text.c_str(), size) <= width) return text;
  std::string cut = text;
  while (!cut.empty() && flat_text_width((cut + "..").c_str(), size) > width) cut.pop_back();
  // Characters drop from the end until the remainder plus ".." fits. If not even one character
  // fits with the dots, the result is empty rather than a bare "..". For example, a width that
  // holds "Volu.." but not "Volum.." turns "Volume Level" into "Volu..".
  return cut.empty() ? cut : cut + "..";
}

std::string number_text(const NumberItem& n) {
  char out[64];
  if (n.step >= 1 && std::floor(n.step) == n.step)
    snprintf(out, sizeof out, "%.0f", *n.value);
  else if (n.step >= 0.1)
    snprintf(out, sizeof out, "%.1f", *n.value);
  else
    snprintf(out, sizeof out, "%.2f", *n.value);
  return out;
}

// While the menu waits for a key for this very binding, the prompt replaces its name. Otherwise a
// key name wins over an axis name, and an axis shows its direction from the sign of axis_max. A
// binding with neither reads "None".
std::string binding_text(int binding) {
  const MenuActions& a = menu_actions();
  if (a.capture_target && a.capture_target() == binding) return "<<PRESS A KEY>>";
  const BindingRecord& b = bindings()[binding];
  // The precisions %.1023s and %.1000s bound the copied names, so the result stays within this
  // buffer even with the axis suffix added.
  char out[1100];
  if (!b.key_name.empty())
    snprintf(out, sizeof out, "%.1023s", b.key_name.c_str());
  else if (!b.axis_name.empty())
    snprintf(out, sizeof out, "%.1000s %s", b.axis_name.c_str(), b.axis_max >= 0 ? "(Positive)" : "(Negative)");
  else
    snprintf(out, sizeof out, "None");
  return out;
}

// One item in its box at (x, y), w x h pixels.
void draw_item(MenuItemView& item, bool selected, float x, float y, float w, float h) {
  *item.rect = ItemRect{(int)x, (int)y, (int)w, (int)h};
  // The rectangle written just above is stored before drawing, so the stored rectangle always
  // matches the box drawn in this frame's layout. The box's fill then follows selection.
  flat_rect(x, y, x + w, y + h, selected ? SELECTED_BOX : NORMAL_BOX);
  const float* colour = selected ? SELECTED_TEXT : NORMAL_TEXT;
  // Text is 70 % of the box height and centred vertically, with a side padding of 30 % of the
  // height. For a 40 px box that is 28 px text, starting 6 px down and 12 px in from the edge.
  float size = h * 0.7f;
  float ty = y + (h - size) * 0.5f;
  float pad = h * 0.3f;
  std::string label = item.label;
  switch (item.kind) {
    // Buttons are centred and list entries are left-aligned. Both may use the whole inner width,
    // and both return before any value is built.
    case MenuItemKind::Button: {
      std::string t = fit(label, w - 2 * pad, size);
      flat_text(x + (w - flat_text_width(t.c_str(), size)) * 0.5f, ty, size, colour, t.c_str());
      return;
    }
    case MenuItemKind::ListEntry:
      flat_text(x + pad, ty, size, colour, fit(label, w - 2 * pad, size).c_str());
      return;
    default:
      break;
  }
  // A label on the left, the value on the right.
  std::string value;
  // By default the value may take up to half the box less one pad, right-aligned. The label gets
  // whatever width the fitted value leaves.
  float value_room = w * 0.5f - pad;
  if (item.kind == MenuItemKind::Choice || item.kind == MenuItemKind::ListChoice) value = choice_text(*item.choice);
  // The note is appended after the choice text, giving for example "Yes (Detected)". The kinds
  // below replace the value outright rather than appending to it.
  if (item.note) value += std::string(" (") + item.note + ")";
  if (item.kind == MenuItemKind::Binding) value = binding_text(item.binding);
  if (item.kind == MenuItemKind::Text) value = *item.text->text;
  if (item.kind == MenuItemKind::Number) {
    NumberItem& n = *item.number;
    value = number_text(n);
    // The bar takes the right 40 % of the box; the value stands before it.
    n.bar_left = (int)(x + w * 0.58f);
    // The bar's pixel ends are written back into the NumberItem, so the item keeps the exact range
    // the bar was drawn with in this frame.
    n.bar_right = (int)(x + w - pad);
    float bar_y0 = y + h * 0.4f, bar_y1 = y + h * 0.6f;
    flat_rect((float)n.bar_left, bar_y0, (float)n.bar_right, bar_y1, selected ? NORMAL_BOX : DARKEN);
    double span = n.max - n.min;
    // The knob sits at the value's fraction of min..max, clamped to 0..1. A range whose max is not
    // above min puts the knob at the left end. For example, value 25 in 0..100 on a bar from 580
    // to 960 puts the knob at 580 + 0.25 × 380 = 675.
    float f = span > 0 ? (float)std::clamp((*n.value - n.min) / span, 0.0, 1.0) : 0;
    float knob = (float)n.bar_left + f * (float)(n.bar_right - n.bar_left);
    // The knob is 0.24 box heights wide and spans 20 % to 80 % of the box height, drawn in the
    // text colour so it stands out on either track colour.
    flat_rect(knob - h * 0.12f, y + h * 0.2f, knob + h * 0.12f, y + h * 0.8f, colour);
    value_room = w * 0.1f;
    // The number gets 12 % of the width and is right-aligned half a pad before the bar. The label
    // is held to 44 % of the width less a pad, so it ends before the number can begin.
    std::string v = fit(value, w * 0.12f, size);
    flat_text((float)n.bar_left - pad * 0.5f - flat_text_width(v.c_str(), size), ty, size, colour, v.c_str());
    flat_text(x + pad, ty, size, colour, fit(label, w * 0.44f - pad, size).c_str());
    return;
  }
  std::string v = fit(value, value_room, size);
  // The label's room is the box width less three pads and the fitted value's width: one pad at
  // each edge and one between label and value.
  float label_room = w - 3 * pad - flat_text_width(v.c_str(), size);
  flat_text(x + pad, ty, size, colour, fit(label, label_room, size).c_str());
  float vx = x + w - pad - flat_text_width(v.c_str(), size);
  flat_text(vx, ty, size, colour, v.c_str());
  if (item.kind == MenuItemKind::Text && selected) {
    // The cursor: a bar before the character it stands on.
    int c = std::clamp(item.text->cursor, 0, (int)v.size());
    float cx = vx + flat_text_width(v.substr(0, (size_t)c).c_str(), size);
    // The cursor bar is 8 % of the text size wide, but never thinner than one pixel.
    flat_rect(cx, ty, cx + std::max(1.0f, size * 0.08f), ty + size, colour);
  }
}

// The first run's card: how to ride, what opens the menu, and where a
// controller is bound.
void controls_card(float x0, float y0, float x1, float row) {
  // Text is 55 % of a menu row, and lines are 1.25 text sizes apart. The card's height is worked
  // out from its line count before drawing, so the box encloses everything written in it.
  float size = row * 0.55f, pad = row * 0.35f;
  bool controller = false;
  for (const InputDevice* d : input_devices())
    controller = controller || (d->connected && (d->kind == DeviceKind::Gamepad || d->kind == DeviceKind::Joystick));
  // The heading takes two lines, then twelve riding controls and one line for Menu. Two more lines
  // are added when any connected gamepad or joystick is listed.
  int lines = 2 + 12 + 1 + (controller ? 2 : 0);
  float y1 = y0 + pad * 2 + (float)lines * size * 1.25f;
  flat_rect(x0, y0, x1, y1, NORMAL_BOX);
  float y = y0 + pad;
  flat_text_shadow(x0 + pad, y, size * 1.15f, WHITE, "Controls");
  y += 2 * size * 1.25f;
  // Each row puts its label on the left and its key right-aligned, fitted to 45 % of the card
  // width, then moves y down one line.
  auto row_text = [&](const char* label, const std::string& key) {
    flat_text(x0 + pad, y, size, NORMAL_TEXT, label);
    std::string k = fit(key, (x1 - x0) * 0.45f, size);
    flat_text(x1 - pad - flat_text_width(k.c_str(), size), y, size, WHITE, k.c_str());
    y += size * 1.25f;
  };
  // The riding controls, as the bindings stand now.
  for (int i = 0; i < 12; i++) row_text(bindings()[i].label, binding_text(i));
  // Esc is written as fixed text, not read from a binding.
  row_text("Menu", "Esc");
  if (controller) {
    flat_text(x0 + pad, y, size, NORMAL_TEXT, fit("Controller found: bind it on", x1 - x0 - 2 * pad, size).c_str());
    y += size * 1.25f;
    flat_text(x0 + pad, y, size, NORMAL_TEXT, "\"Customize Controls\"");
  }
}

// "Multiplayer" while racing online: every described rider of the server,
// every other row shaded.
void rider_table(float x0, float y0, float x1, float y1) {
  // Only slots whose rider has been described get a row, in slot order.
  std::vector<int> slots;
  for (int i = 0; i < NET_SLOTS; i++)
    if (client_slot(i).described) slots.push_back(i);
  // The height is shared among the heading and the riders, but a row is never taller than a
  // twelfth of it. With 3 riders in 480 px that is min(120, 40) = 40 px.
  float row = std::min((y1 - y0) / (float)(slots.size() + 1), (y1 - y0) / 12);
  float size = row * 0.75f;
  // Column starts are fractions of the table width. Each cell is fitted to the gap before the next
  // column, and the last column to the right edge, less 0.3 text sizes.
  const float columns[5] = {0.0f, 0.09f, 0.2f, 0.3f, 0.55f};
  const char* heads[5] = {"Slot", "Ping", "No.", "Bike", "Name"};
  float w = x1 - x0;
  for (int c = 0; c < 5; c++) flat_text(x0 + w * columns[c], y0, size, WHITE, heads[c]);
  float y = y0 + row;
  // Shading starts off and alternates, so the second, fourth and later even rows get a box behind
  // them.
  bool shaded = false;
  for (int slot : slots) {
    const ClientSlot& cs = client_slot(slot);
    if (shaded) flat_rect(x0, y, x1, y + row, NORMAL_BOX);
    shaded = !shaded;
    char number[16], ping[32];
    snprintf(number, sizeof number, "%d", slot);
    snprintf(ping, sizeof ping, "%d", (int)(cs.ping * SIM_STEP * 1000));
    const std::string cells[5] = {number, ping, cs.description.number, cs.description.bike, cs.description.name};
    for (int c = 0; c < 5; c++) {
      float room = w * ((c < 4 ? columns[c + 1] : 1.0f) - columns[c]) - size * 0.3f;
      flat_text(x0 + w * columns[c], y, size, NORMAL_TEXT, fit(cells[c], room, size).c_str());
    }
    y += row;
  }
}

// One series' standings: the entrants by total, a column per meeting.
void series_table(const SeriesView& v, float x0, float y0, float x1, float y1) {
  // Rows follow the same rule as the rider table: the height is shared among the heading and the
  // entrants, capped at a twelfth of it.
  float row = std::min((y1 - y0) / (float)(v.rows.size() + 1), (y1 - y0) / 12);
  float size = row * 0.75f;
  float w = x1 - x0;
  // "No." and "Total" first, then the meetings share what is left.
  float number_w = w * 0.1f, total_w = w * 0.1f;
  // No meetings gives a width of zero instead of a division by zero. Otherwise each meeting gets
  // an equal share of the 80 % left; for example, four meetings in 800 px get 160 px each.
  float meeting_w = v.headings.empty() ? 0 : (w - number_w - total_w) / (float)v.headings.size();
  flat_text(x0, y0, size, WHITE, "No.");
  flat_text(x0 + number_w, y0, size, WHITE, "Total");
  for (size_t m = 0; m < v.headings.size(); m++)
    flat_text(x0 + number_w + total_w + meeting_w * (float)m, y0, size, WHITE,
              fit(v.headings[m], meeting_w - size * 0.3f, size).c_str());
  float y = y0 + row;
  bool shaded = false;
  for (const SeriesRow& r : v.rows) {
    if (shaded) flat_rect(x0, y, x1, y + row, NORMAL_BOX);
    shaded = !shaded;
    flat_text(x0, y, size, NORMAL_TEXT, fit(r.number, number_w - size * 0.3f, size).c_str());
    // The total is drawn unfitted in its 10 % column.
    flat_text(x0 + number_w, y, size, NORMAL_TEXT, std::to_string(r.total).c_str());
    for (size_t m = 0; m < r.cells.size(); m++)
      flat_text(x0 + number_w + total_w + meeting_w * (float)m, y, size, NORMAL_TEXT,
                fit(r.cells[m], meeting_w - size * 0.3f, size).c_str());
    y += row;
  }
}

// The text is centred across the full frame width, with y as its top and a shadow behind it.
void centred(const char* text, float y, float size, const float rgba[4], int width) {
  flat_text_shadow(((float)width - flat_text_width(text, size)) * 0.5f, y, size, rgba, text);
}

}  // namespace

void menu_draw(int width, int height, double seconds_since_start) {
  MenuState& s = menu_state();
  // Nothing is drawn while the page is negative (menu closed) or while the frame has no area.
  if (s.page < 0 || width <= 0 || height <= 0) return;
  float W = (float)width, H = (float)height;
  // Every path that begins flat drawing here reaches flat_end, including the early return for the
  // quit page.
  flat_begin(width, height);
  flat_rect(0, 0, W, H, DARKEN);
  // The build label, small in the corner.
  float small = std::max(8.0f, H / 45);
  const char* label = build_label();
  flat_text(W - flat_text_width(label, small) - small, H - 1.5f * small, small, NORMAL_TEXT, label);

  // The quit page shows only the name and the prompt, with no items.
  if (s.page == PAGE_QUIT) {
    centred("Kestrail", H * 0.35f, H / 10, WHITE, width);
    centred("Press any key to exit or ESC to keep playing", H * 0.5f, H / 28, WHITE, width);
    flat_end();
    return;
  }
  const char* title = menu_title();
  float title_size = H / 18;
  SeriesView series;
  // A series index outside the list falls back to the page's ordinary title and shows no table.
  bool show_series = s.page == PAGE_SERIES && s.series_index >= 0 && s.series_index < (int)series_list().size();
  if (show_series) {
    series = series_view(series_list()[(size_t)s.series_index], game_settings().player_number);
    // The title points into series, which lives until this function returns, so the pointer stays
    // valid for drawing.
    title = series.title.c_str();
  }
  // An empty title draws nothing.
  if (*title) centred(fit(title, W * 0.96f, title_size).c_str(), H * 0.04f, title_size, WHITE, width);

  // Items in columns of as many rows as fit between the title and the foot.
  int count = menu_item_count();
  // The main page stops its items at 86 % of the height, leaving room for the disclaimer at 90 %.
  // The graphics page stops at 80 %, leaving room for its notes at 82 %. Other pages stop at 90 %.
  float top = H * 0.13f, bottom = H * (s.page == PAGE_MAIN ? 0.86f : 0.9f);
  if (s.page == PAGE_GRAPHICS) bottom = H * 0.8f;
  // A row is at most a twentieth of the height, and at least nine rows always fit between top and
  // bottom.
  float row = std::min(H / 20, (bottom - top) / 9);
  int rows_fit = std::max(1, (int)((bottom - top) / row));
  // Columns are the count divided by rows_fit, rounded up, and rows then spread the items evenly.
  // For example, 20 items with 15 rows fitting give 2 columns of 10. With no items rows is 0, but
  // the loop below never runs, so nothing divides by it.
  int columns = std::max(1, (count + rows_fit - 1) / rows_fit);
  int rows = (count + columns - 1) / columns;
  float margin = W * 0.04f;
  float column_width = (W - 2 * margin) / (float)columns;
  // A single column is centred and is as wide as 55 % of the width or 90 % of the height,
  // whichever is greater, kept within the margins. With several columns, each box fills 97 % of
  // its column.
  float box_width = columns == 1 ? std::min(W - 2 * margin, std::max(W * 0.55f, H * 0.9f)) : column_width * 0.97f;
  float x0 = columns == 1 ? (W - box_width) * 0.5f : margin;
  bool card = s.page == PAGE_MAIN && s.first_run;
  if (card) {
    // The items move left to make room for the card beside them.
    box_width = std::min(box_width, W * 0.44f);
    x0 = margin;
    controls_card(W * 0.52f, top, W - margin, row);
  }
  for (int i = 0; i < count; i++) {
    MenuItemView item = menu_item(i);
    // Skipped items still keep their grid position, because position comes from i, so they leave
    // an empty slot. Items without a rect are skipped because draw_item writes through it.
    if (item.kind == MenuItemKind::None || !item.rect) continue;
    // Items fill down a column before moving to the next one.
    int column = i / rows, line = i % rows;
    float x = x0 + (float)column * column_width;
    float y = top + (float)line * row;
    // Whether the hardware has what items 7 and 8 switch stands beside them.
    if (s.page == PAGE_GRAPHICS && (i == 7 || i == 8)) {
      // The note is set on this local copy only, for drawing.
      bool found = i == 7 ? gl_caps().fbo_available : gl_caps().shaders_available;
      item.note = found ? "Detected" : "Not Detected";
    }
    // Each box is 90 % of the row tall, leaving a gap between boxes.
    draw_item(item, i == s.cursor, x, y, box_width, row * 0.9f);
  }

  if (s.page == PAGE_MAIN) {
    // The disclaimer fades out over the first ten seconds.
    float a = (float)std::clamp(10.0 - seconds_since_start, 0.0, 1.0);
    if (a > 0) {
      const float c[4] = {1, 1, 1, a};
      float size = std::max(8.0f, H / 40);
      centred("Although this software depicts real objects and places, it is not", H * 0.9f, size, c, width);
      centred("endorsed by or affiliated with any of the subjects depicted.", H * 0.9f + size * 1.2f, size, c,
              width);
    }
  }
  // The table needs both that the callback exists and that it reports an online race. It starts
  // four and a half rows below the item top and stays within the item column.
  if (s.page == PAGE_MULTIPLAYER && menu_actions().racing_online && menu_actions().racing_online())
    rider_table(x0, top + 4.5f * row, x0 + box_width, H * 0.95f);
  // The series table spans the full width between the margins.
  if (show_series) series_table(series, margin, top + 4.5f * row, W - margin, H * 0.95f);
  if (s.page == PAGE_GRAPHICS) {
    float size = std::max(8.0f, H / 45);
    float y = H * 0.82f;
    centred("Some settings will not take effect until next restart", y, size, RED, width);
    const GlCaps& caps = gl_caps();
    std::string driver = "Driver info: " + caps.gl_vendor + " / " + caps.gl_renderer + " / " + caps.gl_version;
    // The driver line is cut to fit between the margins, since the vendor, renderer and version
    // strings can be long.
    centred(fit(driver, W - 2 * margin, size).c_str(), y + 1.3f * size, size, NORMAL_TEXT, width);
  }
  flat_end();
}
