// pipes.h -- the engine sound's exhaust pipes: a ".pipeinfo" per bike
// family beside its skin, and the two defaults.
#pragma once

#include <string>

// One row per file: its name (without ".pipeinfo"), its stroke and its
// pipe lines.
struct PipeDesc {
  const char* name;
  bool two_stroke;
  const char* lines;  // "pipe L R G F T" lines
};
// Every pipe written, families first, then the two defaults; {} ends it.
const PipeDesc* pipe_descs();
// Writes them into dir.
bool write_pipes(const std::string& dir);
