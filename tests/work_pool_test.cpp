// The ordered worker pool of PKUNZIP: jobs finish out of order on several
// threads, results are handed on in job order on the calling thread.
#include "tools/archive/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using archive::OrderedRun;
using archive::RunOrdered;

namespace {

struct Case {
  std::size_t count;
  unsigned workers;
  std::size_t window;
};

// Keeps a job busy for a while (a number of turns given up to the other
// threads), so that some jobs take longer than others.
void Dawdle(int turns) {
  for (int t = 0; t < turns; ++t) std::this_thread::yield();
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.count << " jobs, " << c.workers << " workers, window " << c.window;
}

class OrderedPoolTest : public ::testing::TestWithParam<Case> {};

// Every job runs once, on a worker number below the count of workers, and
// deliveries come in job order on the calling thread, each after its job.
TEST_P(OrderedPoolTest, DeliversEveryJobInOrder) {
  const Case c = GetParam();
  std::vector<std::atomic<int>> runs(c.count);
  std::vector<int> result(c.count, -1);
  std::vector<std::size_t> order;
  std::atomic<unsigned> badWorker{0};
  std::thread::id caller = std::this_thread::get_id();
  bool offThread = false;
  OrderedRun run;
  run.count = c.count;
  run.workers = c.workers;
  run.window = c.window;
  run.job = [&](unsigned worker, std::size_t i) {
    if (worker >= c.workers) ++badWorker;
    // Later jobs finish sooner now and then, so they finish out of order.
    if (i % 7 == 0) Dawdle(3000);
    ++runs[i];
    result[i] = static_cast<int>(i) * 3;
  };
  run.deliver = [&](std::size_t i) {
    if (std::this_thread::get_id() != caller) offThread = true;
    EXPECT_EQ(result[i], static_cast<int>(i) * 3) << "delivered before its job was done: " << i;
    order.push_back(i);
    return true;
  };
  EXPECT_EQ(RunOrdered(run), c.count);
  EXPECT_EQ(badWorker.load(), 0u);
  EXPECT_FALSE(offThread);
  ASSERT_EQ(order.size(), c.count);
  for (std::size_t i = 0; i < c.count; ++i) {
    EXPECT_EQ(order[i], i);
    EXPECT_EQ(runs[i].load(), 1) << "job " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, OrderedPoolTest,
                         ::testing::Values(Case{0, 4, 0}, Case{1, 4, 0}, Case{5, 1, 0},
                                           Case{500, 4, 0}, Case{500, 8, 3}, Case{3, 16, 0},
                                           Case{1000, 15, 1}));

// A worker number is never used by two jobs at once, so state kept per
// worker needs no lock.
TEST(OrderedPool, AWorkerRunsOneJobAtATime) {
  const unsigned workers = 6;
  std::vector<std::atomic<int>> busy(workers);
  std::atomic<int> overlaps{0};
  OrderedRun run;
  run.count = 600;
  run.workers = workers;
  run.job = [&](unsigned w, std::size_t i) {
    if (busy[w].fetch_add(1) != 0) ++overlaps;
    if (i % 5 == 0) Dawdle(1000);
    busy[w].fetch_sub(1);
  };
  run.deliver = [](std::size_t) { return true; };
  RunOrdered(run);
  EXPECT_EQ(overlaps.load(), 0);
}

// No job starts more than the window ahead of the next one delivered.
TEST(OrderedPool, KeepsWithinTheWindow) {
  const std::size_t window = 4;
  std::mutex mu;
  std::size_t delivered = 0, worstLead = 0;
  OrderedRun run;
  run.count = 300;
  run.workers = 8;
  run.window = window;
  run.job = [&](unsigned, std::size_t i) {
    std::lock_guard<std::mutex> lock(mu);
    worstLead = std::max(worstLead, i - delivered);
  };
  run.deliver = [&](std::size_t) {
    std::lock_guard<std::mutex> lock(mu);
    ++delivered;
    return true;
  };
  RunOrdered(run);
  EXPECT_LT(worstLead, window);
}

// A delivery that answers false stops the run: nothing after it is
// delivered, and no new job starts once the stop is seen.
TEST(OrderedPool, StopsWhenADeliveryRefuses) {
  std::atomic<std::size_t> started{0};
  std::vector<std::size_t> order;
  OrderedRun run;
  run.count = 10000;
  run.workers = 4;
  run.window = 8;
  run.job = [&](unsigned, std::size_t) { ++started; };
  run.deliver = [&](std::size_t i) {
    order.push_back(i);
    return i < 9;
  };
  EXPECT_EQ(RunOrdered(run), 9u);
  ASSERT_EQ(order.size(), 10u);
  EXPECT_EQ(order.back(), 9u);
  EXPECT_LE(started.load(), 9u + 8u + 4u);
}

// The tick is called on the calling thread while a slow job is waited for.
TEST(OrderedPool, TicksWhileWaiting) {
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> ticks{0};
  bool offThread = false;
  OrderedRun run;
  run.count = 2;
  run.workers = 2;
  run.tickMs = 5;
  run.job = [&](unsigned, std::size_t i) {
    if (i == 0)
      for (int seen = ticks.load(); seen < 3; seen = ticks.load()) ticks.wait(seen);
  };
  run.deliver = [](std::size_t) { return true; };
  run.tick = [&] {
    if (std::this_thread::get_id() != caller) offThread = true;
    ++ticks;
    ticks.notify_all();
  };
  EXPECT_EQ(RunOrdered(run), 2u);
  EXPECT_GE(ticks.load(), 3);
  EXPECT_FALSE(offThread);
}

TEST(OrderedPool, UsableCoresIsAtLeastOne) {
  EXPECT_GE(archive::UsableCores(), 1u);
}

}  // namespace
