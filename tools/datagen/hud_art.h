// hud_art.h -- the pictures of the riding HUD and the title screen.
#pragma once

#include <string>

// Writes "tach.png", "shifter.png", "pitboard.png" and "title.ppm" into
// dir; false when one cannot be drawn or written.
bool write_hud_art(const std::string& dir);
