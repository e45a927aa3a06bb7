// paths_test.cpp -- search paths, the catalogue, archives and name resolution.
#include <cstring>
#include <set>

#include "data_fixture.h"

namespace {

// Two search paths are expected: home first, then the KT_HOME folder, each ending in '/'. An index
// outside 0..1 gives nullptr.
TEST_F(DataTest, SearchPathsAreHomeThenKtHome) {
  EXPECT_EQ(std::string(search_path(0)), home.string() + "/");
  EXPECT_EQ(std::string(search_path(1)), install.string() + "/");
  EXPECT_EQ(search_path(2), nullptr);
  EXPECT_EQ(search_path(-1), nullptr);
}

// data_paths_reset rebuilds the paths after the environment changes. The second path is expected
// to be the running executable's folder, found here through /proc/self/exe.
TEST_F(DataTest, WithoutKtHomeTheProgramFolderIsSearched) {
  unsetenv("KT_HOME");
  data_paths_reset();
  std::string program = fs::canonical("/proc/self/exe").parent_path().string() + "/";
  EXPECT_EQ(std::string(search_path(1)), program);
}

// Backslashes become '/', doubled separators collapse, and the result ends in exactly one '/'.
TEST_F(DataTest, PathsAreNormalised) {
  setenv("KT_HOME", (install.string() + "//sub\\dir/").c_str(), 1);
  data_paths_reset();
  EXPECT_EQ(std::string(search_path(1)), install.string() + "/sub/dir/");
}

// Names starting with '@' are looked up through the search paths and archives. Member names are
// matched with doubled '/' collapsed and letter case ignored. A "x.gz" member also answers to "x"
// with its bytes decompressed. bad.saf is built with "- " passed to saf_bytes, and none of its
// members is found. slurp gives "<null>" when nothing opens.
TEST_F(DataTest, ArchiveHeaderRules) {
  write_bytes(install / "good.saf", saf_bytes({{"tracks//mud/desc", "Mud Pit\n"},
                                               {"Sky.PPM", "sky"},
                                               {"terrain.hf.gz", gzip_bytes("plain text\n", "x")}}));
  write_bytes(install / "bad.saf", saf_bytes({{"rejected/file", "nope"}}, "- "));
  write_bytes(install / "cut.saf", "4 cut/file\nabcd");  // header never ends
  struct Case {
    const char* name;
    std::string expect;
  } cases[] = {
      {"@tracks/mud/desc", "Mud Pit\n"},   // doubled "/" collapsed
      {"@sky.ppm", "sky"},                 // letter case ignored
      {"@SKY.ppm", "sky"},
      {"@terrain.hf", "plain text\n"},     // the ".gz" member, decompressed
      {"@terrain.hf.gz", gzip_bytes("plain text\n", "x")},
      {"@rejected/file", "<null>"},
      {"@cut/file", "<null>"},
      {"@missing", "<null>"},
  };
  for (const Case& c : cases) EXPECT_EQ(slurp(c.name), c.expect) << c.name;
}

TEST_F(DataTest, MemberReadsExactlyItsBytes) {
  // A member of 10 bytes at offset 100 of its archive, after a padding member.
  std::string archive;
  // The header is the pad digits plus 14 bytes, and the padding member's data is pad bytes long.
  // With pad = 84 that is 2 + 14 + 84 = 100, so "ten" starts at archive offset 100.
  for (size_t pad = 0; archive.size() != 100; pad++)
    archive = std::to_string(pad) + " pad\n10 ten\n-\n" + std::string(pad, '.');
  archive += "0123456789trailing";
  ASSERT_EQ(archive.find("0123456789"), 100u);
  write_bytes(install / "a.saf", archive);
  int count;
  const CatalogueEntry* entries = catalogue_entries(&count);
  bool found = false;
  for (int i = 0; i < count; i++)
    if (strcmp(entries[i].name, "ten") == 0) {
      EXPECT_EQ(entries[i].offset, 100);
      EXPECT_EQ(entries[i].size, 10);
      found = true;
    }
  EXPECT_TRUE(found);
  // Reads stop at the member's 10 bytes even though the buffer is larger and more bytes follow in
  // the archive. Seeks count from the member's start and must stay below its size.
  Stream* s = open_stream("@ten", "rb");
  ASSERT_NE(s, nullptr);
  char buffer[32];
  EXPECT_EQ(stream_read(s, buffer, 32), 10);
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
  EXPECT_EQ(stream_getc(s), -1);
  EXPECT_TRUE(stream_seek(s, 3));
  EXPECT_EQ(stream_getc(s), '3');
  EXPECT_FALSE(stream_seek(s, 10));  // not below the limit
  close_stream(s);
}

// The expected order is a loose file in home, then a loose file in install, then an archive
// member.
TEST_F(DataTest, LooseFilesOverrideArchivesAndHomeOverridesInstall) {
  write_bytes(install / "data.saf", saf_bytes({{"config/a", "archive"}, {"config/b", "archive"}}));
  write_bytes(install / "config/b", "install loose");
  write_bytes(home / "config/a", "home loose");
  write_bytes(home / "config/c", "home only");
  write_bytes(install / "config/c", "install");
  EXPECT_EQ(slurp("@config/a"), "home loose");
  EXPECT_EQ(slurp("@config/b"), "install loose");
  EXPECT_EQ(slurp("@config/c"), "home only");
}

// Archives are searched in file name order, so a.saf wins over b.saf even though b.saf was written
// first. data_paths_reset rebuilds the catalogue once the loose files are gone. list_files ends
// with a null pointer and also lists the archive files themselves.
TEST_F(DataTest, FirstArchiveByNameWinsAndEachNameIsListedOnce) {
  write_bytes(install / "b.saf", saf_bytes({{"shared", "from b"}, {"only-b", "b"}}));
  write_bytes(install / "a.saf", saf_bytes({{"shared", "from a"}}));
  write_bytes(home / "shared", "x");
  write_bytes(install / "shared", "y");
  EXPECT_EQ(slurp("@shared"), "x");
  fs::remove(home / "shared");
  fs::remove(install / "shared");
  data_paths_reset();
  EXPECT_EQ(slurp("@shared"), "from a");
  std::multiset<std::string> names;
  for (const char* const* n = list_files(); *n; n++) names.insert(*n);
  EXPECT_EQ(names.count("shared"), 1u);
  EXPECT_EQ(names.count("only-b"), 1u);
  EXPECT_EQ(names.count("a.saf"), 1u);
  // The list is sorted byte-wise.
  std::string previous;
  // A strict less-than on each neighbour also proves that no name appears twice.
  for (const char* const* n = list_files(); *n; n++) {
    EXPECT_LT(previous, std::string(*n));
    previous = *n;
  }
}

// An '@' name opened for writing is created under home, along with its missing folders.
// rename_file also resolves '@' names and fails when the source is missing.
TEST_F(DataTest, WritingAnAtNameGoesToTheHomeFolder) {
  Stream* s = open_stream("@demos/new/race.ktdemo", "wb");
  ASSERT_NE(s, nullptr);
  stream_puts(s, "demo");
  EXPECT_TRUE(close_stream(s));
  EXPECT_EQ(read_bytes(home / "demos/new/race.ktdemo"), "demo");
  EXPECT_TRUE(rename_file("@demos/new/race.ktdemo", "@demos/kept.ktdemo"));
  EXPECT_EQ(read_bytes(home / "demos/kept.ktdemo"), "demo");
  EXPECT_FALSE(rename_file("@no/such/file", "@other"));
}

// When the target exists the move fails and leaves both files as they were. A successful move
// removes the source. A missing source fails.
TEST_F(DataTest, MovesNeverReplaceATakenName) {
  write_bytes(home / "demos/default.ktdemo", "new");
  write_bytes(home / "demos/race.ktdemo", "old");
  EXPECT_FALSE(move_file_no_replace("@demos/default.ktdemo", "@demos/race.ktdemo"));
  EXPECT_EQ(read_bytes(home / "demos/race.ktdemo"), "old");
  EXPECT_EQ(read_bytes(home / "demos/default.ktdemo"), "new");
  EXPECT_TRUE(move_file_no_replace("@demos/default.ktdemo", "@demos/race-2.ktdemo"));
  EXPECT_EQ(read_bytes(home / "demos/race-2.ktdemo"), "new");
  EXPECT_FALSE(fs::exists(home / "demos/default.ktdemo"));
  EXPECT_FALSE(move_file_no_replace("@demos/gone.ktdemo", "@demos/x.ktdemo"));
}

// The catalogue is built once; a listing of one directory looks again, so
// a file written during the run appears in it.
TEST_F(DataTest, DirectoryListingsSeeFilesWrittenDuringTheRun) {
  write_bytes(install / "game.saf", saf_bytes({{"demos/shipped.ktdemo", "s"}, {"other/x", "x"}}));
  write_bytes(install / "demos/loose.ktdemo", "l");
  // list_files builds the catalogue before the new files exist. The listing must still include
  // them, with the home copy of loose.ktdemo listed once, sorted, and with or without the trailing
  // '/'.
  list_files();
  write_bytes(home / "demos/sub/new.ktdemo", "n");
  write_bytes(home / "demos/loose.ktdemo", "l");
  std::vector<std::string> want = {"demos/loose.ktdemo", "demos/shipped.ktdemo", "demos/sub/new.ktdemo"};
  EXPECT_EQ(list_files_under("demos/"), want);
  EXPECT_EQ(list_files_under("demos"), want);
  EXPECT_TRUE(list_files_under("empty/").empty());
}

TEST_F(DataTest, MakeHomeFolderCreatesEveryLevel) {
  // root/xdg is removed with everything below it, so make_home_folder must create the levels
  // again; home must be a directory afterwards.
  fs::remove_all(root / "xdg");
  make_home_folder();
  EXPECT_TRUE(fs::is_directory(home));
}

// The link points back at install, making a cycle under tracks. The catalogue must stay small,
// under 10 entries, and still list the real file.
TEST_F(DataTest, DirectoryLinksAreWalkedOnce) {
  write_bytes(install / "tracks/t/desc", "T\n");
  fs::create_directory_symlink(install, install / "tracks/loop");
  int count;
  catalogue_entries(&count);
  std::set<std::string> names;
  for (const char* const* n = list_files(); *n; n++) names.insert(*n);
  EXPECT_TRUE(names.count("tracks/t/desc"));
  EXPECT_LT(count, 10);
}

}  // namespace
