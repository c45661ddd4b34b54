// `zelko import hl7 --listen [ADDRESS:]PORT`: the results listener in the foreground, logging
// to standard error, until SIGTERM or SIGINT; SIGUSR1 prints its counters.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zelko::app {

struct ListenArguments {
  std::optional<std::string> install;
  std::vector<std::string> addresses;
  bool add_procedures = false;
  bool quiet = false;
};

// Exit status 0 once stopped; 1 when it cannot open the installation or listen.
int run_listen(const ListenArguments& args, const CLI::App& root);

}  // namespace zelko::app
