/*
 * Runs small shell scripts through run_program and checks what comes back: exit status or signal,
 * captured output, and the sentence that explains a failure. The fixture writes each script into a
 * directory of its own, and the tests pass its path as the first item of the argument list. A
 * program that cannot be started gives an error result; one that starts and then fails, runs out
 * of time or is stopped gives a normal result with succeeded() false. The time-out and stop tests
 * also follow a child of the script through a file with its process id, to see that the whole
 * group ends.
 */
#include "host/spool/delivery_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using zelko::spool::run_program;

class RunProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // directories. An id can come round again, so leftovers are removed first.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("zelko-run-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string script(const std::string& name, const std::string& body) {
    const auto path = dir_ / name;
    // The stream is a temporary and closes at the end of this statement. That matters because
    // Linux refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }

  std::filesystem::path dir_;
};

// Whether the process noted in the file has ended; it may take a moment to be reaped by init,
// and a zombie counts as ended.
bool ends(const std::string& pid_file) {
  // A file without a number gives false, so a script that never got as far as noting its child
  // fails the test. Otherwise the state is polled up to 100 times at 20 ms, about 2 seconds in
  // all.
  std::ifstream in(pid_file);
  pid_t pid = 0;
  if (!(in >> pid)) return false;
  for (int i = 0; i < 100; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    // The state is the third item of the line in /proc, after the id and the name in brackets.
    // Splitting at blanks works because the name, here sleep, has none. A file that cannot be read
    // means the process is gone.
    if (!(stat >> pid_text >> name >> state) || state == "Z") return true;
    usleep(20000);
  }
  return false;
}

TEST_F(RunProgram, ArgumentsReachTheProgramLiterally) {
  // Shell syntax in an argument is only text: nothing interprets it.
  const std::string marker = (dir_ / "touched").string();
  const std::string program = script("args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  auto run = run_program({program, "two words", "$(touch " + marker + ")", "; rm -rf /", "-x"},
                         seconds(10));
  ASSERT_TRUE(run) << run.message();
  EXPECT_TRUE(run->succeeded());
  EXPECT_EQ(run->output, "[two words]\n[$(touch " + marker + ")]\n[; rm -rf /]\n[-x]\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// The sentence ends with the last line the program wrote that is not blank, from standard output
// if standard error is empty, or stops after the status if there is none. Control characters do
// not get through: the escape in "bad\033[31m colour" becomes a blank.
TEST_F(RunProgram, FailureNamesTheStatusAndTheLastMessage) {
  struct Case {
    std::string body;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"echo 'lp: starting' >&2\necho 'lp: The printer or class does not exist.' >&2\nexit 1\n",
       "lp exited with status 1: lp: The printer or class does not exist."},
      {"echo 'only on standard output'\nexit 3\n",
       "lp exited with status 3: only on standard output"},
      {"exit 4\n", "lp exited with status 4"},
      {"printf 'bad\\033[31m colour\\n\\n\\n' >&2\nexit 2\n",
       "lp exited with status 2: bad [31m colour"},
      {"kill -9 $$\n", "lp was ended by signal 9 (Killed)"},
  };
  for (const Case& c : cases) {
    auto run = run_program({script("fails", c.body)}, seconds(10));
    ASSERT_TRUE(run) << run.message();
    EXPECT_FALSE(run->succeeded());
    EXPECT_EQ(run->failure("lp"), c.failure);
  }
}

TEST_F(RunProgram, AProgramThatCannotStartIsAnError) {
  auto run = run_program({(dir_ / "no-such-program").string()}, seconds(10));
  ASSERT_FALSE(run);
  EXPECT_NE(run.message().find("cannot start"), std::string::npos) << run.message();
  EXPECT_NE(run.message().find("No such file or directory"), std::string::npos) << run.message();

  // A name without a slash is looked up on the path, and failing to find it there is an error too.
  run = run_program({"zelko-no-such-program-on-path"}, seconds(10));
  ASSERT_FALSE(run);
}

TEST_F(RunProgram, ProgramsOnThePathAreFound) {
  auto run = run_program({"true"}, seconds(10));
  ASSERT_TRUE(run) << run.message();
  EXPECT_TRUE(run->succeeded());
}

TEST_F(RunProgram, TimeOutStopsTheWholeGroup) {
  // The program and a child of its own both sleep; both are ended.
  const std::string pid_file = (dir_ / "child.pid").string();
  // The shell notes the id of its background child and then waits for it. Ending only the shell
  // would leave the sleep running for a minute, which ends() would notice.
  const std::string program =
      script("hangs", "sleep 60 &\necho $! > " + pid_file + "\necho waiting >&2\nwait\n");
  auto run = run_program({program}, milliseconds(500));
  ASSERT_TRUE(run) << run.message();
  EXPECT_TRUE(run->timed_out);
  EXPECT_FALSE(run->succeeded());
  EXPECT_EQ(run->failure("fax"), "fax did not finish in time and was stopped: waiting");
  EXPECT_TRUE(ends(pid_file));
}

// The child's id is written to a temporary name and then moved. A rename happens in one step, so
// once the stopper sees the file, the id in it is complete.
TEST_F(RunProgram, AStopEndsTheWholeGroupAtOnce) {
  const std::string pid_file = (dir_ / "child.pid").string();
  const std::string program = script("prints", "sleep 60 &\necho $! > " + pid_file + ".tmp\nmv " +
                                                   pid_file + ".tmp " + pid_file + "\nwait\n");
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    // Waits at most 2000 times 5 ms, about 10 seconds, and then sets the flag anyway, so the run
    // is stopped even if the script never writes its file.
    for (int i = 0; i < 2000 && !std::filesystem::exists(pid_file); ++i) usleep(5000);
    stop = true;
  });
  const auto started = std::chrono::steady_clock::now();
  auto run = run_program({program}, seconds(60), &stop);
  // Joined before the first ASSERT, which may return from the test; destroying a thread that is
  // still joinable would end the whole test program.
  stopper.join();
  ASSERT_TRUE(run) << run.message();
  EXPECT_TRUE(run->stopped);
  EXPECT_FALSE(run->timed_out);
  EXPECT_FALSE(run->succeeded());
  EXPECT_EQ(run->failure("lp"), "lp was stopped because the spool runner was stopped");
  // Both the time limit and the sleep are 60 seconds, so finishing within 30 can only come from
  // the stop flag.
  EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(30));
  EXPECT_TRUE(ends(pid_file));
}

