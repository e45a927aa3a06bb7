// bikes.h -- the bikes, wheels and riders the catalogue names, and their skins.
#pragma once

#include <string>

// The model stems of the makes ("crf250", ...), then a null.
const char* const* bike_makes();
// The file of the one bike skin that brings its own models.
const char* factory_skin_name();

// Writes every bike, wheel and rider model and skin into dir. False when a
// file cannot be written.
bool write_bikes(const std::string& dir);
