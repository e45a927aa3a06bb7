// stream_test.cpp -- byte operations, gzip data, and atomic writing.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/data_internal.h"
#include "data_fixture.h"

namespace {

// With only "lines.gz" on disk, opening the plain path "lines" yields the decompressed text; once
// a plain "lines" exists, it is read instead of the gzip.
TEST_F(DataTest, PlainPathFallsBackToGzip) {
  std::string text(5000, 'k');
  for (size_t i = 0; i < text.size(); i += 7) text[i] = (char)('a' + i % 26);
  write_bytes(root / "lines.gz", gzip_bytes(text, "lines"));
  EXPECT_EQ(slurp((root / "lines").string()), text);
  write_bytes(root / "lines", "plain wins");
  EXPECT_EQ(slurp((root / "lines").string()), "plain wins");
}

// Each case changes one part of a valid gzip stream. Damage inside the fixed header or the name
// makes the open fail; a deflate body cut short is still read, but only as a prefix of the text.
TEST_F(DataTest, GzipHeaderRules) {
  std::string good = gzip_bytes("hello\n");
  // Bytes follow the gzip layout: two magic bytes, the method byte, the flag byte, then six more
  // fixed bytes. "name never ends" sets the name flag and appends "abc" with no closing zero.
  // Dropping the last 12 bytes removes the 8-byte trailer and 4 bytes of deflate data.
  struct Case {
    const char* what;
    std::string bytes;
    std::string expect;
  } cases[] = {
      {"plain gzip", good, "hello\n"},
      {"bad magic", "\x1f\x8c" + good.substr(2), "<null>"},
      {"not deflate", good.substr(0, 2) + "\x07" + good.substr(3), "<null>"},
      {"reserved flag bit", good.substr(0, 3) + "\x20" + good.substr(4), "<null>"},
      {"cut inside the header", good.substr(0, 6), "<null>"},
      {"name never ends", good.substr(0, 3) + "\x08" + good.substr(4, 6) + "abc", "<null>"},
      {"deflate data cut short", good.substr(0, good.size() - 12), "<partial>"},
  };
  for (const Case& c : cases) {
    write_bytes(root / "x.gz", c.bytes);
    std::string got = slurp((root / "x").string());
    // A cut-short body must give some prefix of "hello\n", possibly empty, since rfind at position
    // 0 only matches a leading substring.
    if (c.expect == "<partial>")
      EXPECT_EQ(std::string("hello\n").rfind(got, 0), 0u) << c.what;  // a prefix, no crash
    else
      EXPECT_EQ(got, c.expect) << c.what;
  }
}

// Walks "ab\ncdef\nlast" byte by byte: peeking leaves 'a' in place, and each gets call stops after
// a newline or at the size limit. The final line comes back without a newline, and at the end gets
// gives null and getc gives -1.
TEST_F(DataTest, ByteOperations) {
  write_bytes(root / "f", "ab\ncdef\nlast");
  Stream* s = open_stream((root / "f").c_str(), "r");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(stream_peekc(s), 'a');
  EXPECT_EQ(stream_getc(s), 'a');
  char line[8];
  EXPECT_STREQ(stream_gets(s, line, sizeof line), "b\n");
  EXPECT_STREQ(stream_gets(s, line, 4), "cde");  // n - 1 bytes
  EXPECT_STREQ(stream_gets(s, line, sizeof line), "f\n");
  EXPECT_STREQ(stream_gets(s, line, sizeof line), "last");
  EXPECT_EQ(stream_gets(s, line, sizeof line), nullptr);
  EXPECT_EQ(stream_getc(s), -1);
  EXPECT_TRUE(stream_seek(s, 1));
  // Peeking after the seek to offset 1 holds 'b' without moving on, which is why the next read
  // still starts at 'b'.
  stream_peekc(s);
  char buffer[4];
  EXPECT_EQ(stream_read(s, buffer, 4), 4);  // the pushback, then the file
  EXPECT_EQ(std::string(buffer, 4), "b\ncd");
  close_stream(s);
}

// Writing to "new/deeper/config" creates both missing directories. The text stays out of the
// target until close, and append mode keeps what the target already holds.
TEST_F(DataTest, WritingCreatesDirectoriesAndReplacesTheTarget) {
  fs::path target = root / "new/deeper/config";
  Stream* s = open_stream(target.c_str(), "w");
  ASSERT_NE(s, nullptr);
  stream_printf(s, "volume=%d\n", 7);
  EXPECT_FALSE(fs::exists(target));  // nothing replaced before the close
  EXPECT_TRUE(close_stream(s));
  EXPECT_EQ(read_bytes(target), "volume=7\n");

  Stream* a = open_stream(target.c_str(), "a");
  stream_puts(a, "more\n");
  EXPECT_TRUE(close_stream(a));
  EXPECT_EQ(read_bytes(target), "volume=7\nmore\n");
  // Exactly one entry left in the directory shows that no temporary survives the two closes.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

// Marking the stream failed makes close return false and leave the target as it was.
TEST_F(DataTest, FailedWriteKeepsTheOldFile) {
  fs::path target = root / "config";
  write_bytes(target, "old settings\n");
  Stream* s = open_stream(target.c_str(), "w");
  stream_puts(s, "half of the new");
  stream_mark_failed(s);  // as a full disk would
  EXPECT_FALSE(close_stream(s));
  EXPECT_EQ(read_bytes(target), "old settings\n");
  // The count of three also shows that the failed write's temporary was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 3);  // config, xdg, install
}

// The child writes and flushes 1000 lines of 22 bytes, 22000 bytes in all, so data reaches the
// disk; it then exits without closing, and the target must still hold the old text.
TEST_F(DataTest, WriterKilledHalfWayKeepsTheOldFile) {
  fs::path target = root / "standings";
  write_bytes(target, "old standings\n");
  pid_t child = fork();
  if (child == 0) {
    Stream* s = open_stream(target.c_str(), "w");
    for (int i = 0; i < 1000; i++) stream_puts(s, "new line of standings\n");
    stream_flush(s);
    _exit(3);  // dies before closing
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(read_bytes(target), "old standings\n");
}

// A long demo outgrows 2 GB: offsets, sizes and reads past it stay exact.
TEST_F(DataTest, OffsetsBeyondTwoGigabytes) {
  fs::path big = root / "big";
  // far is 5 * 2^30 + 7 = 5368709127, beyond what a 32-bit offset can hold.
  const int64_t far = (int64_t{5} << 30) + 7;  // 5 GB and a bit
  {
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "tail", 4, far), 4);  // sparse: takes no room
    close(fd);
  }
  Stream* s = open_stream(big.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(stream_size(s), far + 4);
  // Seeking two bytes before "tail" and asking for 8 gives 6: two zero bytes of the hole, then the
  // four letters. This leaves the position at the end of the file.
  ASSERT_TRUE(stream_seek(s, far - 2));
  EXPECT_EQ(stream_tell(s), far - 2);
  char buffer[8] = {};
  EXPECT_EQ(stream_read(s, buffer, 8), 6);
  EXPECT_EQ(std::string(buffer + 2, 4), "tail");
  EXPECT_EQ(stream_tell(s), far + 4);
  EXPECT_EQ(stream_peekc(s), -1);
  close_stream(s);
}

// The "@" prefix resolves under home. stream_is_file matches the opened file under any name that
// leads to it, including a path with ".." and a symlink, but not another file or a missing one.
TEST_F(DataTest, StreamsKnowTheFileTheyRead) {
  write_bytes(home / "demos/a.ktdemo", "a");
  write_bytes(root / "b", "b");
  fs::create_symlink(home / "demos/a.ktdemo", root / "link");
  Stream* s = open_stream("@demos/a.ktdemo", "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(stream_is_file(s, "@demos/a.ktdemo"));
  EXPECT_TRUE(stream_is_file(s, (home / "demos/../demos/a.ktdemo").c_str()));
  EXPECT_TRUE(stream_is_file(s, (root / "link").c_str()));
  EXPECT_FALSE(stream_is_file(s, (root / "b").c_str()));
  EXPECT_FALSE(stream_is_file(s, "@demos/missing.ktdemo"));
  close_stream(s);
}

// A FIFO or a device is no data file: opening one would wait for a writer
// or never end.
TEST_F(DataTest, OnlyRegularFilesAreRead) {
  // The FIFO is refused whether it is named by full path or through "@", and so are /dev/zero and
  // a directory.
  ASSERT_EQ(mkfifo((home / "pipe.ktdemo").c_str(), 0644), 0);
  EXPECT_EQ(open_stream((home / "pipe.ktdemo").c_str(), "rb"), nullptr);
  EXPECT_EQ(open_stream("@pipe.ktdemo", "rb"), nullptr);
  EXPECT_EQ(open_stream("/dev/zero", "rb"), nullptr);
  EXPECT_EQ(open_stream(root.c_str(), "rb"), nullptr);
}

// Start-up tells a temporary whose writer died from one still being written.
TEST_F(DataTest, UnfinishedWritesAreThoseNoProgramHolds) {
  // "ready" tells the parent that a child has flushed its partial data. "release" is never
  // written, so the second child blocks on it and stays alive until it is killed.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  auto writer = [&](const char* name, bool wait) {
    pid_t child = fork();
    if (child == 0) {
      Stream* s = open_stream(name, "wb");
      stream_puts(s, "partial");
      stream_flush(s);
      char c = 1;
      if (write(ready[1], &c, 1) != 1) _exit(1);
      if (wait && read(release[0], &c, 1) != 1) _exit(1);
      _exit(0);  // dies before closing
    }
    char c;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    return child;
  };
  // The first writer is reaped before the scan, so it is surely dead; the second is still running
  // while the scan runs.
  pid_t dead = writer("@demos/default.ktdemo", false);
  waitpid(dead, nullptr, 0);
  pid_t alive = writer("@demos/other.ktdemo", true);
  write_bytes(home / "demos/kept.ktdemo", "whole");

  // Only the dead writer's temporary counts. The live writer's temporary and the whole file
  // "kept.ktdemo" are not reported, and the target comes back as the full path under home.
  std::vector<UnfinishedWrite> found = unfinished_writes("demos/");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].target, (home / "demos/default.ktdemo").string());
  EXPECT_EQ(read_bytes(found[0].temporary), "partial");

