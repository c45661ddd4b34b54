/*
 * Strips confidential procedures from a result record in place, going by the flags that
 * SetConCheckInfo left behind. ModifyResultRecord walks the entries and asks the catalogue about
 * their numbers; removePanel deletes the matching entries and moves the walker's index back so
 * that none is skipped. A panel is dropped together with its members as soon as one member is
 * found confidential. With CON_TRACE set, the lists and removals are also written to the host's
 * trace.
 */
#include "module/access/result_filter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "module/access/confidentiality.h"
#include "platform/host_core.h"

namespace {

enum { MEMBER_CAPACITY = 1000, TRACE_LINE_SIZE = 1000, PER_TRACE_LINE = 25 };

bool Tracing() { return (conCheckFlags & CON_TRACE) != 0; }

void TraceNumber(const char* label, unsigned number) {
  char text[400];
  std::snprintf(text, sizeof text, "%s: %u", label, number);
  host_trace("Modify", text);
}

// Writes the numbers "%d " each, breaking after the 26th and then every 25th; the last part of
// the line is written even when it is empty. Numbers are read byte-wise: in a result record
// they lie unaligned.
void TraceNumbers(const char* tag, const void* numbers, int count, size_t stride) {
  char line[TRACE_LINE_SIZE + 1];
  size_t used = 0;
  line[0] = '\0';
  for (int k = 0; k < count; ++k) {
    uint16_t number;
    std::memcpy(&number, static_cast<const unsigned char*>(numbers) + stride * k, sizeof number);
    const int written = std::snprintf(line + used, sizeof line - used, "%d ", number);
    if (written > 0) used += static_cast<size_t>(written);
    // snprintf returns the length it wanted, not what it wrote, so used is held inside the buffer.
    // A line has room to spare: 26 numbers of at most 6 characters take 156.
    if (used >= sizeof line) used = sizeof line - 1;
    if (k != 0 && k % PER_TRACE_LINE == 0) {
      host_trace(tag, line);
      used = 0;
      line[0] = '\0';
    }
  }
  host_trace(tag, line);
}

// Keeps walks and moves inside the entries array whatever the stored count says.
int EntryCount(const ResultRecord* record) {
  return std::min<int>(record->entry_count, RESULT_MAX_ENTRIES);
}

void TraceRecord(const ResultRecord* record) {
  if (!Tracing()) return;
  host_trace("LIST ", "RESULT PROCS LIST");
  host_trace("LIST ", "-----------------");
  TraceNumbers("LIST ", record->entries, EntryCount(record), sizeof(ResultEntry));
}

// Expects entry to be below the count. With 5 entries, removing entry 1 moves 3 of them down one
// place and stores 4; removing the last moves nothing.
void RemoveEntry(ResultRecord* record, int entry) {
  const int count = EntryCount(record);
  std::memmove(&record->entries[entry], &record->entries[entry + 1],
               sizeof(ResultEntry) * static_cast<size_t>(count - entry - 1));
  record->entry_count = static_cast<uint16_t>(count - 1);
}

}  // namespace

void removePanel(const uint16_t* list, int count, ResultRecord* record, int* position) {
  if (list == nullptr || record == nullptr) return;
  if (Tracing()) {
    host_trace("removePanel()", "Panel Procs List");
    int listed = 0;
    while (listed < count && list[listed] != 0) ++listed;
    TraceNumbers("removePanel()", list, listed, sizeof(uint16_t));
  }
  // e stays put after a removal, because the next entry has moved into its place; the count is
  // read afresh each time.
  for (int e = 0; e < EntryCount(record);) {
    const uint16_t number = record->entries[e].proc_number;
    bool listed = false;
    for (int k = 0; k < count && list[k] != 0; ++k) {
      if (list[k] == number) {
        listed = true;
        break;
      }
    }
    if (!listed) {
      ++e;
      continue;
    }
    if (Tracing()) TraceNumber("Removing: ", number);
    RemoveEntry(record, e);
    // Keeps the caller's index on the same entry, or just before it if that entry went. For
    // entries 10, 20, 30, 40 with the index at 2, removing 10 and 30 takes it to 1 and then 0, so
    // the caller's ++ lands on 40.
    if (position != nullptr && e <= *position) --*position;
  }
  TraceRecord(record);
}

