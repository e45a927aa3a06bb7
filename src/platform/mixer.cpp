// mixer.cpp -- the software mixer: voices, the volume table, level lists
// and mixing one fragment.
#include "platform/mixer.h"

#include <algorithm>
#include <cstring>
#include <new>

// ---------------------------------------------------------------- volume table

namespace {

// 31 rows of 256 signed bytes, indexed by the unsigned sample; row 0 is
// silence so that a level of 0 needs no test.
struct VolumeTable {
  int8_t rows[MIXER_LEVELS][256] = {};
  bool built = false;
};

VolumeTable g_volume;

void build_volume_table() {
  if (g_volume.built) return;
  for (int level = 1; level < MIXER_LEVELS; level++) {
    // s x level / 32 by adding level per step of s: the error carried in
    // `error` is what the value still lacks, so the magnitude rounds down.
    int value = 0, error = 0;
    for (int s = 0; s <= 128; s++) {
      if (s <= 127) g_volume.rows[level][128 + s] = (int8_t)value;
      g_volume.rows[level][128 - s] = (int8_t)-value;
      error += level;
      while (error >= 32) {
        error -= 32;
        value++;
      }
    }
  }
  g_volume.built = true;
}

// ---------------------------------------------------------------- level lists

void unlink_channel(Voice* v, int c) {
  Mixer* m = v->mixer;
  if (v->prev[c])
    v->prev[c]->next[c] = v->next[c];
  else
    m->lists[c][v->list[c]] = v->next[c];
  if (v->next[c]) v->next[c]->prev[c] = v->prev[c];
  v->prev[c] = v->next[c] = nullptr;
}

void link_channel(Voice* v, int c) {
  Mixer* m = v->mixer;
  v->list[c] = v->level[c];
  v->prev[c] = nullptr;
  v->next[c] = m->lists[c][v->list[c]];
  if (v->next[c]) v->next[c]->prev[c] = v;
  m->lists[c][v->list[c]] = v;
}

void link(Voice* v) {
  link_channel(v, 0);
  link_channel(v, 1);
}

void unlink(Voice* v) {
  unlink_channel(v, 0);
  unlink_channel(v, 1);
}

// Levels from volume and pan: full volume at pan 0 gives 15 on each side,
// hard right 0 and 31.
void update_levels(Voice* v) {
  int64_t volume = v->volume;
  v->level[0] = (int)(((32767 - (int64_t)v->pan) * volume) >> 26);
  v->level[1] = (int)((volume * ((int64_t)v->pan + 32768)) >> 26);
  if ((v->flags & VOICE_PLAYING) && (v->list[0] != v->level[0] || v->list[1] != v->level[1])) {
    unlink(v);
    link(v);
  }
}

// ---------------------------------------------------------------- stepping

struct Step {
  uint32_t whole;     // samples per output sample
  uint32_t fraction;  // and 31-bit fraction
};

Step voice_step(const Voice* v, const Mixer* m) {
  uint64_t rate = (uint64_t)std::max(v->rate, 0);
  uint64_t mr = (uint64_t)std::max(m->rate, 1);
  return {(uint32_t)(rate / mr), (uint32_t)(((rate % mr) << 31) / mr)};
}

// Adds n output samples of v's channel to acc: the level `from` until the
// sample's top bit first changes, then `to`. Reads from v's position
// without moving it.
void mix_channel(const Voice* v, int from, int to, int* acc, int n, Step step) {
  const std::vector<uint8_t>& bytes = v->block->bytes;
  const uint64_t length = bytes.size();
  uint64_t pos = (uint64_t)v->position;
  uint32_t frac = v->fraction;
  bool loop = v->flags & VOICE_LOOP;
  const int8_t* row = mixer_volume_row(from);
  int top = -1;  // the top bit of the first sample, until it changes
  bool switched = from == to;
  if (switched) row = mixer_volume_row(to);
  for (int i = 0; i < n; i++) {
    if (pos >= length) {
      if (!loop) break;
      pos %= length;
    }
    uint8_t s = bytes[pos];
    if (!switched) {
      int bit = s >> 7;
      if (top < 0) top = bit;
      if (bit != top) {
        switched = true;
        row = mixer_volume_row(to);
      }
    }
    acc[i] += row[s];
    frac += step.fraction;
    pos += step.whole + (frac >> 31);
    frac &= 0x7fffffffu;
  }
}

// Moves v on by n output samples, as mix_channel read them; a one-shot
// voice that reached its end is marked ended.
void advance(Voice* v, int n, Step step) {
  uint64_t length = v->block->bytes.size();
  uint64_t frac = (uint64_t)v->fraction + (uint64_t)step.fraction * (uint64_t)n;
  uint64_t pos = (uint64_t)v->position + (uint64_t)step.whole * (uint64_t)n + (frac >> 31);
  v->fraction = (uint32_t)(frac & 0x7fffffffu);
  if (pos >= length) {
    if (v->flags & VOICE_LOOP) {
      pos %= length;
    } else {
      pos = length;
      v->flags |= VOICE_ENDED;
    }
  }
  v->position = (int)pos;
}

}  // namespace

