// The record files of the current installation, as the process's one set: each file keeps its
// bound buffer and its position. They read through a connection of their own, so that a walk
// in progress never stands in the way of the host's writes. The lab files' reads share one
// read snapshot, taken by the first of them: a report run sees the records as they were at its
// first read, from its scan to its last printed line. The snapshot ends at refresh(): when the
// station waits for a key (an idle hook), at the module's end, before a passwords read and when
// this process's lab writer commits; the next read takes a new one. Everything is dropped when
// the current installation changes: statements, positions and bindings (a buffer bound for one
// installation is never written for the next).
#pragma once

#include <cstdint>

#include "host/records/passwords_file.h"

namespace zelko::records {

enum class LabFile { kPatients, kRequests, kResults, kResultIndex };

#pragma GCC visibility push(hidden)
// The C entry points' doors, used only inside the host library.
int32_t lab_call(LabFile file, int operation, void* key, int key_number);
void lab_bind(LabFile file, void* buffer);
int32_t passwords_call(int operation, void* key, int key_number, SignonCheck check);
void passwords_bind(void* buffer);
void* passwords_bound();
#pragma GCC visibility pop

// Ends the read snapshot, so that rows written since are seen; every position stays, and the
// next get-next goes on from it.
void refresh();
// The lab files' read snapshot while one is open: a number no other snapshot of the process had;
// 0 when none is open. What is read within a snapshot may be kept while this stays the same.
uint64_t open_snapshot();
// The module is leaving: its buffers are unbound from the four lab files and their positions
// forgotten. The passwords file, which the host binds, is left as it is.
void unbind_lab_files();

}  // namespace zelko::records
