// pipes.cpp -- the exhaust pipes of the bike families: four-strokes long
// and deep (a header of 3.5 to 6.5 ft), two-strokes short and buzzy (1.2 to
// 2.8 ft), every one stable (the gains of its echoes add up to less than
// 1), each family with its own mix of header and chamber echoes so that
// it sounds like itself.
#include "pipes.h"

#include <cstdio>

namespace {

constexpr PipeDesc PIPES[] = {
    // Four-strokes.
    {"crf250", false,
     "# a long header, the echoes spread over a foot; a short bright chamber\n"
     "pipe 5.2 0.9 -0.82 0 11\n"
     "pipe 3.6 0.3 0.10 12 15\n"},
    {"kx250f", false,
     "# the longest and deepest: one pipe spread wide\n"
     "pipe 6.3 1.6 -0.78 0 15\n"},
    {"rmz250", false,
     "# a short header and a long tail pipe\n"
     "pipe 3.8 0.4 -0.70 0 9\n"
     "pipe 6.2 0.2 -0.25 10 15\n"},
    {"yz250f", false,
     "# tight echoes near 4.7 ft, a ringing short tap\n"
     "pipe 4.7 1.2 -0.86 0 13\n"
     "pipe 3.5 0.1 0.08 14 15\n"},
    {"yz250f_se", false,
     "# the special edition: two chambers\n"
     "pipe 6.0 0.3 -0.60 0 7\n"
     "pipe 4.0 0.3 0.30 8 15\n"},
    // Two-strokes.
    {"cr125", true,
     "# an expansion chamber of 1.8 ft\n"
     "pipe 1.8 0.3 -0.74 0 15\n"},
    {"kx125", true,
     "# the longest chamber, a bright short stinger\n"
     "pipe 2.6 0.8 -0.66 0 11\n"
     "pipe 1.3 0.1 0.12 12 15\n"},
    {"rm125", true,
     "# short and sharp\n"
     "pipe 1.4 0.2 -0.80 0 15\n"},
    {"yz125", true,
     "# a chamber and a stinger of their own\n"
     "pipe 2.2 0.5 -0.60 0 7\n"
     "pipe 1.6 0.2 -0.30 8 15\n"},
    {"125sx", true,
     "# a tight chamber and a very short stinger\n"
     "pipe 2.4 0.15 -0.55 0 5\n"
     "pipe 1.2 0.1 -0.35 6 15\n"},
    // For skins of no family.
    {"default250f", false, "pipe 5.0 0.9182072 -0.85 0 15\n"},
    {"default125", true, "pipe 1.75 0.3 -0.75 0 15\n"},
    {},
};

}  // namespace

const PipeDesc* pipe_descs() { return PIPES; }

bool write_pipes(const std::string& dir) {
  for (const PipeDesc* p = PIPES; p->name; p++) {
    std::string path = dir + "/" + p->name + ".pipeinfo";
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = fprintf(f, "# %s: %s\n%s", p->name, p->two_stroke ? "two-stroke" : "four-stroke", p->lines) > 0;
    ok = fclose(f) == 0 && ok;
    if (!ok) return false;
  }
  return true;
}