TEST_F(RunProgram, TheProgramsOwnStatusComesBack) {
  // Through the guard that watches the group: an exit status, and a signal as a signal.
  auto exited = run_program({script("exits", "exit 7\n")}, seconds(10));
  ASSERT_TRUE(exited) << exited.message();
  EXPECT_EQ(exited->exit_status, 7);
  EXPECT_EQ(exited->signal, 0);
  auto killed = run_program({script("terminated", "kill -TERM $$\nsleep 5\n")}, seconds(10));
  ASSERT_TRUE(killed) << killed.message();
  EXPECT_EQ(killed->signal, SIGTERM);
}

TEST_F(RunProgram, OnlyItsOwnDescriptorsReachTheProgram) {
  // A descriptor of the runner that is not close-on-exec (the database, say) is not inherited.
  const int null = ::open("/dev/null", O_RDONLY);
  // F_DUPFD takes the lowest free number from 50 up and leaves close-on-exec off, so a plain exec
  // would pass this descriptor on. The script looks for the same number among its own descriptors
  // in /proc.
  const int stray = ::fcntl(null, F_DUPFD, 50);
  ::close(null);
  ASSERT_GE(stray, 50);
  const std::string fd = "/proc/$$/fd/" + std::to_string(stray);
  auto run = run_program({script("looks", "[ -e " + fd + " ] && echo inherited || echo closed\n")},
                         seconds(10));
  ::close(stray);
  ASSERT_TRUE(run) << run.message();
  EXPECT_EQ(run->output, "closed\n");
}

TEST_F(RunProgram, StandardInputIsEmpty) {
  // cat ends at once only if its input is at its end; on an inherited terminal it would wait until
  // the time limit.
  auto run = run_program({script("reads", "cat\necho done\n")}, seconds(10));
  ASSERT_TRUE(run) << run.message();
  EXPECT_EQ(run->output, "done\n");
}

// Reading has to go on after the cap is reached and drop the rest. If it stopped there, the pipe
// would fill, the script would block on writing and the run would end in a time-out instead of
// success.
TEST_F(RunProgram, OutputIsCappedNotBlocking) {
  // Far more output than a pipe holds: the program is drained while it runs.
  auto run =
      run_program({script("chatty", "head -c 1000000 /dev/zero | tr '\\0' x\n")}, seconds(20));
  ASSERT_TRUE(run) << run.message();
  EXPECT_TRUE(run->succeeded());
  EXPECT_EQ(run->output.size(), zelko::spool::kMaxCapturedOutput);
}

}  // namespace