const int8_t* mixer_volume_row(int level) {
  build_volume_table();
  return g_volume.rows[std::clamp(level, 0, MIXER_LEVELS - 1)];
}

// ---------------------------------------------------------------- mixing

uint8_t mixer_output8(int acc) { return acc < -127 ? 0 : acc > 126 ? 255 : (uint8_t)(acc ^ 0x80); }

uint16_t mixer_output16(int acc) { return acc < -126 ? 0x8100 : acc > 126 ? 0x7f00 : (uint16_t)(acc * 256); }

void mixer_init(Mixer* m, int rate, int fragment_samples, bool stereo, bool output16, int budget) {
  *m = Mixer{};
  m->rate = rate;
  m->fragment_samples = fragment_samples;
  m->stereo = stereo;
  m->output16 = output16;
  m->budget = budget;
  for (auto& a : m->accumulator) a.assign((size_t)fragment_samples, 0);
  m->output.assign((size_t)fragment_samples * (stereo ? 2 : 1) * (output16 ? 2 : 1), 0);
  build_volume_table();
}

const uint8_t* mixer_mix(Mixer* m) {
  const int n = m->fragment_samples;
  for (auto& a : m->accumulator) std::fill(a.begin(), a.end(), 0);
  // Loudest first, while the budget lasts; the rest are only advanced.
  // A channel fading to 0 keeps its old level until its zero crossing.
  int budget = m->budget;
  for (int level = MIXER_LEVELS - 1; level >= 0; level--) {
    for (int c = 0; c < (m->stereo ? 2 : 1); c++) {
      for (Voice* v = m->lists[c][level]; v; v = v->next[c]) {
        if (v->flags & VOICE_ENDED) continue;
        // A voice that was not playing starts from 0: no click either.
        int from = v->previous_level[c];
        if (v->level[c] < 1 && from < 1) continue;
        if (budget <= 0) continue;
        budget--;
        mix_channel(v, from, v->level[c], m->accumulator[c].data(), n, voice_step(v, m));
      }
    }
  }
  // Every playing voice moves on exactly once, heard or not.
  // Every playing voice is in exactly one left list.
  for (int level = 0; level < MIXER_LEVELS; level++)
    for (Voice* v = m->lists[0][level], *next; v; v = next) {
      next = v->next[0];
      if (!(v->flags & VOICE_ENDED)) advance(v, n, voice_step(v, m));
      v->flags &= ~VOICE_RESTARTED;
      // A transition lasts one fragment at most, so a silenced voice is
      // silent from the next one whatever its samples hold.
      v->previous_level[0] = v->level[0];
      v->previous_level[1] = v->level[1];
      if (v->flags & VOICE_ENDED) {
        unlink(v);
        v->flags &= ~VOICE_PLAYING;
        v->previous_level[0] = v->previous_level[1] = 0;
      }
    }
  // Out: 8-bit unsigned or 16-bit signed, interleaved when stereo.
  const int channels = m->stereo ? 2 : 1;
  for (int i = 0; i < n; i++)
    for (int c = 0; c < channels; c++) {
      int a = m->accumulator[c][(size_t)i];
      size_t at = (size_t)(i * channels + c);
      if (!m->output16) {
        m->output[at] = mixer_output8(a);
      } else {
        uint16_t w = mixer_output16(a);
        m->output[2 * at] = (uint8_t)(w & 0xff);
        m->output[2 * at + 1] = (uint8_t)(w >> 8);
      }
    }
  return m->output.data();
}

// ---------------------------------------------------------------- voices

