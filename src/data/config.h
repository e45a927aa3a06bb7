// config.h -- the configuration file "config" in the home folder: key=value
// lines read into, and written from, a table that says where each key's
// setting lives and what bounds it. The table is assembled where the
// settings are (the menus); this layer knows only the file's rules.
#pragma once

#include <span>
#include <string>

#include "data/data.h"

struct AxisHandle;  // an open input axis, made by the input devices

// One bindable action's control, as the file keeps it: a key name or an
// axis name with the part of the axis's travel that drives the action.
struct BindingRecord {
  const char* label = "";   // the action, "Throttle"
  std::string key_name;     // empty = none
  int key_code = 0;         // 0 = unbound; looked up from key_name once the window exists
  std::string axis_name;    // empty = none
  AxisHandle* axis = nullptr;  // opened from axis_name once the window exists
  float axis_min = 0, axis_max = 1;  // fraction of full deflection, -1..1
};

// No key and no axis. The caller closes an open axis handle first.
void binding_clear(BindingRecord* b);

// A choice's options as its menu item holds them (they may be rebuilt).
struct OptionList {
  const char* const* texts = nullptr;
  int count = 0;
};

enum class ConfigKind {
  Int,      // "%d"
  Number,   // a slider: read as a float, clamped, kept as a double, written "%f"
  Choice,   // one option's exact text
  Text,     // cut to its maximum length, or ignored when too long (too_long_ignored)
  Binding,  // "(k)name", a bare key name, or "(min,max)axis name"
  Ignored,  // an old key that is accepted and never written
};

// One key of the file and the setting it stands for.
struct ConfigEntry {
  const char* key = "";
  ConfigKind kind = ConfigKind::Ignored;
  int* integer = nullptr;              // Int: the value; Choice: the current option's index
  double* number = nullptr;            // Number
  double min = 0, max = 0;             // Number: the range a read value is clamped to
  const OptionList* options = nullptr; // Choice
  std::string* text = nullptr;         // Text
  int max_length = 0;                  // Text: characters
  bool too_long_ignored = false;       // Text: a longer value leaves the text as it was
  BindingRecord* binding = nullptr;    // Binding
  // Choice: maps an old name in the file to its option's text before matching.
  const char* (*rename)(const char* value) = nullptr;
  // Called once the line has changed the setting (not when it was refused).
  void (*after_read)() = nullptr;
};

using ConfigTable = std::span<const ConfigEntry>;

// Applies one line (its "\n" and trailing "\r" may be there) to the table:
// the key up to the first "=", exact match; the last line of a key wins.
// A line without "=", an unknown key or a value that does not read leaves
// everything as it was.
void config_apply_line(ConfigTable table, const char* line);
// Reads lines of at most 1023 characters (a longer one reads as several)
// from s until its end.
void config_read_stream(Stream* s, ConfigTable table);
// The file's text for the table's current settings, one line per entry in
// table order; an unbound binding and an Ignored key write nothing.
std::string config_text(ConfigTable table);

// Reads "@config" at start-up; false, with every setting left as it was,
// when there is no such file.
bool read_config(ConfigTable table);
// Writes "@config" at shut-down, replacing the old file atomically (through
// a symbolic link, keeping the file's permissions). When it cannot, one log
// line says so, the old file stays and the result is false.
bool write_config(ConfigTable table);
