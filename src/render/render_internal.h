// render_internal.h -- what the renderer's files share among themselves.
#pragma once

#include "render/render.h"

// Forgets the record of a rider about to be destroyed.
void rider_drawing_forget(const Rider* r);
void rider_drawings_clear();

// The track's and the ground's records: filled when a track loads,
// emptied when it goes.
void track_drawing_load();
void track_drawing_clear();
