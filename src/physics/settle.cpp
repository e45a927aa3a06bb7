// settle.cpp -- a rider put back on ground that was edited under it.
#include "physics/settle.h"

#include "physics/physics.h"

void settle_rider(Rider* r) {
  if (!r) return;
  move_rider(r, 0, 0.125f, 0);
  // Bounded: no edit raises the ground a thousand feet.
  for (int i = 0; i < 4000 && ground_contacts(r); i++) {
    physics_empty_contacts();
    move_rider(r, 0, 0.25f, 0);
  }
  physics_empty_contacts();
  move_rider(r, 0, -0.125f, 0);
}
