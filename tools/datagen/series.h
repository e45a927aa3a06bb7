// series.h -- the generated points series.
#pragma once

#include <string>

// Writes "series/novice.series", "series/amateur.series" and
// "series/expert.series" under home. False when one cannot be written.
bool write_series(const std::string& home);
