// The DOS shell the report's command 7 leaves for: the user's $SHELL (else /bin/sh) in the
// installation's directory, with the terminal handed over to it and taken back when it ends.
// The station then shows the report form again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/core/status.h"
#include "host/programs/program_registry.h"

namespace zelko::programs {

// The shell a user gets: $SHELL when it is set, /bin/sh otherwise.
std::string user_shell();

// Runs the shell in dir until it ends, with ZELKO_INSTALL naming dir, and the station's own
// process proof against the terminal's Ctrl-C meanwhile. Errors say why it could not start.
Status run_shell(const std::string& shell, const std::filesystem::path& dir);

// The program of the file list: hands the terminal to the shell with a notice saying how to
// come back, and takes it back afterwards. A shell that cannot start is said on screen and
// logged.
ProgramEnd run_dos_shell(std::string_view arguments);

}  // namespace zelko::programs
