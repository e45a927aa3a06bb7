// scanf.cpp -- the program's own formatted reader, working straight on a
// stream with one character of look-ahead.
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstring>

#include "data/data.h"
#include "data_internal.h"

namespace {

// "L", "ll" and "q" all become LongDouble.
enum class Size { Int, Short, Long, LongDouble };

// Characters this call has taken from the stream (for "%n").
struct Scan {
  // consumed counts only bytes taken with get; a peek takes nothing. skip_space leaves the first
  // non-blank byte unread.
  Stream* s;
  int consumed = 0;
  int get() {
    int c = stream_getc(s);
    if (c >= 0) consumed++;
    return c;
  }
  int peek() { return stream_peekc(s); }
  void skip_space() {
    while (true) {
      int c = peek();
      if (c < 0 || !isspace(c)) return;
      get();
    }
  }
};

// Ended means the input ran out first. NoMatch means a byte was there but did not fit. scan turns
// Ended into -1 only when nothing was stored yet.
enum class Result { Ok, Ended, NoMatch };

int digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is at least any base used here, so a byte that is not a digit stops the loop.
  return 99;
}

// An optional sign, counted against the width; true for "-".
bool read_sign(Scan& in, int* left) {
  int c = in.peek();
  if ((c != '-' && c != '+') || *left <= 0) return false;
  // The sign is taken even if no digit follows; the caller then reports NoMatch.
  in.get();
  (*left)--;
  return c == '-';
}

// base 0 is "%i": the prefix decides.
Result read_integer(Scan& in, int base, int width, long long* out) {
  if (in.peek() < 0) return Result::Ended;
  int left = width > 0 ? width : INT_MAX;
  bool negative = read_sign(in, &left);
  int c;
  int digits = 0;
  unsigned long long value = 0;
  if (base == 0) {
    base = 10;
    if (left > 0 && in.peek() == '0') {
      in.get();
      left--;
      digits = 1;  // a lone "0" is a number
      base = 8;
      c = in.peek();
      if (left > 0 && (c == 'x' || c == 'X')) {
        in.get();
        left--;
        base = 16;
      }
    }
  }
  while (left > 0) {
    c = in.peek();
    if (c < 0 || digit_value(c) >= base) break;
    // The value wraps modulo 2^64, and store_integer then truncates it to int or short.
    value = value * (unsigned)base + (unsigned)digit_value(c);  // wraps, as unsigned does
    in.get();
    left--;
    digits++;
  }
  if (digits == 0) return Result::NoMatch;
  *out = (long long)(negative ? 0 - value : value);
  return Result::Ok;
}

// Decimal powers by repeated squaring of 10^(2^k), as exact as long double allows.
long double power_of_ten(long e) {
  static const long double POWERS[] = {1e1L, 1e2L, 1e4L, 1e8L, 1e16L, 1e32L, 1e64L,
                                       1e128L, 1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};
  // Example: e = 300 = 256 + 32 + 8 + 4 multiplies 1e256, 1e32, 1e8 and 1e4. Above 8191, whole
  // 1e4096 factors come off first, so the remainder fits the 13 bits.
  long double p = 1;
  while (e >= 8192) {  // beyond the table: multiples of 10^4096
    p *= POWERS[12];
    e -= 4096;
  }
  for (int bit = 0; bit < 13; bit++)
    if (e & (1L << bit)) p *= POWERS[bit];
  return p;
}

