// `zelko import problems [--purge-before DATE] [--message ID]` lists the messages the HL7
// import refused and keeps (or clears old ones, or shows one as it came), and
// `zelko import retry ID...|--all [--add-procedures] [--quiet]` imports them again, once their
// cause is mended: a message stored at last leaves the list.
#pragma once

#include <CLI/CLI.hpp>

#include "app/commands.h"

namespace zelko::app {

struct ProblemCommands {
  CommandRun run;  // runs whichever of the two was given
};

// Adds both to the `zelko import` parser.
ProblemCommands add_problem_commands(CLI::App* import, const CLI::App& root);

}  // namespace zelko::app
