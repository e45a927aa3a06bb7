// config_fuzz.cpp -- the configuration file over arbitrary bytes: afterwards
// every number is finite and in its range, every choice names an option,
// every text fits its item, every axis bound is finite, and writing, reading
// that back and writing again gives the same file.
// links: kt_menus
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/config.h"
#include "data/data.h"
#include "menus/setting_items.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

void read_bytes(const void* data, size_t size, ConfigTable table) {
  Stream* s = open_memory_stream(data, (int)size);
  check(s != nullptr);
  config_read_stream(s, table);
  close_stream(s);
}

void check_settings(ConfigTable table) {
  for (const ConfigEntry& e : table) {
    switch (e.kind) {
      case ConfigKind::Number: {
        double v = *e.number;
        check(std::isfinite(v) && (float)v >= (float)e.min && (float)v <= (float)e.max);
        break;
      }
      case ConfigKind::Choice:
        check(*e.integer >= 0 && *e.integer < e.options->count);
        break;
      case ConfigKind::Text:
        check(e.text->size() <= (size_t)e.max_length);
        break;
      case ConfigKind::Binding: {
        const BindingRecord& b = *e.binding;
        check(std::isfinite(b.axis_min) && std::isfinite(b.axis_max));
        check(std::fabs(b.axis_min) <= 1 && std::fabs(b.axis_max) <= 1);
        check(b.key_name.find('\n') == std::string::npos && b.axis_name.find('\n') == std::string::npos);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    // No skin files: the lists hold "default" alone, read from nowhere real.
    setenv("XDG_DATA_HOME", "/nonexistent/kestrail-fuzz", 1);
    setenv("KT_HOME", "/nonexistent/kestrail-fuzz", 1);
    data_paths_reset();
    return true;
  }();
  (void)once;
  settings_reset();
  bike_settings_reset();
  bindings_reset();
  build_skin_lists();
  std::vector<ConfigEntry> table = config_table();
  read_bytes(data, size, table);
  check_settings(table);
  std::string first = config_text(table);
  read_bytes(first.data(), first.size(), table);
  check(config_text(table) == first);
  return 0;
}