// Every digit goes into the mantissa, and each digit after the point lowers the exponent. "1.25e2"
// gives mantissa 125 and exponent -2 + 2 = 0, so 125. There is no inf, nan or hex form.
Result read_float(Scan& in, int width, long double* out) {
  if (in.peek() < 0) return Result::Ended;
  int left = width > 0 ? width : INT_MAX;
  bool negative = read_sign(in, &left);
  int c;
  long double mantissa = 0;
  long exponent = 0;
  int digits = 0;
  bool point = false;
  while (left > 0) {
    c = in.peek();
    if (c >= '0' && c <= '9') {
      mantissa = mantissa * 10 + (c - '0');
      if (point) exponent--;
      digits++;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    in.get();
    left--;
  }
  // A lone "." or sign is consumed and still gives NoMatch.
  if (digits == 0) return Result::NoMatch;
  c = in.peek();
  if (left > 0 && (c == 'e' || c == 'E')) {
    in.get();
    left--;
    bool exp_negative = false;
    c = in.peek();
    if (left > 0 && (c == '-' || c == '+')) {
      exp_negative = c == '-';
      in.get();
      left--;
    }
    long e = 0;
    // An "e" without digits is consumed and adds nothing to the exponent.
    while (left > 0 && (c = in.peek()) >= '0' && c <= '9') {
      if (e < 100000) e = e * 10 + (c - '0');  // far past any long double
      in.get();
      left--;
    }
    exponent += exp_negative ? -e : e;
  }
  long double value = mantissa;
  // A zero mantissa stays zero, whatever the exponent.
  if (value != 0) {
    if (exponent > 0) value *= power_of_ten(exponent);
    if (exponent < 0) value /= power_of_ten(-exponent);
  }
  *out = negative ? -value : value;
  return Result::Ok;
}

// An int, or a short with "h": "l", "ll", "L" and "q" only widen "f", so
// "%ld" writes the 4 bytes of an int like "%d".
void store_integer(va_list* args, Size size, long long v) {
  if (size == Size::Short)
    *va_arg(*args, short*) = (short)v;
  else
    *va_arg(*args, int*) = (int)v;
}

// Parses "[...]" starting after "[" into a 256-entry table; returns the
// format position after the closing "]" (or the end of the format).
const char* parse_set(const char* f, bool in_set[256]) {
  bool invert = false;
  if (*f == '^') {
    invert = true;
    f++;
  }
  bool table[256] = {};
  bool first = true;
  while (*f && (first || *f != ']')) {
    unsigned char lo = (unsigned char)*f;
    if (f[1] == '-' && f[2] && f[2] != ']') {
      unsigned char hi = (unsigned char)f[2];
      for (int c = lo; c <= hi; c++) table[c] = true;
      f += 3;
    } else {
      table[lo] = true;
      f++;
    }
    first = false;
  }
  if (*f == ']') f++;
  for (int c = 0; c < 256; c++) in_set[c] = table[c] != invert;
  return f;
}

int scan(Stream* s, const char* f, va_list* args) {
  Scan in{s};
  int count = 0;
  // -1 only when input ended before any value was stored; otherwise the count so far.
  auto stop = [&](bool ended) { return ended && count == 0 ? -1 : count; };
  while (*f) {
    // Any blank in the format skips any amount of blank input, including none.
    if (isspace((unsigned char)*f)) {
      in.skip_space();
      f++;
      continue;
    }
    if (*f != '%') {
      int c = in.peek();
      // A literal mismatch gives -1 when nothing was stored, even if input remains.
      if (c != (unsigned char)*f) return count ? count : -1;
      in.get();
      f++;
      continue;
    }
    f++;
    int width = 0;
    while (*f >= '0' && *f <= '9') {
      if (width < 100000000) width = width * 10 + (*f - '0');
      f++;
    }
    bool suppress = false;
    Size size = Size::Int;
    int longs = 0;
    // Flags come in any order and may repeat; "*" counts anywhere among them.
    for (;; f++) {
      if (*f == '*') suppress = true;
      else if (*f == 'h') size = Size::Short;
      else if (*f == 'l') longs++;
      else if (*f == 'L' || *f == 'q') longs = 2;
      else break;
    }
    if (longs == 1) size = Size::Long;
    if (longs >= 2) size = Size::LongDouble;
    char conversion = *f;
    // A format ending right after "%" stops with what was stored.
    if (!conversion) return count;
    f++;
    Result r = Result::Ok;
    switch (conversion) {
      case '%': {
        // Unlike the C library, no blank input is skipped before "%%".
        int c = in.peek();
        if (c != '%') return count ? count : -1;
        in.get();
        continue;
      }
      case 'd': case 'i': case 'o': case 'x': case 'X': {
        in.skip_space();
        // "%x" on "0x1f" reads only the "0", because base 16 stops at "x".
        int base = conversion == 'd' ? 10 : conversion == 'i' ? 0 : conversion == 'o' ? 8 : 16;
        long long v = 0;
        r = read_integer(in, base, width, &v);
        if (r == Result::Ok && !suppress) store_integer(args, size, v);
        break;
      }
      case 'f': {
        in.skip_space();
        long double v = 0;
        r = read_float(in, width, &v);
        if (r == Result::Ok && !suppress) {
          if (size == Size::LongDouble) *va_arg(*args, long double*) = v;
          else if (size == Size::Long) *va_arg(*args, double*) = (double)v;
          else *va_arg(*args, float*) = (float)v;
        }
        break;
      }
      case 's': {
        in.skip_space();
        if (in.peek() < 0) {
          r = Result::Ended;
          break;
        }
        // Writes n bytes plus a NUL, so the buffer needs width + 1 bytes.
        int left = width > 0 ? width : 1000000;
        char* out = suppress ? nullptr : va_arg(*args, char*);
        int n = 0;
        for (int c; n < left && (c = in.peek()) >= 0 && !isspace(c); n++) {
          in.get();
          if (out) out[n] = (char)c;
        }
        if (out) out[n] = '\0';
        break;
      }
      case 'c': {
        // No blank is skipped and no NUL is added. A short read keeps the bytes already stored but
        // reports Ended.
        int want = width > 0 ? width : 1;
        char* out = suppress ? nullptr : va_arg(*args, char*);
        int n = 0;
        for (int c; n < want && (c = in.peek()) >= 0; n++) {
          in.get();
          if (out) out[n] = (char)c;
        }
        if (n < want) r = Result::Ended;
        break;
      }
      case '[': {
        bool in_set[256];
        f = parse_set(f, in_set);
        int left = width > 0 ? width : 1000000;
        // Blank input is not skipped first; "%[" matches blanks if the set holds them.
        if (in.peek() < 0) {
          r = Result::Ended;
          break;
        }
        char* out = suppress ? nullptr : va_arg(*args, char*);
        int n = 0;
        for (int c; n < left && (c = in.peek()) >= 0 && in_set[c]; n++) {
          in.get();
          if (out) out[n] = (char)c;
        }
        // A set that matched nothing stores nothing, not even the NUL.
        if (n == 0) {
          r = Result::NoMatch;
          break;
        }
        if (out) out[n] = '\0';
        break;
      }
      case 'n':
        // %n reads nothing and is not counted.
        if (!suppress) store_integer(args, size, in.consumed);
        continue;
      default:
        // An unknown conversion stops the scan with the count so far.
        return count;
    }
    if (r == Result::Ended) return stop(true);
    // A conversion that fails to match returns the count, 0 included, never -1.
    if (r == Result::NoMatch) return count;
    if (!suppress) count++;
  }
  return count;
}

}  // namespace

int stream_scanf(Stream* s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = scan(s, format, &args);
  va_end(args);
  return n;
}

int stream_read_int(Stream* s) {
  int v;
  // "-2147483648" in the input also yields INT_MIN.
  return stream_scanf(s, "%d", &v) == 1 ? v : INT_MIN;
}

void stream_skip_comments(Stream* s) {
  // Repeat until a pass consumes nothing: blank space, then one "#" line.
  for (;;) {
    int64_t before = stream_tell(s);
    // Each pass skips blank space, then "#" and the rest of that line up to its newline, which the
    // next pass skips. Input "  # a\n# b\nx" takes four passes and stops before "x". A bare "#"
    // line still makes progress: the "#" is consumed even though the empty %[ fails.
    stream_scanf(s, " #%*[^\n]");
    int64_t after = stream_tell(s);
    if (after == before) return;
  }
}
