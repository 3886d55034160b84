// An ordered pool of workers for PKUNZIP: jobs 0..count-1 run on several
// threads and finish in any order, but their results are handed on in job
// order, on the calling thread, as soon as every earlier job is done. The
// pool only synchronises: the caller keeps each job's result in its own
// table, indexed by the job's number.
#pragma once

#include <cstddef>
#include <functional>

namespace archive {

// The cores this process may run on (its CPU affinity, so that taskset and
// containers are respected); at least 1.
unsigned UsableCores();

struct OrderedRun {
  std::size_t count = 0;   // jobs 0 .. count-1
  unsigned workers = 1;    // threads; 1 runs every job on the calling thread
  std::size_t window = 0;  // most jobs started ahead of the next delivered (0: 64 per worker)
  unsigned tickMs = 200;   // how often tick is called while waiting
  // Runs job i on worker number worker (0 .. workers-1), on that worker's
  // thread. A worker runs one job at a time, so state kept per worker
  // number (an archive handle, a buffer) needs no lock.
  std::function<void(unsigned worker, std::size_t i)> job;
  // Called on the calling thread for each job, in order, once it is done.
  // False stops the run: no job is started any more, those running are
  // waited for and not delivered.
  std::function<bool(std::size_t i)> deliver;
  // Called on the calling thread about every tickMs while it waits (for
  // progress shown in place); may be empty.
  std::function<void()> tick;
};

// Runs the jobs; returns the number of jobs delivered (count unless a
// delivery stopped the run).
std::size_t RunOrdered(const OrderedRun& run);

}  // namespace archive
