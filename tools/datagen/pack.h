// pack.h -- writing .saf archives.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Packs the files of folder into archive, each named prefix + its path
// inside the folder, in name order. With recursive false only the files
// directly in folder are taken. Large members are stored gzip-compressed
// under their name + ".gz", which the game reads transparently. Without
// recursion the subfolders named in with_folders still go in whole. False
// when something cannot be read or written. Demos are never compressed:
// playback seeks in them.
bool pack_folder(const std::string& folder, const std::string& prefix,
                 const std::filesystem::path& archive, bool recursive,
                 const std::vector<std::string>& with_folders = {});
