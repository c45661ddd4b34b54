/*
 * Starts a program by fork and execve, with its three standard streams on temporary files that can
 * be read while it runs. The constructor writes the input and builds the argument and environment
 * arrays before the fork, so the child has nothing left to allocate. The exit status can be
 * collected from the system only once, so signal() and wait() both store it in ended_ and look
 * there first. A program that could not be started keeps the reason in start_error_, which wait()
 * hands back as the error text.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace zelko::testing {
namespace {

// A temporary file for one of the program's streams; files, unlike pipes, never fill up while
// the test waits.
class StreamFile {
 public:
  StreamFile() {
    char name[] = "/tmp/zelko-run-XXXXXX";
    fd_ = mkstemp(name);
    path_ = name;
  }
  ~StreamFile() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  // Opens the file anew by its path, so reading has an offset of its own and does not move the one
  // the program writes at.
  std::string text() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::string& text) {
    if (::write(fd_, text.data(), text.size()) < 0) return;
    // The child's standard input shares this descriptor's offset; without the rewind it would
    // start reading at the end of the input.
    lseek(fd_, 0, SEEK_SET);
  }

 private:
  int fd_ = -1;
  std::string path_;
};

std::vector<std::string> environment(const ProgramOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c"; an entry
    // without one is dropped.
    if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  for (const std::string& name : options.unset_env) env.erase(name);
  // Set after the removals, so a name both unset and set ends up set.
  for (const auto& [name, value] : options.env) env[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// The pointers lead into the strings' own buffers: the texts must outlive them and stay unchanged
// until the exec. The closing null is how execve finds the end of the array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(const char* program, char* const* argv, char* const* envp,
                             const int (&streams)[3], const char* working_dir,
                             const std::optional<uint64_t>& file_size_limit) {
  for (int i = 0; i < 3; ++i) dup2(streams[i], i);
  if (working_dir && chdir(working_dir) != 0) _exit(127);
  if (file_size_limit) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // An ignored signal stays ignored across execve, where a handler would be reset. The limit
    // below also holds for the files that take the program's output.
    sigaction(SIGXFSZ, &ignore, nullptr);
    const struct rlimit limit = {static_cast<rlim_t>(*file_size_limit),
                                 static_cast<rlim_t>(*file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  execve(program, argv, envp);
  // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied from
  // the test process, which exit would run and flush a second time.
  _exit(127);
}

ProgramRun ended_with(int status) {
  ProgramRun run;
  // A program that exits with 3 gives 3; one ended by SIGKILL (9) gives 137.
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.exit_status = 128 + WTERMSIG(status);
  return run;
}

}  // namespace

struct StartedProgram::Streams {
  StreamFile in, out, err;
};

StartedProgram::StartedProgram(const std::filesystem::path& program,
                               const std::vector<std::string>& args, const ProgramOptions& options)
    : streams_(std::make_unique<Streams>()) {
  streams_->in.write(options.input);
  std::vector<std::string> argv_text = {program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argv_text);
  std::vector<std::string> env_text = environment(options);
  std::vector<char*> envp = pointers(env_text);
  const int streams[3] = {streams_->in.fd(), streams_->out.fd(), streams_->err.fd()};
  const std::string working_dir = options.working_dir.string();
  // Checked before the fork, while the reason can still be reported; a failure in the child shows
  // only as status 127.
  if (::access(program.c_str(), X_OK) != 0) {
    start_error_ = program.string() + ": cannot be started: " + std::strerror(errno);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    exec_child(program.c_str(), argv.data(), envp.data(), streams,
               working_dir.empty() ? nullptr : working_dir.c_str(), options.file_size_limit);
  }
  if (pid_ < 0) start_error_ = program.string() + ": cannot be started: " + std::strerror(errno);
}

StartedProgram::~StartedProgram() {
  if (pid_ > 0 && !ended_) {
    signal(SIGKILL);
    wait();
  }
}

bool StartedProgram::signal(int number) {
  if (pid_ <= 0 || ended_) return false;
  int status = 0;
  // A program that has ended but is not yet waited for still accepts kill(), so it is collected
  // here first and its status kept for wait(). This makes signal(0) a test of whether it still
  // runs.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    ended_ = ended_with(status);
    return false;
  }
  return ::kill(pid_, number) == 0;
}

std::string StartedProgram::out() const { return streams_->out.text(); }
std::string StartedProgram::err() const { return streams_->err.text(); }

ProgramRun StartedProgram::wait() {
  if (pid_ <= 0) {
    ProgramRun run;
    run.err = start_error_;
    return run;
  }
  if (!ended_) {
    int status = 0;
    // A signal to the test process can interrupt the wait; only then is it repeated.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ended_ = ended_with(status);
  }
  ended_->out = streams_->out.text();
  ended_->err = streams_->err.text();
  return *ended_;
}

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const ProgramOptions& options) {
  return StartedProgram(program, args, options).wait();
}

}  // namespace zelko::testing
