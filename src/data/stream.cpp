// stream.cpp -- the stream every file access goes through: ordinary files,
// archive members and gzip data read on the fly, and atomically replaced
// written files.
#include "data/data.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "data_internal.h"

namespace {

constexpr int INPUT_BUFFER = 16384;
constexpr int OUTPUT_WINDOW = 1024;

// Creates every directory on path (each prefix ending at a "/").
void make_directories(const std::string& path) {
  if (path.size() >= 1024) return;
  for (size_t i = 1; i < path.size(); i++)
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
}

Stream* new_stream() {
  Stream* s = new (std::nothrow) Stream;
  if (!s) fatal_out_of_memory();
  return s;
}

// Starts decompression at the stream's current file position: checks the
// gzip header and sets up a raw inflater on what follows it.
bool start_inflate(Stream* s) {
  s->compressed = true;
  s->in = new (std::nothrow) unsigned char[INPUT_BUFFER];
  s->window = new (std::nothrow) unsigned char[OUTPUT_WINDOW];
  if (!s->in || !s->window) fatal_out_of_memory();
  int want = std::min(INPUT_BUFFER, s->compressed_left);
  int got = (int)fread(s->in, 1, (size_t)want, s->file);
  s->compressed_left -= got;
  const unsigned char* p = s->in;
  const unsigned char* end = s->in + got;
  auto need = [&](int n) { return end - p >= n; };
  if (!need(10) || p[0] != 31 || p[1] != 139 || p[2] != 8 || p[3] >= 32) return false;
  int flags = p[3];
  p += 10;  // magic, method, flags, time, extra flags, system
  if (flags & 4) {
    if (!need(2)) return false;
    int extra = p[0] | p[1] << 8;
    p += 2;
    if (!need(extra)) return false;
    p += extra;
  }
  for (int bit : {8, 16}) {  // file name, then comment: NUL-terminated
    if (!(flags & bit)) continue;
    while (p < end && *p) p++;
    if (p == end) return false;
    p++;
  }
  if (flags & 2) {
    if (!need(2)) return false;
    p += 2;
  }
  s->z = new (std::nothrow) z_stream{};
  if (!s->z) fatal_out_of_memory();
  s->z->next_in = const_cast<unsigned char*>(p);
  s->z->avail_in = (unsigned)(end - p);
  if (inflateInit2(s->z, -15) != Z_OK) {
    delete s->z;
    s->z = nullptr;
    return false;
  }
  return true;
}

// Refills the output window; false when no more bytes will come.
bool refill(Stream* s) {
  if (s->ended || !s->z) return false;
  s->window_pos = s->window_len = 0;
  s->z->next_out = s->window;
  s->z->avail_out = OUTPUT_WINDOW;
  int rc = Z_OK;
  while (rc == Z_OK && s->z->avail_out > 0) {
    if (s->z->avail_in == 0) {
      int want = std::min(INPUT_BUFFER, s->compressed_left);
      int got = want > 0 ? (int)fread(s->in, 1, (size_t)want, s->file) : 0;
      s->compressed_left -= got;
      s->z->next_in = s->in;
      s->z->avail_in = (unsigned)got;
      if (got == 0) {
        s->ended = true;  // the data was cut short
        break;
      }
    }
    rc = inflate(s->z, Z_NO_FLUSH);
  }
  // Z_STREAM_END ends the data; any error ends it early too.
  if (rc != Z_OK) s->ended = true;
  s->window_len = OUTPUT_WINDOW - (int)s->z->avail_out;
  return s->window_len > 0;
}

// The next byte from the data itself (no pushback), or -1.
int raw_getc(Stream* s) {
  if (s->writing) return -1;
  if (s->compressed) {
    if (s->window_pos == s->window_len && !refill(s)) return -1;
    s->position++;
    return s->window[s->window_pos++];
  }
  if (s->position >= s->limit) return -1;
  int c = fgetc(s->file);
  if (c == EOF) return -1;
  s->position++;
  return c;
}

}  // namespace

Stream* open_stream_on_file(FILE* f, int64_t base, int64_t limit, bool compressed) {
  Stream* s = new_stream();
  s->file = f;
  s->base = base;
  s->limit = limit;
  // Compressed data only ever lives in an archive member, which is below 2 GB.
  s->compressed_left = compressed ? (int)std::min<int64_t>(limit, INT_MAX) : 0;
  if (compressed) {
    s->limit = INT64_MAX;
    if (!start_inflate(s)) {
      close_stream(s);
      return nullptr;
    }
  }
  return s;
}

namespace {

// The file a write to path lands in: a symbolic link is followed to its
// target (which need not exist yet), so the link itself stays.
std::string final_target(std::string path) {
  for (int depth = 0; depth < 40; depth++) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buffer[4096];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return path;
    std::string link(buffer, (size_t)n);
    size_t slash = path.rfind('/');
    path = link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
  }
  return path;
}

// Temporary files are named target + TEMP_MARK + six random characters. A
// writer holds a lock on its temporary until it has been renamed, so one
// that nobody holds was left by a writer that died.
constexpr const char* TEMP_MARK = ".tmp-";

