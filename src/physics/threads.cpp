// threads.cpp -- the physics team: worker threads, a shared queue of tasks,
// a queue of its own for every thread, and the physics library's threading
// interface (posted calls, dependencies, waits and mutexes) on top of them.
#include "physics/threads.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// How long a thread with nothing to do keeps looking before it sleeps. The
// race step hands work over several times a step, a few hundred
// microseconds apart; waking a sleeping thread costs tens of microseconds.
// After the first stretch it yields between looks, so that on a busy
// machine it does not hold a core that the thread it waits for needs.
constexpr double SPIN_SECONDS = 200e-6;
constexpr double PAUSE_SECONDS = 20e-6;

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// ---------------------------------------------------------------- records

struct Wait {
  std::atomic<bool> done{false};
};

struct Hand;

// One posted call. Before it starts, `pending` counts the dependencies it
// still waits for; once it runs, 1 for the run itself plus the sub-calls
// added to it, and the call is done when that falls to 0.
struct Call {
  dThreadedCallFunction* function = nullptr;
  void* context = nullptr;
  dcallindex_t index = 0;
  std::atomic<ddependencycount_t> pending{0};
  std::atomic<bool> started{false};
  std::atomic<bool> fault{false};
  Call* dependent = nullptr;  // told when this call is done
  int* summary_fault = nullptr;
  Wait* wait = nullptr;
  Hand* owner = nullptr;  // the thread that must run it; null: any thread
  Call* next = nullptr;   // queue link
};

struct CallQueue {
  Call* head = nullptr;
  Call* tail = nullptr;
  void push(Call* c) {
    c->next = nullptr;
    if (tail)
      tail->next = c;
    else
      head = c;
    tail = c;
  }
  Call* pop() {
    Call* c = head;
    if (c) {
      head = c->next;
      if (!head) tail = nullptr;
    }
    return c;
  }
};

// Every thread that takes part: the team's workers and whoever calls in.
struct Hand {
  int depth = 0;      // calls running on this thread: what they post stays on it
  CallQueue local;    // ready calls posted by this thread's calls
  std::vector<Call*> spare;  // finished call records for reuse
  double waited = 0;  // seconds spent waiting for the team
  ~Hand() {
    for (Call* c : spare) delete c;
  }
};
thread_local Hand t_hand;

Call* new_call() {
  std::vector<Call*>& spare = t_hand.spare;
  if (spare.empty()) return new Call;
  Call* c = spare.back();
  spare.pop_back();
  return c;
}

// A call is often freed by another thread than the one that made it; the
// spares are capped so that no thread's list grows step after step.
void free_call(Call* c) {
  constexpr size_t MOST_SPARES = 1024;
  if (t_hand.spare.size() < MOST_SPARES)
    t_hand.spare.push_back(c);
  else
    delete c;
}

// ---------------------------------------------------------------- the team

struct Team {
  std::mutex lock;
  std::condition_variable wake;
  CallQueue shared;  // ready calls any thread may run, under lock
  std::atomic<int> shared_count{0};
  bool quitting = false;  // under lock
  std::vector<std::thread> workers;
  std::atomic<int> size{1};
};
Team T;

void push_shared(Call* c) {
  {
    std::lock_guard<std::mutex> g(T.lock);
    T.shared.push(c);
    T.shared_count.fetch_add(1, std::memory_order_release);
  }
  T.wake.notify_one();
}

// The next shared call, or null once `until` is done (or the team quits).
// Spins a little before it sleeps.
Call* take_shared(const Wait* until) {
  double start = now_seconds();
  for (;;) {
    if (T.shared_count.load(std::memory_order_acquire) > 0) break;
    if (until && until->done.load(std::memory_order_acquire)) {
      t_hand.waited += now_seconds() - start;
      return nullptr;
    }
    double spun = now_seconds() - start;
    if (spun > SPIN_SECONDS) break;
    if (spun > PAUSE_SECONDS)
      std::this_thread::yield();
    else
      cpu_relax();
  }
  std::unique_lock<std::mutex> g(T.lock);
  for (;;) {
    if (Call* c = T.shared.pop()) {
      T.shared_count.fetch_sub(1, std::memory_order_relaxed);
      t_hand.waited += now_seconds() - start;
      return c;
    }
    if (T.quitting || (until && until->done.load(std::memory_order_acquire))) {
      t_hand.waited += now_seconds() - start;
      return nullptr;
    }
    T.wake.wait(g);
  }
}

