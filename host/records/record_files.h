// The record files of the current installation, as the process's one set: each file keeps its
// bound buffer and its position. They read through a connection of their own, so that a walk
// in progress never stands in the way of the host's writes. Reads made while a walk is open see
// the data as it was when the walk began; the snapshot ends when the walk runs out, when a new
// walk (get greater or equal) begins on any file, at refresh() and at the module's end.
// Everything is dropped when the current installation changes: statements, positions and
// bindings (a buffer bound for one installation is never written for the next).
#pragma once

#include <cstdint>

namespace zelko::records {

enum class LabFile { kPatients, kRequests, kResults, kResultIndex };

#pragma GCC visibility push(hidden)
// The C entry points' doors, used only inside the host library.
int32_t lab_call(LabFile file, int operation, void* key, int key_number);
void lab_bind(LabFile file, void* buffer);
int32_t passwords_call(int operation, void* key, int key_number);
void passwords_bind(void* buffer);
void* passwords_bound();
#pragma GCC visibility pop

// Ends the read snapshots that walks in progress hold, so that rows written since are seen;
// every position stays, and the next get-next goes on from it.
void refresh();
// The module is leaving: its buffers are unbound from the four lab files and their positions
// forgotten. The passwords file, which the host binds, is left as it is.
void unbind_lab_files();

}  // namespace zelko::records
