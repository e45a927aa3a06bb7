// fonts.h -- the number-plate fonts, the main text font and the lettering
// of the HUD's pictures, all from DejaVu Sans Bold.
#pragma once

#include <string>

struct Picture;
struct Colour;

// Where the face comes from (fonts-dejavu-core).
inline constexpr const char* FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Writes "numbers.png" and "numbers-condensed.png" into dir; false when the
// font cannot be read or a file written.
bool write_number_fonts(const std::string& dir);
// Writes "font.png": the 94 characters "!" to "~" in glyph rows of 64
// pixels, white with antialiased alpha, in the marker format the game
// reads. False when the font cannot be read or the file written.
bool write_main_font(const std::string& dir);

// Letters text into p with its baseline centre at (cx, baseline), em
// pixels high, blended in colour c. False when the font cannot be read.
bool letter_text(Picture& p, const char* text, float cx, float baseline, int em, Colour c);