void signal_wait(Wait* w) {
  {
    // Under the lock, so that a waiter between its test and its sleep
    // cannot miss the wake-up.
    std::lock_guard<std::mutex> g(T.lock);
    w->done.store(true, std::memory_order_release);
  }
  T.wake.notify_all();
}

void make_ready(Call* c);

void complete(Call* c) {
  bool fault = c->fault.load(std::memory_order_relaxed);
  // The poster clears its summary; calls of a group may share one.
  if (fault && c->summary_fault) *c->summary_fault = 1;
  Call* dependent = c->dependent;
  Wait* w = c->wait;
  free_call(c);
  if (dependent) {
    if (fault) dependent->fault.store(true, std::memory_order_relaxed);
    if (dependent->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      if (dependent->started.load(std::memory_order_acquire))
        complete(dependent);
      else
        make_ready(dependent);
    }
  }
  if (w) signal_wait(w);
}

void make_ready(Call* c) {
  c->pending.store(1, std::memory_order_relaxed);
  c->started.store(true, std::memory_order_release);
  if (!c->owner) {
    push_shared(c);
    return;
  }
  // Only the calls of one thread's work depend on each other, so the
  // thread releasing a call is the one that posted it.
  assert(c->owner == &t_hand && "a call was released by a thread other than its poster");
  c->owner->local.push(c);
}

void execute(Call* c) {
  t_hand.depth++;
  int ok = c->function(c->context, c->index, reinterpret_cast<dCallReleaseeID>(c));
  t_hand.depth--;
  if (!ok) c->fault.store(true, std::memory_order_relaxed);
  if (c->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) complete(c);
}

// Runs c, then every call its run made ready on this thread.
void run_from(Call* c) {
  execute(c);
  while (Call* next = t_hand.local.pop()) execute(next);
}

void worker_main() {
  while (Call* c = take_shared(nullptr)) run_from(c);
}

void team_stop() {
  {
    std::lock_guard<std::mutex> g(T.lock);
    T.quitting = true;
  }
  T.wake.notify_all();
  for (std::thread& t : T.workers) t.join();
  T.workers.clear();
  std::lock_guard<std::mutex> g(T.lock);
  T.quitting = false;
  T.size.store(1, std::memory_order_relaxed);
}

// Joins the workers when the program ends.
struct TeamEnd {
  ~TeamEnd() { team_stop(); }
};
TeamEnd g_team_end;

// ---------------------------------------------------------------- the library's interface

struct MutexGroup {
  std::unique_ptr<std::mutex[]> mutexes;
};

dMutexGroupID alloc_mutex_group(dThreadingImplementationID, dmutexindex_t count, const char* const*) {
  auto* g = new MutexGroup{std::make_unique<std::mutex[]>(count)};
  return reinterpret_cast<dMutexGroupID>(g);
}
void free_mutex_group(dThreadingImplementationID, dMutexGroupID group) {
  delete reinterpret_cast<MutexGroup*>(group);
}
void lock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index) {
  reinterpret_cast<MutexGroup*>(group)->mutexes[index].lock();
}
void unlock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index) {
  reinterpret_cast<MutexGroup*>(group)->mutexes[index].unlock();
}

dCallWaitID alloc_call_wait(dThreadingImplementationID) { return reinterpret_cast<dCallWaitID>(new Wait); }
void reset_call_wait(dThreadingImplementationID, dCallWaitID w) {
  reinterpret_cast<Wait*>(w)->done.store(false, std::memory_order_relaxed);
}
void free_call_wait(dThreadingImplementationID, dCallWaitID w) { delete reinterpret_cast<Wait*>(w); }

