// `zelko import hl7 --listen` started on a test installation, as a service manager would start
// it (in UTC), on a port the system chooses: its address read from its first log line, its log
// read while it runs, and MLLP clients connected to it; and the fields of the acknowledgements
// it sends. Shared by the listener's integration and fault tests.
#pragma once

#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tools/hl7/listener/mllp_client.h"

namespace zelko::testing {

class RunningListener {
 public:
  // --listen ADDRESS on the installation, with the other arguments.
  RunningListener(const std::filesystem::path& install, const std::vector<std::string>& args = {},
                  const std::string& listen = "127.0.0.1:0");

  // Whether it said where it listens; else it ended (ended() has why).
  bool ready() const { return !address_.empty(); }
  const std::string& address() const { return address_; }
  std::string log() const { return program_->err(); }
  std::string out() const { return program_->out(); }
  // Waits until the log holds the text; false after a long while.
  bool log_shows(const std::string& text) const;
  // How many times the log holds the text.
  size_t log_count(const std::string& text) const;

  std::unique_ptr<hl7::MllpClient> connect(SSL_CTX* tls = nullptr) const;
  bool signal(int number) { return program_->signal(number); }
  pid_t pid() const { return program_->pid(); }
  // Stops it with the signal and waits for its end.
  ProgramRun stop(int number = SIGTERM);

 private:
  std::unique_ptr<StartedProgram> program_;
  std::string address_;
};

// The acknowledgement's segment (MSH, MSA, ERR) of that name, one line; empty when absent.
std::string ack_segment(const std::string& ack, const std::string& id);
// A field of it, as sent (MSA-1 is field 1).
std::string ack_field(const std::string& ack, const std::string& id, int field);

}  // namespace zelko::testing