void remove_abandoned_temporaries(const std::string& target) {
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + TEMP_MARK;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0 || strlen(e->d_name) != prefix.size() + 6) continue;
    std::string path = (slash == std::string::npos ? "" : dir) + e->d_name;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
    close(fd);
  }
  closedir(d);
}

// A new temporary beside target, locked; -1 when none can be made.
int make_temporary(const std::string& target, std::string* temp) {
  for (int attempt = 0; attempt < 10; attempt++) {
    *temp = target + TEMP_MARK + "XXXXXX";
    int fd = mkstemp(temp->data());
    if (fd < 0) return -1;
    // Another writer's clean-up may have taken it before the lock was held.
    struct stat st;
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    close(fd);
  }
  return -1;
}

// The directory holding path, synced so that a rename in it survives a crash.
void sync_directory(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

Stream* open_writing(const std::string& path, const char* mode) {
  std::string target = final_target(path);
  make_directories(target);
  remove_abandoned_temporaries(target);
  std::string temp;
  int fd = make_temporary(target, &temp);
  if (fd < 0) return nullptr;
  // A file that exists keeps its permissions; a new one gets the usual ones.
  struct stat old;
  if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    fchmod(fd, old.st_mode & 07777);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    unlink(temp.c_str());
    return nullptr;
  }
  Stream* s = new_stream();
  s->file = f;
  s->writing = true;
  s->target = target;
  s->temp = temp;
  s->limit = INT64_MAX;
  // Appending keeps what was there: the old bytes are copied in first.
  if (strchr(mode, 'a')) {
    if (FILE* old = fopen(target.c_str(), "rb")) {
      char buffer[8192];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, old)) > 0)
        if (fwrite(buffer, 1, n, f) != n) s->failed = true;
      fclose(old);
    }
  }
  return s;
}

}  // namespace

Stream* open_stream(const char* path, const char* mode) {
  bool reading = strchr(mode, 'r') && !strchr(mode, '+');
  if (path[0] == '@') {
    if (reading) {
      ResolvedName r = resolve_name(path + 1, mode);
      if (!r.file) return nullptr;
      return open_stream_on_file(r.file, r.offset, r.size < 0 ? INT64_MAX : r.size, r.compressed);
    }
    for (int i = 0; search_path(i); i++) {
      std::string target = std::string(search_path(i)) + (path + 1);
      if (target.size() > 511) target.resize(511);
      if (Stream* s = open_writing(target, mode)) return s;
    }
    return nullptr;
  }
  if (!reading) return open_writing(path, mode);
  // Only regular files are data: a directory reads nothing, and a FIFO or a
  // device named by a demo or the command line would block or never end.
  struct stat st;
  bool other = stat(path, &st) == 0 && !S_ISREG(st.st_mode);
  if (FILE* f = other ? nullptr : fopen(path, "rb")) return open_stream_on_file(f, 0, INT64_MAX, false);
  std::string gz = std::string(path) + ".gz";
  if (gz.size() >= 1024) return nullptr;
  if (FILE* f = fopen(gz.c_str(), "rb")) return open_stream_on_file(f, 0, INT_MAX, true);
  return nullptr;
}

Stream* open_installed_stream(const char* name) {
  if (name[0] == '@') name++;
  ResolvedName r = resolve_installed_name(name, "rb");
  if (!r.file) return nullptr;
  return open_stream_on_file(r.file, r.offset, r.size < 0 ? INT64_MAX : r.size, r.compressed);
}

Stream* open_memory_stream(const void* data, int size) {
  if (size < 0) return nullptr;
  // fmemopen refuses a zero-length buffer; an empty stream reads nothing anyway.
  static char empty_byte = 0;
  FILE* f = size > 0 ? fmemopen(const_cast<void*>(data), (size_t)size, "rb")
                     : fmemopen(&empty_byte, 1, "rb");
  if (!f) return nullptr;
  return open_stream_on_file(f, 0, size, false);
}

namespace {

StreamFailHook g_fail_hook = nullptr;

// The open batch: the finished temporaries, still locked, waiting for the commit.
struct BatchedWrite {
  FILE* file;
  std::string temp, target;
};
struct WriteBatch {
  bool open = false;
  bool failed = false;
  std::vector<BatchedWrite> writes;
};
WriteBatch g_batch;

}  // namespace

void stream_set_fail_hook(StreamFailHook hook) { g_fail_hook = hook; }

void write_batch_begin() {
  g_batch.open = true;
  g_batch.failed = false;
  g_batch.writes.clear();
}

bool write_batch_commit() {
  WriteBatch batch = std::move(g_batch);
  g_batch = WriteBatch{};
  bool ok = !batch.failed;
  for (BatchedWrite& w : batch.writes) {
    if (ok && rename(w.temp.c_str(), w.target.c_str()) != 0) ok = false;
    // A rename that failed halfway cannot be taken back; the rest stay as they were.
    if (!ok) unlink(w.temp.c_str());
    fclose(w.file);
    if (ok) sync_directory(w.target);
  }
  return ok;
}

