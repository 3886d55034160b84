#include "tools/archive/work_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace archive {

unsigned UsableCores() {
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
    n = static_cast<unsigned>(CPU_COUNT(&cpus));
  return n;
}

namespace {

// What the workers and the delivering thread share. Jobs are claimed and
// finished through atomics; the lock and the conditions are only taken by a
// side that has to sleep, and by the other side when it sees a sleeper.
struct PoolState {
  explicit PoolState(std::size_t count) : done(count) {}
  std::mutex mu;
  std::condition_variable startable;  // the window moved on, or the run stops
  std::condition_variable finished;   // a job is done
  std::vector<std::atomic<bool>> done;
  std::atomic<std::size_t> next{0};       // the next job to claim
  std::atomic<std::size_t> delivered{0};  // jobs handed on so far
  std::atomic<bool> stopping{false};
  std::atomic<int> workersAsleep{0};
  std::atomic<bool> callerAsleep{false};
};

void Work(const OrderedRun& run, PoolState& s, std::size_t window, unsigned worker) {
  for (;;) {
    if (s.stopping.load()) return;
    std::size_t i = s.next.fetch_add(1);
    if (i >= run.count) return;
    if (i >= s.delivered.load() + window) {
      std::unique_lock<std::mutex> lock(s.mu);
      ++s.workersAsleep;
      s.startable.wait(lock, [&] { return s.stopping.load() || i < s.delivered.load() + window; });
      --s.workersAsleep;
      if (s.stopping.load()) return;
    }
    run.job(worker, i);
    s.done[i].store(true);
    // Only the job the caller waits for wakes it (while it sleeps, the
    // count of jobs delivered stands still).
    if (s.callerAsleep.load() && s.delivered.load() == i) {
      std::lock_guard<std::mutex> lock(s.mu);
      s.finished.notify_one();
    }
  }
}

// How often the caller looks again for the job it waits for, yielding in
// between, before it sleeps.
constexpr int SpinChecks = 64;

// Every job on the calling thread, in order.
std::size_t RunInline(const OrderedRun& run) {
  auto last = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < run.count; ++i) {
    run.job(0, i);
    if (!run.deliver(i)) return i;
    if (run.tick) {
      auto now = std::chrono::steady_clock::now();
      if (now - last >= std::chrono::milliseconds(run.tickMs)) {
        last = now;
        run.tick();
      }
    }
  }
  return run.count;
}

}  // namespace

std::size_t RunOrdered(const OrderedRun& run) {
  unsigned workers =
      static_cast<unsigned>(std::min<std::size_t>(std::max(1u, run.workers), run.count));
  if (workers <= 1) return RunInline(run);
  std::size_t window = run.window ? run.window : 64 * static_cast<std::size_t>(workers);
  std::size_t wakeStep = std::max<std::size_t>(1, window / 8);
  PoolState s(run.count);
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (unsigned w = 0; w < workers; ++w)
    threads.emplace_back([&run, &s, window, w] { Work(run, s, window, w); });
  std::size_t delivered = 0;
  auto wait = std::chrono::milliseconds(std::max(1u, run.tickMs));
  auto last = std::chrono::steady_clock::now();
  while (delivered < run.count) {
    bool ready = s.done[delivered].load();
    // A tiny job is done sooner than a sleep and a wake-up take.
    for (int spin = 0; !ready && spin < SpinChecks; ++spin) {
      std::this_thread::yield();
      ready = s.done[delivered].load();
    }
    if (!ready) {
      std::unique_lock<std::mutex> lock(s.mu);
      s.callerAsleep.store(true);
      ready = s.finished.wait_for(lock, wait, [&] { return s.done[delivered].load(); });
      s.callerAsleep.store(false);
    }
    if (run.tick) {
      auto now = std::chrono::steady_clock::now();
      if (now - last >= wait) {
        last = now;
        run.tick();
      }
    }
    if (!ready) continue;
    if (!run.deliver(delivered)) break;
    s.delivered.store(++delivered);
    // Sleeping workers are woken when the window has moved on by a step,
    // not at every job: with tiny jobs, waking them all at each delivery
    // costs more than the jobs (the window keeps the others busy).
    if (s.workersAsleep.load() > 0 && (delivered % wakeStep == 0 || delivered == run.count)) {
      std::lock_guard<std::mutex> lock(s.mu);
      s.startable.notify_all();
    }
  }
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.stopping.store(true);
  }
  s.startable.notify_all();
  for (std::thread& t : threads) t.join();
  return delivered;
}

}  // namespace archive