  kill(alive, SIGKILL);
  waitpid(alive, nullptr, 0);
  // Once the second writer is killed, its temporary counts too; a prefix with no files gives an
  // empty list.
  EXPECT_EQ(unfinished_writes("demos/").size(), 2u);
  EXPECT_TRUE(unfinished_writes("nowhere/").empty());
}

// Returns false if the open fails; otherwise it returns the result of close, which is where the
// target gets replaced.
bool write_text(const fs::path& path, const char* text) {
  Stream* s = open_stream(path.c_str(), "wb");
  if (!s) return false;
  stream_puts(s, text);
  return close_stream(s);
}

TEST_F(DataTest, WritingThroughSymbolicLinksKeepsTheLinks) {
  // A relative link into another folder, a link to a link, and a link whose
  // file does not exist yet.
  fs::create_directories(root / "dotfiles");
  write_bytes(root / "dotfiles/config", "old\n");
  // The relative target resolves from home's folder, so home must lie two levels below root for it
  // to reach root/dotfiles/config.
  fs::create_symlink("../../dotfiles/config", home / "config");
  fs::create_symlink(home / "config", root / "second");
  fs::create_symlink("dotfiles/missing", root / "dangling");
  const struct {
    fs::path link;
    fs::path file;
  } cases[] = {{home / "config", root / "dotfiles/config"},
               {root / "second", root / "dotfiles/config"},
               {root / "dangling", root / "dotfiles/missing"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // Each write must land in the file the chain of links ends at, and the link itself must stay a
    // link. The old text is then put back for the next case.
    ASSERT_TRUE(write_text(c.link, "new\n"));
    EXPECT_TRUE(fs::is_symlink(c.link));
    EXPECT_EQ(read_bytes(c.file), "new\n");
    write_bytes(c.file, "old\n");
  }
  // Only "config" and the newly created "missing" remain in dotfiles, so no temporary is left
  // beside the real files.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "dotfiles"), fs::directory_iterator()), 2);
}

TEST_F(DataTest, ReplacedFileKeepsItsPermissions) {
  fs::path target = home / "config";
  for (mode_t mode : {0600, 0640, 0644}) {
    write_bytes(target, "old\n");
    chmod(target.c_str(), mode);
    ASSERT_TRUE(write_text(target, "new\n"));
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  // A new file gets what the process's mask leaves of read and write for all.
  mode_t mask = umask(022);
  // Under the 022 mask set just before, the new file gets 0666 & ~022 = 0644; the old mask is put
  // back right after.
  ASSERT_TRUE(write_text(home / "fresh", "x"));
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat((home / "fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A temporary is the target's name plus ".tmp-" and six characters. "toolong" has seven, and
// "other" belongs to another target, so neither is touched.
TEST_F(DataTest, NextWriteRemovesTemporariesOfDeadWriters) {
  fs::path target = home / "config";
  write_bytes(home / "config.tmp-a1b2c3", "left by a killed run");
  write_bytes(home / "config.tmp-live00", "being written");
  write_bytes(home / "config.tmp-toolong", "not one of ours");
  write_bytes(home / "other.tmp-a1b2c3", "another file's");
  // A writer still at work holds the lock on its temporary.
  int live = open((home / "config.tmp-live00").c_str(), O_RDONLY);
  // Holding an exclusive lock marks the temporary as in use, so the write leaves it. Once close
  // drops the lock, the next write removes it.
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  ASSERT_TRUE(write_text(target, "new\n"));
  EXPECT_FALSE(fs::exists(home / "config.tmp-a1b2c3"));
  EXPECT_TRUE(fs::exists(home / "config.tmp-live00"));
  EXPECT_TRUE(fs::exists(home / "config.tmp-toolong"));
  EXPECT_TRUE(fs::exists(home / "other.tmp-a1b2c3"));
  close(live);
  ASSERT_TRUE(write_text(target, "newer\n"));
  EXPECT_FALSE(fs::exists(home / "config.tmp-live00"));
  EXPECT_EQ(read_bytes(target), "newer\n");
}

TEST_F(DataTest, MemoryStreamsReadTheirBytes) {
  const char bytes[] = "12 34";
  // The length of 5 covers "12 34" without the closing zero, so after both numbers are scanned the
  // stream is at its end.
  Stream* s = open_memory_stream(bytes, 5);
  int a = 0, b = 0;
  EXPECT_EQ(stream_scanf(s, "%d %d", &a, &b), 2);
  EXPECT_EQ(a + b, 46);
  EXPECT_EQ(stream_getc(s), -1);
  close_stream(s);
  // A length of zero gives a stream that is empty from the start.
  Stream* empty = open_memory_stream(bytes, 0);
  EXPECT_EQ(stream_getc(empty), -1);
  close_stream(empty);
}

}  // namespace