void post_call(dThreadingImplementationID, int* summary_fault, dCallReleaseeID* out_releasee,
               ddependencycount_t dependencies, dCallReleaseeID dependent, dCallWaitID wait,
               dThreadedCallFunction* function, void* context, dcallindex_t index, const char*) {
  Call* c = new_call();
  c->function = function;
  c->context = context;
  c->index = index;
  c->pending.store(dependencies, std::memory_order_relaxed);
  c->started.store(false, std::memory_order_relaxed);
  c->fault.store(false, std::memory_order_relaxed);
  c->dependent = reinterpret_cast<Call*>(dependent);
  c->summary_fault = summary_fault;
  c->wait = reinterpret_cast<Wait*>(wait);
  // Posted from inside a call: this thread runs it, after the posting call.
  c->owner = t_hand.depth > 0 ? &t_hand : nullptr;
  if (out_releasee) *out_releasee = reinterpret_cast<dCallReleaseeID>(c);
  if (dependencies == 0) make_ready(c);
}

void alter_call_dependencies_count(dThreadingImplementationID, dCallReleaseeID releasee,
                                   ddependencychange_t change) {
  Call* c = reinterpret_cast<Call*>(releasee);
  if (change >= 0) {
    c->pending.fetch_add((ddependencycount_t)change, std::memory_order_relaxed);
    return;
  }
  ddependencycount_t drop = (ddependencycount_t)(-change);
  if (c->pending.fetch_sub(drop, std::memory_order_acq_rel) == drop) {
    if (c->started.load(std::memory_order_acquire))
      complete(c);
    else
      make_ready(c);
  }
}

// Called from outside any call: this thread works on shared calls until
// the awaited one is done.
void wait_call(dThreadingImplementationID, int* out_status, dCallWaitID wait, const dThreadedWaitTime* timeout,
               const char*) {
  Wait* w = reinterpret_cast<Wait*>(wait);
  bool poll_only = timeout && timeout->wait_sec == 0 && timeout->wait_nsec == 0;
  while (!poll_only && !w->done.load(std::memory_order_acquire))
    if (Call* c = take_shared(w)) run_from(c);
  if (out_status) *out_status = w->done.load(std::memory_order_acquire) ? 1 : 0;
}

unsigned retrieve_thread_count(dThreadingImplementationID) { return (unsigned)T.size.load(std::memory_order_relaxed); }

int preallocate_resources_for_calls(dThreadingImplementationID, ddependencycount_t) { return 1; }

const dThreadingFunctionsInfo FUNCTIONS = {
    sizeof(dThreadingFunctionsInfo),
    alloc_mutex_group,
    free_mutex_group,
    lock_group_mutex,
    unlock_group_mutex,
    alloc_call_wait,
    reset_call_wait,
    free_call_wait,
    post_call,
    alter_call_dependencies_count,
    wait_call,
    retrieve_thread_count,
    preallocate_resources_for_calls,
};

// ---------------------------------------------------------------- team_for

struct ForJob {
  std::atomic<int> next{0};
  int n = 0;
  void (*work)(int i, void* context) = nullptr;
  void* context = nullptr;
  std::atomic<int> helpers{0};  // helper calls posted and not yet finished or withdrawn
  std::atomic<bool>* done = nullptr;  // [n] items whose work has returned; null: not kept
};

void run_items(ForJob* job) {
  for (int i; (i = job->next.fetch_add(1, std::memory_order_relaxed)) < job->n;) {
    job->work(i, job->context);
    if (job->done) job->done[i].store(true, std::memory_order_release);
  }
}

int helper_call(void* context, dcallindex_t, dCallReleaseeID) {
  ForJob* job = static_cast<ForJob*>(context);
  run_items(job);
  job->helpers.fetch_sub(1, std::memory_order_release);
  return 1;
}

// Posts a helper call for every other thread that may share the items.
void post_helpers(ForJob* job) {
  int helpers = std::min(team_size() - 1, job->n - 1);
  job->helpers.store(helpers, std::memory_order_relaxed);
  for (int k = 0; k < helpers; k++) {
    Call* c = new_call();
    c->function = helper_call;
    c->context = job;
    c->index = (dcallindex_t)k;
    c->pending.store(0, std::memory_order_relaxed);
    c->fault.store(false, std::memory_order_relaxed);
    c->dependent = nullptr;
    c->summary_fault = nullptr;
    c->wait = nullptr;
    c->owner = nullptr;
    make_ready(c);
  }
}

