// fonts.h -- the number-plate fonts.
#pragma once

#include <string>

// Writes "numbers.png" and "numbers-condensed.png" into dir; false when the
// font cannot be read or a file written.
bool write_number_fonts(const std::string& dir);
