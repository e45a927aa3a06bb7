// threads_test.cpp -- the physics team: work shared over its threads, the
// physics library's threading interface on it (calls posted inside a call
// stay on their thread and run after it, dependencies, waits, faults), and
// how many threads are chosen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "physics/physics.h"
#include "physics/threads.h"
#include "platform/platform.h"

namespace {

class Team : public ::testing::Test {
 protected:
  void TearDown() override { team_start(1); }
};

TEST_F(Team, EveryIndexRunsOnceWhateverTheTeamAndTheWork) {
  struct Case {
    int threads, n;
  };
  for (Case c : {Case{1, 0}, Case{1, 5}, Case{2, 1}, Case{2, 300}, Case{3, 2}, Case{3, 1000}}) {
    team_start(c.threads);
    EXPECT_EQ(team_size(), c.threads);
    std::vector<std::atomic<int>> runs((size_t)std::max(c.n, 1));
    team_for(
        c.n, [](int i, void* context) { (*static_cast<std::vector<std::atomic<int>>*>(context))[(size_t)i]++; },
        &runs);
    for (int i = 0; i < c.n; i++) EXPECT_EQ(runs[(size_t)i].load(), 1) << c.threads << " threads, item " << i;
  }
}

// The ordered part follows each item once it is done, in ascending order,
// on the calling thread, however the items are shared: a late first item
// holds back the ordered part of every item after it.
TEST_F(Team, InOrderPartFollowsEachItemInOrderOnTheCaller) {
  struct Log {
    std::vector<std::atomic<int>> worked;
    std::vector<int> ordered;  // the items followed, in the order followed
    bool each_after_its_work = true;
    bool on_caller = true;
    std::thread::id caller = std::this_thread::get_id();
    explicit Log(int n) : worked((size_t)std::max(n, 1)) {}
  };
  struct Case {
    int threads, n;
    bool slow_first;  // item 0 finishes after the others
  };
  for (Case c : {Case{1, 0}, Case{1, 7}, Case{2, 1}, Case{2, 200}, Case{2, 50, true}, Case{3, 500},
                 Case{3, 40, true}}) {
    team_start(c.threads);
    Log log(c.n);
    auto work = [](int i, void* context) { static_cast<Log*>(context)->worked[(size_t)i]++; };
    auto slow_work = [](int i, void* context) {
      Log& l = *static_cast<Log*>(context);
      if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      l.worked[(size_t)i]++;
    };
    auto follow = [](int i, void* context) {
      Log& l = *static_cast<Log*>(context);
      l.each_after_its_work = l.each_after_its_work && l.worked[(size_t)i].load() == 1;
      l.on_caller = l.on_caller && std::this_thread::get_id() == l.caller;
      l.ordered.push_back(i);
    };
    team_for_in_order(c.n, c.slow_first ? +slow_work : +work, follow, &log);
    std::vector<int> expected;
    for (int i = 0; i < c.n; i++) expected.push_back(i);
    std::string what = std::to_string(c.threads) + " threads, " + std::to_string(c.n) + " items";
    EXPECT_EQ(log.ordered, expected) << what;
    EXPECT_TRUE(log.each_after_its_work) << what;
    EXPECT_TRUE(log.on_caller) << what;
    for (int i = 0; i < c.n; i++) EXPECT_EQ(log.worked[(size_t)i].load(), 1) << what << ", item " << i;
  }
}

// Two items that each wait for the other to begin can only both finish
// when two threads run them.
TEST_F(Team, TwoThreadsWorkAtOnce) {
  team_start(2);
  struct Meeting {
    std::atomic<int> begun{0};
    std::atomic<bool> met[2] = {false, false};
    std::mutex lock;
    std::set<std::thread::id> threads;
  } m;
  team_for(
      2,
      [](int i, void* context) {
        Meeting& m = *static_cast<Meeting*>(context);
        {
          std::lock_guard<std::mutex> g(m.lock);
          m.threads.insert(std::this_thread::get_id());
        }
        m.begun++;
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m.begun.load() < 2 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
        m.met[i] = m.begun.load() == 2;
      },
      &m);
  EXPECT_TRUE(m.met[0] && m.met[1]);
  EXPECT_EQ(m.threads.size(), 2u);
}

// ---------------------------------------------------------------- the library's interface

// Outer calls posted from outside any call, each posting inner calls it
// then depends on, and one group call that depends on all the outer ones,
// as the world step posts its islands.
struct Tree {
  const dThreadingFunctionsInfo* f = team_threading_functions();
  dThreadingImplementationID impl = team_threading_implementation();
  static constexpr int OUTER = 8, INNER = 5;
  std::atomic<int> sequence{0};  // order of events over all threads
  struct Outer {
    Tree* tree;
    std::thread::id thread;
    int began_at = 0, ended_at = 0;  // sequence numbers
  } outer[OUTER];
  struct Inner {
    Tree::Outer* outer;
    std::thread::id thread;
    int began_at = 0;
    bool fail = false;
  } inner[OUTER][INNER];
  std::atomic<int> inner_done{0};
  // The outer calls wait until this many have begun, so that every thread
  // of the team posts inner calls at the same time.
  int meet = 1;
  std::atomic<int> outer_begun{0};
  int inner_done_at_group = -1;
  int group_began_at = 0;
  int summary_fault = 0;