// Helpers no thread has taken yet are withdrawn: every item is claimed.
void withdraw_helpers(ForJob* job) {
  std::lock_guard<std::mutex> g(T.lock);
  CallQueue kept;
  while (Call* c = T.shared.pop()) {
    if (c->function == helper_call && c->context == job) {
      T.shared_count.fetch_sub(1, std::memory_order_relaxed);
      job->helpers.fetch_sub(1, std::memory_order_relaxed);
      free_call(c);
    } else {
      kept.push(c);
    }
  }
  T.shared = kept;
}

// One pause of a wait that began at `start`: short ones at first, then a
// yield of the core to whoever needs it.
void pause_since(double start) {
  if (now_seconds() - start > PAUSE_SECONDS)
    std::this_thread::yield();
  else
    cpu_relax();
}

// The caller's record of which items are done, kept between calls so that
// no call allocates once the largest has been seen.
struct DoneFlags {
  std::unique_ptr<std::atomic<bool>[]> flags;
  int capacity = 0;
  std::atomic<bool>* cleared(int n) {
    if (n > capacity) {
      flags = std::make_unique<std::atomic<bool>[]>((size_t)n);
      capacity = n;
    }
    for (int i = 0; i < n; i++) flags[i].store(false, std::memory_order_relaxed);
    return flags.get();
  }
};
thread_local DoneFlags t_done;

}  // namespace

void team_start(int count) {
  team_stop();
  if (count < 1) count = 1;
  T.size.store(count, std::memory_order_relaxed);
  for (int i = 1; i < count; i++) T.workers.emplace_back(worker_main);
}

int team_size() { return T.size.load(std::memory_order_relaxed); }

void team_for(int n, void (*work)(int i, void* context), void* context) {
  ForJob job;
  job.n = n;
  job.work = work;
  job.context = context;
  post_helpers(&job);
  run_items(&job);
  double start = now_seconds();
  withdraw_helpers(&job);
  // A helper that was taken is finishing its last item.
  while (job.helpers.load(std::memory_order_acquire) > 0) pause_since(start);
  t_hand.waited += now_seconds() - start;
}

void team_for_in_order(int n, void (*work)(int i, void* context), void (*in_order)(int i, void* context),
                       void* context) {
  ForJob job;
  job.n = n;
  job.work = work;
  job.context = context;
  job.done = t_done.cleared(n);
  post_helpers(&job);
  int ordered = 0;
  for (int i; (i = job.next.fetch_add(1, std::memory_order_relaxed)) < n;) {
    work(i, context);
    job.done[i].store(true, std::memory_order_release);
    while (ordered < n && job.done[ordered].load(std::memory_order_acquire)) in_order(ordered++, context);
  }
  withdraw_helpers(&job);
  // The other threads' last items, each followed in order as it is done.
  bool idle = false;
  double idle_start = 0;
  while (ordered < n || job.helpers.load(std::memory_order_acquire) > 0) {
    if (ordered < n && job.done[ordered].load(std::memory_order_acquire)) {
      if (idle) t_hand.waited += now_seconds() - idle_start;
      idle = false;
      in_order(ordered++, context);
      continue;
    }
    if (!idle) {
      idle = true;
      idle_start = now_seconds();
    }
    pause_since(idle_start);
  }
  if (idle) t_hand.waited += now_seconds() - idle_start;
}

const dThreadingFunctionsInfo* team_threading_functions() { return &FUNCTIONS; }

dThreadingImplementationID team_threading_implementation() {
  // The functions keep their state in the team; the library only needs a
  // handle that is not null.
  return reinterpret_cast<dThreadingImplementationID>(&T);
}

double team_wait_seconds() { return t_hand.waited; }
void team_reset_wait_seconds() { t_hand.waited = 0; }
