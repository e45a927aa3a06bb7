// flat.h -- drawing in window pixels over the 3-D view, for pages laid out
// by pixels (the menus): y runs down from the top edge. Built on the HUD's
// primitives, so the HUD's test hook sees these shapes too.
#pragma once

// Between these two, coordinates are pixels of a width x height frame.
void flat_begin(int width, int height);
void flat_end();
void flat_rect(float x0, float y0, float x1, float y1, const float rgba[4]);
// A line of text whose glyphs are size pixels high, its top at y.
void flat_text(float x, float y, float size, const float rgba[4], const char* text);
// The same with the HUD's shadow.
void flat_text_shadow(float x, float y, float size, const float rgba[4], const char* text);
// The width in pixels of a text drawn size pixels high.
float flat_text_width(const char* text, float size);