Voice* mixer_voice_create(Mixer* m, int length, const uint8_t* bytes, int rate) {
  if (length <= 0 || rate < 0) return nullptr;
  SampleBlock* block = new (std::nothrow) SampleBlock;
  Voice* v = new (std::nothrow) Voice;
  if (!block || !v) {
    delete block;
    delete v;
    return nullptr;
  }
  // Resampled once here by stepping through the source, so that mixing
  // never has to; rate 0 keeps the samples as they are.
  size_t out = (size_t)length;
  if (rate != 0 && rate != m->rate) out = (size_t)std::max<int64_t>((int64_t)length * m->rate / rate, 1);
  try {
    block->bytes.assign(out, 128);
  } catch (const std::bad_alloc&) {
    delete block;
    delete v;
    return nullptr;
  }
  if (bytes) {
    if (out == (size_t)length) {
      memcpy(block->bytes.data(), bytes, out);
    } else {
      // Nearest source sample by error accumulation: src advances by rate
      // per output sample, carried in units of the mixer's rate.
      int64_t src = 0, error = m->rate / 2;
      for (size_t j = 0; j < out; j++) {
        block->bytes[j] = bytes[std::min<int64_t>(src, length - 1)];
        error += rate;
        src += error / m->rate;
        error %= m->rate;
      }
    }
  }
  block->refs = 1;
  v->mixer = m;
  v->block = block;
  v->rate = m->rate;
  v->created_rate = m->rate;
  v->flags = m->stereo ? VOICE_STEREO : 0;
  if (!m->stereo) v->pan = -32768;
  update_levels(v);
  m->voices++;
  return v;
}

Voice* mixer_voice_duplicate(Voice* v) {
  if (!v) return nullptr;
  Voice* d = new (std::nothrow) Voice;
  if (!d) return nullptr;
  d->mixer = v->mixer;
  d->block = v->block;
  d->block->refs++;
  d->rate = v->rate;
  d->created_rate = v->created_rate;
  d->volume = v->volume;
  d->pan = v->pan;
  d->flags = v->flags & (VOICE_LOOP | VOICE_STEREO);
  update_levels(d);
  v->mixer->voices++;
  return d;
}

void mixer_voice_free(Voice* v) {
  if (!v) return;
  if (v->flags & VOICE_PLAYING) unlink(v);
  if (--v->block->refs == 0) delete v->block;
  v->mixer->voices--;
  delete v;
}

void mixer_voice_play(Voice* v) {
  v->position = 0;
  v->fraction = 0;
  v->flags |= VOICE_RESTARTED;
  v->flags &= ~VOICE_ENDED;
  if (!(v->flags & VOICE_PLAYING)) {
    v->flags |= VOICE_PLAYING;
    v->previous_level[0] = v->previous_level[1] = 0;
    link(v);
  }
}

void mixer_voice_stop(Voice* v) {
  if (v->flags & VOICE_PLAYING) v->flags |= VOICE_ENDED;
}

void mixer_voice_set_rate(Voice* v, int rate) { v->rate = std::max(rate, 0); }

void mixer_voice_set_volume(Voice* v, int volume) {
  v->volume = std::clamp(volume, 0, 32767);
  update_levels(v);
}

void mixer_voice_set_pan(Voice* v, int pan) {
  // A mono mixer hears only the left channel: the whole level goes there.
  v->pan = v->mixer->stereo ? std::clamp(pan, -32768, 32767) : -32768;
  update_levels(v);
}

void mixer_voice_set_loop(Voice* v, bool loop) {
  if (loop)
    v->flags |= VOICE_LOOP;
  else
    v->flags &= ~VOICE_LOOP;
}

int mixer_voice_position(const Voice* v) {
  if (!(v->flags & VOICE_PLAYING) || (v->flags & VOICE_RESTARTED)) return 0;
  return v->position;
}

void mixer_voice_write(Voice* v, int length, const uint8_t* bytes, int position) {
  std::vector<uint8_t>& block = v->block->bytes;
  const int64_t n = (int64_t)block.size();
  if (length <= 0 || !bytes) return;
  int64_t start = position;
  if (length > n) {
    // Only the last block-length bytes survive the wrap.
    bytes += length - n;
    start += length - n;
    length = (int)n;
  }
  start %= n;
  if (start < 0) start += n;
  int64_t first = std::min<int64_t>(length, n - start);
  memcpy(block.data() + start, bytes, (size_t)first);
  if (length > first) memcpy(block.data(), bytes + first, (size_t)(length - first));
}
