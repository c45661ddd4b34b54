// The station loop: what a station runs, one program after the other, on the current
// installation, host session and screen. It starts with the sign-on program (ESC there leaves
// the station), then enters the report module through Appstart. Each time the module returns,
// the program it left on the file list runs (recorded in the file list's history), and after
// a host program the module's form is entered again, unless that program put another on the
// list. The station ends when the module returns with nothing on the list (the DOS shell
// command, leaving through the main menu), when a program leaves it, or when input has ended.
#pragma once

#include "host/services/host_session.h"
#include "platform/host_context.h"

namespace zelko::programs {

enum class StationEnd {
  kLeft,          // the user left
  kModuleFailed,  // the module could not start; what it logged was shown
};

StationEnd run_station(services::HostSession& session, AppstartFn appstart);

}  // namespace zelko::programs
