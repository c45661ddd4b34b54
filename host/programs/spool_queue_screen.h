// The station's spool queue screen: the jobs as `zelko spool list` shows them, drawn on the
// host canvas, one row per job, with the chosen job's times and reason below the list. The
// main menu's spool queue entry runs run_spool_queue_screen(); it needs the current
// installation and the screen toolkit.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "host/spool/spool_queue.h"

namespace zelko::programs {

// Rows of the screen that hold jobs.
inline constexpr int kQueueListRows = 18;

// Draws the whole screen: the jobs from index top on, the job at index chosen highlighted and
// its details below, and the message (UTF-8) on the key line.
void draw_spool_queue(const std::vector<spool::SpoolJob>& jobs, size_t top, size_t chosen,
                      std::string_view message);

// Shows the current installation's queue and follows keys until ESC or the end of input:
// Up, Down, PgUp, PgDn, Home and End choose a job, R queues a failed job again, F5 reads the
// queue again; so does a pause of two seconds without a key, so the screen follows the runner.
void run_spool_queue_screen();

}  // namespace zelko::programs
