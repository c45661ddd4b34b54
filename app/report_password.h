// The technologist's password for `zelko report --tech`: asked at the controlling terminal with
// echo off, or read from a file that only its owner may read. It is held in a buffer that is
// wiped when it goes, and never shown, logged or taken from the command line.
#pragma once

#include <memory>
#include <string>

#include "app/terminal_secret.h"
#include "host/core/status.h"

namespace zelko::app {

// Asks at the controlling terminal (/dev/tty, so that standard input and output stay free),
// with echo off and given back on Ctrl-C. Fails when the process has no terminal.
Result<std::unique_ptr<Secret>> password_from_terminal(const std::string& prompt);

// Reads the first line of the file. Refused, naming the file, when it is not a regular file or
// its mode lets anyone but its owner read, write or run it.
Result<std::unique_ptr<Secret>> password_from_file(const std::string& path);

}  // namespace zelko::app
