// series.cpp -- the generated points series: a Novice series of one-race
// meetings over both tracks with a small field, an Amateur series of
// two-moto meetings with a field of 19 (the wide start), and an Expert
// series of timed races on the arena ending in a three-race meeting.
#include "series.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Points by position: 25, 22, 20, 18, 16, then one less a place to 1, then 0.
std::string points_line(bool used) {
  const int top[] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  std::string s;
  for (int i = 0; i < 40; i++) s += std::to_string(used && i < 20 ? top[i] : 0) + (i == 39 ? "\n" : " ");
  return s;
}

struct Event {
  const char* name;
  const char* track;
  int minutes, laps;
  bool ends_meeting;
};

struct SeriesDesc {
  const char* file;
  const char* name;
  const char* skill;
  std::vector<int> numbers;  // roster numbers, 20..99, distinct
  std::vector<Event> events;
};

bool write_one(const fs::path& dir, const SeriesDesc& d) {
  std::ofstream out(dir / d.file, std::ios::binary | std::ios::trunc);
  out << "\"" << d.name << "\"\n" << d.numbers.size() << " " << d.skill << "\n";
  for (size_t i = 0; i < d.numbers.size(); i++) out << d.numbers[i] << (i + 1 == d.numbers.size() ? "\n" : " ");
  out << d.events.size() << "\n";
  for (const Event& e : d.events) {
    out << "\n\"" << e.name << "\" " << e.track << " " << e.minutes << " " << e.laps << "\n";
    out << points_line(true) << points_line(e.ends_meeting);
  }
  return (bool)out;
}

}  // namespace

bool write_series(const std::string& home) {
  const SeriesDesc all[] = {
      {"novice.series",
       "Novice Series",
       "Novice",
       {21, 24, 27, 30, 33, 36, 42, 47, 55},
       {{"Rabbit Hill Opener", "rabbithill", 0, 3, true},
        {"Arena Night", "arena", 0, 4, true},
        {"Rabbit Hill Return", "rabbithill", 0, 5, true},
        {"Arena Final", "arena", 0, 5, true}}},
      {"amateur.series",
       "Amateur Series",
       "Amateur",
       {40, 41, 43, 44, 46, 48, 50, 52, 53, 57, 60, 62, 65, 68, 71, 73, 76, 78, 80},
       {{"Rabbit Hill Moto 1", "rabbithill", 0, 4, false},
        {"Rabbit Hill Moto 2", "rabbithill", 0, 4, true},
        {"Arena Moto 1", "arena", 0, 6, false},
        {"Arena Moto 2", "arena", 0, 6, true}}},
      {"expert.series",
       "Expert Series",
       "Expert",
       {80, 82, 84, 86, 88, 90, 92, 94, 96, 98, 99},
       {{"Arena Heat", "arena", 1, 3, true},
        {"Arena Main 1", "arena", 2, 2, false},
        {"Arena Main 2", "arena", 2, 2, false},
        {"Arena Main 3", "arena", 2, 2, true}}},
  };
  fs::path dir = fs::path(home) / "series";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return false;
  for (const SeriesDesc& d : all)
    if (!write_one(dir, d)) return false;
  return true;
}
