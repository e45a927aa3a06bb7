// config.cpp -- reading and writing the configuration file over a table of
// the settings its keys stand for.
#include "data/config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr int LINE_BYTES = 1024;  // 1023 characters and the NUL
constexpr size_t LINE_CHARACTERS = LINE_BYTES - 1;

// An axis is read as a fraction of its full deflection; bounds beyond it
// could never be reached.
constexpr float AXIS_BOUND = 1;

const ConfigEntry* find_entry(ConfigTable table, const char* key, size_t key_length) {
  for (const ConfigEntry& e : table)
    if (strlen(e.key) == key_length && memcmp(e.key, key, key_length) == 0) return &e;
  return nullptr;
}

// The first "%d" or "%f" of text, through the program's own reader.
bool scan_int(const char* text, int* out) {
  Stream* s = open_memory_stream(text, (int)strlen(text));
  bool ok = s && stream_scanf(s, "%d", out) == 1;
  close_stream(s);
  return ok;
}

bool scan_float(const char* text, float* out) {
  Stream* s = open_memory_stream(text, (int)strlen(text));
  bool ok = s && stream_scanf(s, "%f", out) == 1;
  close_stream(s);
  // An infinity is a number too large, and clamps; a NaN is no number at all.
  return ok && !std::isnan(*out);
}

bool scan_axis_range(const char* text, float* lo, float* hi) {
  Stream* s = open_memory_stream(text, (int)strlen(text));
  bool ok = s && stream_scanf(s, "(%f,%f)", lo, hi) == 2;
  close_stream(s);
  return ok && !std::isnan(*lo) && !std::isnan(*hi);
}

// Trailing carriage returns and line feeds: never part of a value.
void drop_line_end(std::string* s) {
  while (!s->empty() && (s->back() == '\r' || s->back() == '\n')) s->pop_back();
}

// v within lo..hi, the comparisons made in single precision as the sliders
// make them.
double clamp_single(double v, double lo, double hi) {
  if ((float)v < (float)lo) return lo;
  if ((float)v > (float)hi) return hi;
  return v;
}

void read_binding(BindingRecord* b, const char* value) {
  while (*value && isspace((unsigned char)*value)) value++;
  binding_clear(b);
  const char* close = value[0] == '(' ? strchr(value, ')') : nullptr;
  float lo, hi;
  if (close && scan_axis_range(value, &lo, &hi)) {
    b->axis_min = (float)clamp_single(lo, -AXIS_BOUND, AXIS_BOUND);
    b->axis_max = (float)clamp_single(hi, -AXIS_BOUND, AXIS_BOUND);
    b->axis_name = close + 1;
    return;
  }
  if (strncmp(value, "(k)", 3) == 0) value += 3;
  b->key_name = value;
}

// True when the value changed the setting.
bool read_value(const ConfigEntry& e, const char* value) {
  switch (e.kind) {
    case ConfigKind::Int:
      return scan_int(value, e.integer);
    case ConfigKind::Number: {
      float f;
      if (!scan_float(value, &f)) return false;
      *e.number = clamp_single(f, e.min, e.max);
      return true;
    }
    case ConfigKind::Choice: {
      if (e.rename) value = e.rename(value);
      for (int i = 0; i < e.options->count; i++)
        if (strcmp(e.options->texts[i], value) == 0) {
          *e.integer = i;
          return true;
        }
      return false;
    }
    case ConfigKind::Text: {
      size_t length = strlen(value);
      if (length > (size_t)e.max_length) {
        if (e.too_long_ignored) return false;
        length = (size_t)e.max_length;
      }
      e.text->assign(value, length);
      // Cut, it may end in carriage returns, which the line's end would lose.
      drop_line_end(e.text);
      return true;
    }
    case ConfigKind::Binding:
      read_binding(e.binding, value);
      return true;
    case ConfigKind::Ignored:
      return false;
  }
  return false;
}

std::string format_number(const char* format, double v) {
  char small[64];
  int n = snprintf(small, sizeof small, format, v);
  if (n < (int)sizeof small) return small;
  std::string big((size_t)n + 1, '\0');
  snprintf(big.data(), big.size(), format, v);
  big.resize((size_t)n);
  return big;
}

}  // namespace

void binding_clear(BindingRecord* b) {
  b->key_name.clear();
  b->key_code = 0;
  b->axis_name.clear();
  b->axis = nullptr;
  b->axis_min = 0;
  b->axis_max = 1;
}

void config_apply_line(ConfigTable table, const char* line) {
  const char* equals = strchr(line, '=');
  if (!equals) return;
  const ConfigEntry* e = find_entry(table, line, (size_t)(equals - line));
  if (!e) return;
  std::string value = equals + 1;
  drop_line_end(&value);
  if (read_value(*e, value.c_str()) && e->after_read) e->after_read();
}

void config_read_stream(Stream* s, ConfigTable table) {
  char line[LINE_BYTES];
  while (stream_gets(s, line, LINE_BYTES)) config_apply_line(table, line);
}

std::string config_text(ConfigTable table) {
  std::string out;
  for (const ConfigEntry& e : table) {
    std::string value;
    switch (e.kind) {
      case ConfigKind::Int:
        value = std::to_string(*e.integer);
        break;
      case ConfigKind::Number:
        // As the single-precision number the file is read into: a double
        // between two floats (an interpolated preset) would otherwise come
        // back from the next read a digit different.
        value = format_number("%f", (float)*e.number);
        break;
      case ConfigKind::Choice: {
        // An index a rebuilt list no longer has is written as the first option.
        int i = *e.integer;
        if (e.options->count <= 0) continue;
        value = e.options->texts[i >= 0 && i < e.options->count ? i : 0];
        break;
      }
      case ConfigKind::Text:
        value = *e.text;
        break;
      case ConfigKind::Binding: {
        const BindingRecord& b = *e.binding;
        if (!b.key_name.empty())
          value = "(k)" + b.key_name;
        else if (!b.axis_name.empty())
          value = format_number("(%f,", b.axis_min) + format_number("%f)", b.axis_max) + b.axis_name;
        else
          continue;
        break;
      }
      case ConfigKind::Ignored:
        continue;
    }
    // A binding's name can grow by its written form ("(k)", the bounds with
    // six decimals) past what the reader takes as one line; the rest would
    // be read as a line of its own, even as another key. Cut, it reads back
    // as written.
    size_t room = LINE_CHARACTERS - std::min(LINE_CHARACTERS, strlen(e.key) + 1);
    if (value.size() > room) value.resize(room);
    drop_line_end(&value);
    out += e.key;
    out += '=';
    out += value;
    out += '\n';
  }
  return out;
}

bool read_config(ConfigTable table) {
  Stream* s = open_stream("@config", "rb");
  if (!s) return false;
  config_read_stream(s, table);
  close_stream(s);
  return true;
}

bool write_config(ConfigTable table) {
  std::string text = config_text(table);
  Stream* s = open_stream("@config", "wb");
  bool ok = s != nullptr;
  if (s) {
    stream_write(s, text.data(), (int)text.size());
    ok = close_stream(s);
  }
  if (!ok) {
    const char* home = search_path(0);
    log_printf("Can't write the configuration file \"%sconfig\": %s\n", home ? home : "", strerror(errno));
  }
  return ok;
}
