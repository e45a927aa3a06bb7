// edinfo_fuzz.cpp -- the editor's "edinfo" lines: gradients and their
// points, written back out again.
// links: kt_editor
#include <cstddef>
#include <cstdint>

#include "data/data.h"
#include "editor/editor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  Stream* s = open_memory_stream(data, (int)size);
  GrowList<Gradient> gradients;
  edinfo_parse(s, gradients);
  close_stream(s);
  // Every profile read must answer without running off its points.
  for (const Gradient& g : gradients)
    for (float at : {-1.0f, 0.0f, 0.5f, 10.0f, 1e6f}) (void)gradient_profile(g, at);
  return 0;
}