bool close_stream(Stream* s) {
  if (!s) return false;
  bool ok = true;
  if (s->z) {
    inflateEnd(s->z);
    delete s->z;
  }
  delete[] s->in;
  delete[] s->window;
  if (s->writing) {
    ok = !s->failed && fflush(s->file) == 0 && !ferror(s->file) && fsync(fileno(s->file)) == 0;
    if (g_fail_hook && g_fail_hook(s->target.c_str())) ok = false;
    if (g_batch.open) {
      // The rename waits for the commit; the lock stays held until then.
      if (ok) {
        g_batch.writes.push_back({s->file, s->temp, s->target});
      } else {
        g_batch.failed = true;
        unlink(s->temp.c_str());
        fclose(s->file);
      }
      delete s;
      return ok;
    }
    // Only a completely written file replaces the old one. It is renamed
    // while its lock is held, so no clean-up takes it for abandoned.
    if (ok && rename(s->temp.c_str(), s->target.c_str()) != 0) ok = false;
    if (!ok) unlink(s->temp.c_str());
    fclose(s->file);  // flushed and synced above: nothing is left to fail
    if (ok) sync_directory(s->target);
  } else if (s->file) {
    fclose(s->file);
  }
  delete s;
  return ok;
}

// ---------------------------------------------------------------- reading

int stream_getc(Stream* s) {
  if (s->pushback >= 0) {
    int c = s->pushback;
    s->pushback = -1;
    return c;
  }
  return raw_getc(s);
}

int stream_peekc(Stream* s) {
  int c = stream_getc(s);
  s->pushback = c;
  return c;
}

char* stream_gets(Stream* s, char* buffer, int n) {
  if (n <= 0) return nullptr;
  int i = 0;
  while (i < n - 1) {
    int c = stream_getc(s);
    if (c < 0) break;
    buffer[i++] = (char)c;
    if (c == '\n') break;
  }
  buffer[i] = '\0';
  return i > 0 ? buffer : nullptr;
}

int stream_read(Stream* s, void* buffer, int n) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  int done = 0;
  if (n > 0 && s->pushback >= 0) {
    out[done++] = (unsigned char)s->pushback;
    s->pushback = -1;
  }
  if (s->writing) return done;
  if (s->compressed) {
    while (done < n) {
      if (s->window_pos == s->window_len && !refill(s)) break;
      int take = std::min(n - done, s->window_len - s->window_pos);
      memcpy(out + done, s->window + s->window_pos, (size_t)take);
      s->window_pos += take;
      s->position += take;
      done += take;
    }
    return done;
  }
  int room = (int)std::min<int64_t>(n - done, s->limit - s->position);
  if (room <= 0) return done;
  int got = (int)fread(out + done, 1, (size_t)room, s->file);
  s->position += got;
  return done + got;
}

bool stream_seek(Stream* s, int64_t offset) {
  if (s->compressed || s->writing || offset < 0 || offset >= s->limit) return false;
  if (offset > INT64_MAX - s->base || fseeko(s->file, (off_t)(s->base + offset), SEEK_SET) != 0) return false;
  s->pushback = -1;
  s->position = offset;
  return true;
}

int64_t stream_tell(Stream* s) { return s->position - (s->pushback >= 0 ? 1 : 0); }

int64_t stream_size(Stream* s) {
  if (s->compressed || s->writing) return -1;
  struct stat st;
  if (fstat(fileno(s->file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  int64_t size = (int64_t)st.st_size - s->base;
  return std::max<int64_t>(0, std::min(size, s->limit));
}

bool stream_is_file(Stream* s, const char* path) {
  if (!s || !s->file || !path) return false;
  struct stat a, b;
  std::string p = home_file_path(path);
  return fstat(fileno(s->file), &a) == 0 && stat(p.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// ---------------------------------------------------------------- writing

namespace {
int note(Stream* s, int rc, bool failed) {
  if (failed) s->failed = true;
  return rc;
}
}  // namespace

int stream_putc(Stream* s, int c) {
  if (!s->writing) return EOF;
  int rc = fputc(c, s->file);
  return note(s, rc, rc == EOF);
}

int stream_puts(Stream* s, const char* text) {
  if (!s->writing) return EOF;
  int rc = fputs(text, s->file);
  return note(s, rc, rc == EOF);
}

int stream_write(Stream* s, const void* data, int n) {
  if (!s->writing || n < 0) return 0;
  int rc = (int)fwrite(data, 1, (size_t)n, s->file);
  return note(s, rc, rc != n);
}

int stream_printf(Stream* s, const char* format, ...) {
  if (!s->writing) return -1;
  va_list args;
  va_start(args, format);
  int rc = vfprintf(s->file, format, args);
  va_end(args);
  return note(s, rc, rc < 0);
}

int stream_flush(Stream* s) {
  if (!s->writing) return 0;
  int rc = fflush(s->file);
  return note(s, rc, rc != 0);
}

void stream_mark_failed(Stream* s) { s->failed = true; }
