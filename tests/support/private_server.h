// A PostgreSQL server of one test's own (tools/pg_test_server.sh in a directory of its own), which
// the test may stop and start again as an administrator restarts a server, without touching the
// server the other tests share. Removed with everything in it on destruction.
#pragma once

#include <filesystem>
#include <string>

#include "host/core/settings.h"
#include "host/core/status.h"

namespace zelko::testing {

class PrivateServer {
 public:
  struct StandbyOf {
    const PrivateServer& primary;
  };

  PrivateServer();  // started; a test that cannot start it fails
  // A standby streaming from the primary, started; the primary then commits only once the
  // standby has the commit (synchronous replication).
  explicit PrivateServer(StandbyOf standby);
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  // Its administration database, where an installation may keep its data.
  const core::DatabaseSettings& settings() const { return settings_; }
  // Ends every session and stops, keeping the data; starts again.
  Status halt();
  Status resume();
  // Stops at once, as a crash would, keeping the data.
  Status crash();
  // Makes a standby the primary.
  Status promote();
  // Where its socket is: the host of a URL that names it.
  const std::filesystem::path& socket_directory() const { return dir_; }
  // What the server and the script have said, for a failure's message.
  std::string log() const;

 private:
  void make_directory();
  Status run(const std::string& action, const std::string& argument = "");

  std::filesystem::path top_;  // reachable by the server's account, which owns dir_
  std::filesystem::path dir_;
  core::DatabaseSettings settings_;
};

}  // namespace zelko::testing
