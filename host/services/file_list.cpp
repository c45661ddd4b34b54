/*
 * Keeps two in-memory lists, programs waiting to run and programs already run, and converts
 * between fixed-width FileListEntry records and ProgramName strings. Both lists have their top at
 * the back: request_program pushes what take_next_program pops, so the last request comes out
 * first. Runs have to be reported through record_program_run, because go_back works from that
 * history.
 */
#include "host/services/file_list.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/services/padded_text.h"

namespace zelko::services {
namespace {

struct FileList {
  std::vector<FileListEntry> pending;  // the top is the back
  std::vector<FileListEntry> history;  // the current program is the back
};

FileList& file_list() {
  static FileList list;
  return list;
}


}  // namespace

ProgramName program_of(const FileListEntry& entry) {
  ProgramName p;
  p.group = std::string(field_text(entry.group, sizeof entry.group));
  p.application = std::string(field_text(entry.application, sizeof entry.application));
  p.program = std::string(field_text(entry.program, sizeof entry.program));
  p.arguments = std::string(field_text(entry.arguments, sizeof entry.arguments));
  return p;
}

FileListEntry entry_for(const ProgramName& program) {
  FileListEntry entry;
  // Clears the whole record, so bytes behind the texts hold nothing stale.
  std::memset(&entry, 0, sizeof entry);
  put_terminated(entry.group, sizeof entry.group, program.group);
  put_terminated(entry.application, sizeof entry.application, program.application);
  put_terminated(entry.program, sizeof entry.program, program.program);
  put_terminated(entry.arguments, sizeof entry.arguments, program.arguments);
  entry.value = 0;
  return entry;
}

// The limits are the text lengths without a NUL. An embedded NUL is refused because a terminated
// field would end there.
bool entry_fits(const ProgramName& program) {
  auto fits = [](const std::string& text, size_t max) {
    return text.size() <= max && text.find('\0') == std::string::npos;
  };
  return fits(program.group, 8) && fits(program.application, 8) && fits(program.program, 8) &&
         fits(program.arguments, 120);
}

std::optional<FileListEntry> take_next_program() {
  std::vector<FileListEntry>& pending = file_list().pending;
  if (pending.empty()) return std::nullopt;
  FileListEntry next = pending.back();
  pending.pop_back();
  return next;
}

void request_program(const FileListEntry& entry) { file_list().pending.push_back(entry); }

void clear_programs() { file_list().pending.clear(); }

void record_program_run(const FileListEntry& entry) { file_list().history.push_back(entry); }

// Drops the current program and the one before it from the history and requests the latter: A, B,
// C leaves A, with B pending. B returns to the history when its new run is recorded, so it is not
// listed twice.
bool go_back() {
  FileList& list = file_list();
  if (list.history.size() < 2) return false;
  const FileListEntry before = list.history[list.history.size() - 2];
  list.history.resize(list.history.size() - 2);
  list.pending.push_back(before);
  return true;
}

void reset_file_list() {
  file_list().pending.clear();
  file_list().history.clear();
}

}  // namespace zelko::services
