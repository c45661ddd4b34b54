// Entries of the host's file list: the programs the station runs once the module returns.
#pragma once

#include "platform/menu_shell.h"

// A zero-filled entry naming the program, with no arguments.
void FillProgram(FileListEntry* entry, const char* group, const char* application,
                 const char* program);
// Pushes such an entry onto the file list.
void PushProgram(const char* group, const char* application, const char* program);
