// The menu shell's file list as the station sees it. The module names the next program with
// filelist_push (or asks for one through the main menu, a hot key or filelist_pop); once
// Appstart has returned, the station takes it and runs it.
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
ProgramName program_of(const FileListEntry& entry);
FileListEntry entry_for(const ProgramName& program);

// The program to run next (the last one pushed or asked for), taken off the list; nullopt
// when nothing is asked.
std::optional<FileListEntry> take_next_program();
// Puts a program on the list, as filelist_push does; for the main menu, hot keys and pop.
void request_program(const FileListEntry& entry);
// The station records each program it runs, so that filelist_pop can go back to the one
// that ran before the module.
void record_program_run(const FileListEntry& entry);
// Empties the list and the history.
void reset_file_list();

}  // namespace zelko::services
