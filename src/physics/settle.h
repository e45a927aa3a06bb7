// settle.h -- putting a rider back on ground that was edited under it.
#pragma once

struct Rider;

// Lifts r by 0.125 ft, then by 0.25 ft at a time (emptying the contact
// group each time) while its ground contacts find anything, then lowers it
// 0.125 ft: its wheels rest on the new ground. Call after the track editor
// changed the heights, before the race steps again.
void settle_rider(Rider* r);
