// The scan of one open file: on the calling thread, or in parts on several
// threads once the file is big enough to pay for them.
#include <sched.h>

#include <algorithm>
#include <thread>

#include "layout.h"
#include "parts.h"
#include "read_scan.h"

// Threads start to pay at about 16 MiB, one per 8 MiB (AMD EPYC, 15 cores,
// shared virtual machine, warm cache, 2026-12-18; medians of 120 runs of
// the binary): 16 MiB 4.9 ms on one thread, 4.0 ms on two; 24 MiB 7.5 and
// 5.0 ms on three; 32 MiB 8.1 and 5.1 ms on four. A thread and its buffer
// take 0.1-0.2 ms to start here, so more on a small file cost more than they
// save.
const PartPlan DEFAULT_PART_PLAN = {16 * 1024 * 1024, 8 * 1024 * 1024, 0,
                                    READ_BUFFER_SIZE};

namespace {

// One thread per plan->bytes_per_thread, within the caller's cap and the
// CPUs this process may run on.
unsigned threads_for(int64_t file_size, unsigned max_threads,
                     const PartPlan *plan) {
  if (file_size < plan->threshold || max_threads < 2)
    return 1;
  const int64_t per_thread = std::max<int64_t>(1, plan->bytes_per_thread);
  const int64_t paying = (file_size + per_thread - 1) / per_thread;
  return static_cast<unsigned>(
      std::min<int64_t>(paying, std::min(max_threads, usable_cpu_count())));
}

} // namespace

unsigned usable_cpu_count() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

ScanOutcome scan_open_file(int fd, int64_t file_size, const ScanRules *rules,
                           ScanBuffers *buffers, RecordSink sink,
                           ScanOptions options) {
  const PartPlan *plan =
      options.plan != nullptr ? options.plan : &DEFAULT_PART_PLAN;
  const ScanCore core = scan_core_or_chosen(options.core);
  const unsigned threads = threads_for(file_size, options.threads, plan);
  // A limit below 1 stops the one-thread scan after its first block.
  if (threads < 2 || rules->max_junk < 1)
    return scan_on_one_thread(fd, file_size, rules, buffers, sink, core,
                              options.stop, options.skip_binary);
  // The parts read where they start; the window is read on its own here.
  if (options.skip_binary && starts_binary(fd, file_size, buffers->data, 0))
    return binary_outcome();
  return scan_in_parts(fd, file_size, rules, buffers, sink, core, threads, plan,
                       options.stop);
}