int ModifyResultRecord(ResultRecord* record, ProcHandle* catalogue) {
  if (!(conCheckFlags & CON_INIT)) {
    SetConCheckMsg("ModifyResultRecord(): SetConCheckInfo not initialized");
    return 0;
  }
  if (ConfidentialAllowed()) return 3;
  if (record == nullptr) return 3;
  ProcHandle own = 0;
  const bool opened = catalogue == nullptr;
  if (opened && proc_open(&own) != 0) {
    SetConCheckMsg("ModifyResultRecord(): Could not get procs handle");
    return 0;
  }
  const ProcHandle handle = opened ? own : *catalogue;
  // A damaged count is read as the 300 entries the record holds.
  if (record->entry_count > RESULT_MAX_ENTRIES) record->entry_count = RESULT_MAX_ENTRIES;
  TraceRecord(record);

  static uint16_t members[MEMBER_CAPACITY];
  int result = 3;
  // i is signed because it may drop to -1 when the first entry is removed; the ++ brings it back
  // to 0.
  for (int i = 0; i < record->entry_count; ++i) {
    const uint16_t number = record->entries[i].proc_number;
    // An entry of procedure 0 is passed over, never the end of the walk: the entries after it
    // are printed too, and so must be examined.
    if (number == 0) continue;
    if (proc_select(handle, number) != 0) {
      std::snprintf(conCheckMsg, sizeof conCheckMsg, "ModifyResultRecord(): Invalid Procno [%hX]",
                    number);
      // Entries removed so far stay removed and those further on are unexamined, so a record that
      // comes back with 0 is only partly filtered.
      result = 0;
      break;
    }
    int type = 0;
    proc_get_type(handle, &type);
    if (type == PROC_TYPE_PANEL) {
      // Zero-filled for each panel, so that a short list ends at its first 0.
      std::memset(members, 0, sizeof members);
      if (proc_get_members(handle, members, MEMBER_CAPACITY, 1) != 0) {
        SetConCheckMsg("ModifyResultRecord(): Could not get proclist");
        result = 0;
        break;
      }
      if (Tracing()) TraceNumber("-- Panel:", number);
      bool invalid_member = false;
      for (int m = 0; m < MEMBER_CAPACITY && members[m] != 0; ++m) {
        uint32_t attributes = 0;
        if (proc_select(handle, members[m]) != 0 || proc_get_flags(handle, &attributes) != 0) {
          std::snprintf(conCheckMsg, sizeof conCheckMsg,
                        "ModifyResultRecord(): proclist contains invalid procno [%hX]", members[m]);
          invalid_member = true;
          break;
        }
        if (attributes & PROC_CONFIDENTIAL) {
          if (Tracing()) host_trace("Modify", "   Panel Confidential");
          // Every member's entries go with the panel, confidential or not, wherever they stand.
          removePanel(members, MEMBER_CAPACITY, record, &i);
          // The member list need not contain the panel's own number, so that goes in a second
          // pass, repeats included.
          const uint16_t panel[2] = {number, 0};
          removePanel(panel, 1, record, &i);
          // One confidential member settles the panel, and the entries of the remaining members
          // are already gone.
          break;
        }
      }
      if (invalid_member) {
        result = 0;
        break;
      }
    } else {
      if (Tracing()) TraceNumber("Procs:", number);
      uint32_t attributes = 0;
      proc_get_flags(handle, &attributes);
      if (attributes & PROC_CONFIDENTIAL) {
        if (Tracing()) TraceNumber("Procs Private:", number);
        const uint16_t single[2] = {number, 0};
        removePanel(single, 1, record, &i);
      }
    }
  }
  if (opened) proc_close(own);
  return result;
}
