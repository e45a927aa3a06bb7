// model_internal.h -- the model cache's use of the drawing code: display
// lists made when a model loads and deleted when it goes.
#pragma once

#include "assets/model.h"

// Whether a mesh is drawn from a display list now: rigid, with a GL
// context, and either shaders in use or not a reflective mesh (whose
// coordinates change every draw without them).
bool mesh_wants_list(const Mesh* mesh);
void mesh_compile(Mesh* mesh);
// Compiles every mesh of a model and its stand-ins that wants a list.
void model_compile(Mesh* model);
// Deletes the lists of a model and its stand-ins (before model_free).
void model_delete_lists(Mesh* model);