  static int inner_call(void* context, dcallindex_t, dCallReleaseeID) {
    Inner* in = static_cast<Inner*>(context);
    Tree* t = in->outer->tree;
    in->thread = std::this_thread::get_id();
    in->began_at = t->sequence++;
    t->inner_done++;
    return in->fail ? 0 : 1;
  }
  static int outer_call(void* context, dcallindex_t index, dCallReleaseeID self) {
    Outer* o = static_cast<Outer*>(context);
    Tree* t = o->tree;
    o->thread = std::this_thread::get_id();
    o->began_at = t->sequence++;
    t->outer_begun++;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (t->outer_begun.load() < t->meet && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    // Dependencies added from inside a call hold back the call's end.
    t->f->alter_call_dependencies_count(t->impl, self, INNER);
    for (int k = 0; k < INNER; k++)
      t->f->post_call(t->impl, nullptr, nullptr, 0, self, nullptr, inner_call, &t->inner[index][k], 0, "inner");
    o->ended_at = t->sequence++;
    return 1;
  }
  static int group_call(void* context, dcallindex_t, dCallReleaseeID) {
    Tree* t = static_cast<Tree*>(context);
    t->inner_done_at_group = t->inner_done.load();
    t->group_began_at = t->sequence++;
    return 1;
  }

  void run() {
    for (int i = 0; i < OUTER; i++) {
      outer[i].tree = this;
      for (int k = 0; k < INNER; k++) inner[i][k].outer = &outer[i];
    }
    dCallWaitID wait = f->alloc_call_wait(impl);
    dCallReleaseeID group;
    f->post_call(impl, &summary_fault, &group, OUTER, nullptr, wait, group_call, this, 0, "group");
    for (int i = 0; i < OUTER; i++)
      f->post_call(impl, nullptr, nullptr, 0, group, nullptr, outer_call, &outer[i], (dcallindex_t)i, "outer");
    int status = 0;
    f->wait_call(impl, &status, wait, nullptr, "wait");
    EXPECT_EQ(status, 1);
    f->free_call_wait(impl, wait);
  }
};

TEST_F(Team, CallsPostedInsideACallRunOnItsThreadAfterIt) {
  for (int threads : {1, 2, 3}) {
    team_start(threads);
    EXPECT_EQ(team_threading_functions()->retrieve_thread_count(team_threading_implementation()),
              (unsigned)threads);
    Tree t;
    t.meet = threads;
    t.run();
    EXPECT_EQ(t.outer_begun.load(), Tree::OUTER);
    EXPECT_EQ(t.inner_done_at_group, Tree::OUTER * Tree::INNER) << "the group began before its dependencies ended";
    std::set<std::thread::id> outer_threads;
    for (int i = 0; i < Tree::OUTER; i++) {
      outer_threads.insert(t.outer[i].thread);
      for (int k = 0; k < Tree::INNER; k++) {
        EXPECT_EQ(t.inner[i][k].thread, t.outer[i].thread) << threads << " threads, outer " << i;
        EXPECT_GT(t.inner[i][k].began_at, t.outer[i].ended_at) << "an inner call ran inside its poster";
        EXPECT_LT(t.inner[i][k].began_at, t.group_began_at);
      }
    }
    EXPECT_EQ(outer_threads.size(), (size_t)threads) << "the outer calls were not shared";
    // A thread runs an outer call's inner calls before it takes up any
    // other outer call.
    for (int i = 0; i < Tree::OUTER; i++)
      for (int j = 0; j < Tree::OUTER; j++) {
        if (t.outer[j].thread != t.outer[i].thread || t.outer[j].began_at < t.outer[i].ended_at) continue;
        for (int k = 0; k < Tree::INNER; k++)
          EXPECT_LT(t.inner[i][k].began_at, t.outer[j].began_at) << threads << " threads: outer " << j
                                                                   << " came between outer " << i << " and its inner calls";
      }
    EXPECT_EQ(t.summary_fault, 0);
  }
}

TEST_F(Team, AFailedInnerCallReachesTheWaitersSummary) {
  team_start(2);
  Tree t;
  t.inner[3][2].fail = true;
  t.run();
  EXPECT_EQ(t.summary_fault, 1);
  EXPECT_EQ(t.inner_done_at_group, Tree::OUTER * Tree::INNER);
}

// ---------------------------------------------------------------- the count

TEST_F(Team, TheThreadsOptionElseTheCpus) {
  struct Case {
    const char* options;  // VORN_OPTIONS, null: unset
    int threads;          // 0: the CPUs this process may use
    const char* reason;
  } cases[] = {
      {nullptr, 0, "the CPUs this process may use"},
      {"[threads:3]", 3, "the threads option"},
      {"[threads:0]", 0, "the CPUs this process may use"},
      {"[threads:-2]", 0, "the CPUs this process may use"},
      {"[threaded:yes]", 0, "the CPUs this process may use"},
  };
  for (const Case& c : cases) {
    if (c.options)
      setenv("VORN_OPTIONS", c.options, 1);
    else
      unsetenv("VORN_OPTIONS");
    options_reset();
    const char* what = c.options ? c.options : "no options";
    EXPECT_EQ(physics_thread_count_wanted(), c.threads ? c.threads : available_cpus()) << what;
    EXPECT_STREQ(physics_thread_count_reason(), c.reason) << what;
  }
  unsetenv("VORN_OPTIONS");
  options_reset();
}

TEST_F(Team, StartingTheThreadsLogsTheChoice) {
  std::string path = testing::TempDir() + "kt_threads_log_" + std::to_string(getpid()) + ".txt";
  log_reset();
  log_open(path.c_str());
  physics_threads_start(3, "the threads option");
  EXPECT_EQ(physics_threads(), 3);
  physics_threads_start(0, "the CPUs this process may use");
  EXPECT_EQ(physics_threads(), 1);
  log_reset();
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Physics: 3 threads (the threads option)"), std::string::npos) << text;
  EXPECT_NE(text.find("Physics: 1 thread (the CPUs this process may use)"), std::string::npos) << text;
  std::remove(path.c_str());
}

}  // namespace
