// The menu shell's file list as the station sees it. The module names the next program with
// filelist_push (or asks for one through the main menu, a hot key or filelist_pop); once
// Appstart has returned, the station takes it and runs it.
//
// The list is a stack: the program pushed last runs first. The history is every program the
// station has started, the module included, so that filelist_pop can go back to the one that
// ran before the module. Both belong to the station's process.
#pragma once

#include <optional>
#include <string>

#include "platform/menu_shell.h"

namespace zelko::services {

// A program named by its group, application and program names.
struct ProgramName {
  std::string group, application, program;
  std::string arguments;
  bool operator==(const ProgramName&) const = default;
};
// The names and arguments of an entry, each ending at its NUL or at the end of its slot.
ProgramName program_of(const FileListEntry& entry);
// An entry naming the program, value 0. Names longer than 8 characters and arguments longer
// than 120 are cut: check text from outside with entry_fits first.
FileListEntry entry_for(const ProgramName& program);
// Whether the names fit 8 characters and the arguments 120, none holding a NUL.
bool entry_fits(const ProgramName& program);

// The program to run next (the last one pushed or asked for), taken off the list; nullopt
// when nothing is asked.
std::optional<FileListEntry> take_next_program();
// Puts a program on the list, as filelist_push does; for the main menu, hot keys and pop.
void request_program(const FileListEntry& entry);
// Empties the list, as filelist_clear does; the history stays.
void clear_programs();
// The station records each program it runs, the module included, just before starting it.
void record_program_run(const FileListEntry& entry);
// Puts the program that ran before the current one (the last recorded) on the list, as
// filelist_pop does, and drops both from the history: the station records the earlier one
// again when it runs it. False when no program ran before the current one.
bool go_back();
// Empties the list and the history.
void reset_file_list();

}  // namespace zelko::services
