#include "tools/archive/work_pool.h"

#include <sched.h>

#include <algorithm>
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

// What the workers and the delivering thread share, under one lock.
struct PoolState {
  std::mutex mu;
  std::condition_variable startable;  // a worker may take the next job
  std::condition_variable finished;   // a job is done
  std::vector<char> done;
  std::size_t next = 0;       // the next job to start
  std::size_t delivered = 0;  // jobs handed on so far
  bool stopping = false;
};

void Work(const OrderedRun& run, PoolState& s, std::size_t window, unsigned worker) {
  for (;;) {
    std::size_t i;
    {
      std::unique_lock<std::mutex> lock(s.mu);
      s.startable.wait(lock, [&] { return s.stopping || s.next >= run.count || s.next < s.delivered + window; });
      if (s.stopping || s.next >= run.count) return;
      i = s.next++;
    }
    run.job(worker, i);
    {
      std::lock_guard<std::mutex> lock(s.mu);
      s.done[i] = 1;
    }
    s.finished.notify_one();
  }
}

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
  unsigned workers = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, run.workers), run.count));
  if (workers <= 1) return RunInline(run);
  std::size_t window = run.window ? run.window : 64 * static_cast<std::size_t>(workers);
  PoolState s;
  s.done.assign(run.count, 0);
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (unsigned w = 0; w < workers; ++w) threads.emplace_back([&run, &s, window, w] { Work(run, s, window, w); });
  std::size_t delivered = 0;
  auto wait = std::chrono::milliseconds(std::max(1u, run.tickMs));
  auto last = std::chrono::steady_clock::now();
  while (delivered < run.count) {
    bool ready;
    {
      std::unique_lock<std::mutex> lock(s.mu);
      ready = s.finished.wait_for(lock, wait, [&] { return s.done[delivered] != 0; });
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
    {
      std::lock_guard<std::mutex> lock(s.mu);
      s.delivered = ++delivered;
    }
    s.startable.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.stopping = true;
  }
  s.startable.notify_all();
  for (std::thread& t : threads) t.join();
  return delivered;
}

}  // namespace archive
