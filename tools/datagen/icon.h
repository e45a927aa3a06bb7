// icon.h -- the desktop icon: a rider on a dirt bike in the air over a hill.
#pragma once

#include <string>

// Writes "kestrail.png" (128 x 128, RGBA) into dir; false when it cannot.
bool write_icon(const std::string& dir);
