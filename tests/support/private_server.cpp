#include "tests/support/private_server.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "tests/support/paths.h"
#include "tests/support/setup_failure.h"

namespace zelko::testing {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string file_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

PrivateServer::PrivateServer() {
  make_directory();
  if (Status s = run("start"); !s) setup_failure(s.message());
}

PrivateServer::PrivateServer(StandbyOf standby) {
  make_directory();
  if (Status s = run("standby", standby.primary.dir_.string()); !s) setup_failure(s.message());
}

void PrivateServer::make_directory() {
  // Short, for the server's socket path, and open to the account a server under root runs as.
  std::string made = "/tmp/zelko-pg-XXXXXX";
  if (!mkdtemp(made.data())) setup_failure("cannot make a directory for a private server");
  top_ = made;
  ::chmod(top_.c_str(), 0711);
  dir_ = top_ / "s";
  settings_.url = "postgresql:///postgres?host=" + dir_.string() + "&port=5432&user=zelko";
}

PrivateServer::~PrivateServer() {
  (void)run("stop");
  std::error_code ec;
  fs::remove_all(top_, ec);
}

Status PrivateServer::halt() { return run("halt"); }
Status PrivateServer::resume() { return run("resume"); }
Status PrivateServer::crash() { return run("crash"); }
Status PrivateServer::promote() { return run("promote"); }

std::string PrivateServer::log() const {
  return file_text(top_ / "script.log") + file_text(dir_ / "server.log");
}

Status PrivateServer::run(const std::string& action, const std::string& argument) {
  // In a session of its own, its output in a file: the server it starts keeps nothing of the
  // test's, neither its terminal's signals nor the pipes its output may go to.
  const std::string command =
      "setsid -w " + quoted((fs::path(source_dir()) / "tools/pg_test_server.sh").string()) + " " +
      action + " " + quoted(dir_.string()) +
      (argument.empty() ? std::string() : " " + quoted(argument)) + " </dev/null >>" +
      quoted((top_ / "script.log").string()) + " 2>&1";
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Status::io_error("pg_test_server.sh " + action + " failed: " + log());
  }
  return Status::ok();
}

}  // namespace zelko::testing
