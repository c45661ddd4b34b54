// The listener as a service: stopped with SIGTERM or SIGINT while every connection is busy (each
// acknowledged message stored, nothing stored that the sender cannot send again), its counters
// on SIGUSR1, and a clear word and status 1 when it cannot listen or has no installation.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "tests/integration/hl7/lab_view.h"
#include "tests/integration/hl7/listener/listener_fixture.h"
#include "tests/support/paths.h"
#include "tests/support/test_database.h"
#include "tests/support/test_installation.h"

namespace zelko::hl7_testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

class ListenerOperation : public UtcTest {
 protected:
  testing::ProgramRun zelko(const std::vector<std::string>& args) {
    testing::ProgramOptions options;
    options.unset_env.push_back("ZELKO_INSTALL");
    return testing::run_program(testing::zelko_program(), args, options);
  }
  // The control ids stored, each with how many times.
  static std::map<std::string, int> stored_ids() {
    std::map<std::string, int> out;
    auto s = db::current_installation()->db().prepare("SELECT control_id FROM hl7_messages");
    EXPECT_TRUE(s) << s.message();
    while (s->step()) ++out[std::string(s->column_text(0))];
    return out;
  }
  testing::TestInstallation lab_;
};

// Eight senders, each sending its own messages one after another as fast as they are answered,
// and keeping which were acknowledged.
class BusySenders {
 public:
  BusySenders(const RunningListener& listener, int senders) {
    for (int s = 0; s < senders; ++s) {
      auto client = listener.connect();
      EXPECT_TRUE(client);
      threads_.emplace_back([this, s, c = std::shared_ptr<hl7::MllpClient>(std::move(client))] {
        for (int n = 0; c; ++n) {
          const std::string id = "T" + std::to_string(s) + "-" + std::to_string(n);
          {
            std::lock_guard<std::mutex> lock(mutex_);
            sent_.push_back(id);
          }
          if (!c->send(glucose_message(id))) return;
          auto ack = c->receive(std::chrono::seconds(30));
          if (!ack) return;  // closed: the listener stopped
          if (ack_field(*ack, "MSA", 1) != "AA" || ack_field(*ack, "MSA", 2) != id) {
            ADD_FAILURE() << "answered " << *ack;
            return;
          }
          std::lock_guard<std::mutex> lock(mutex_);
          acknowledged_.insert(id);
        }
      });
    }
  }
  ~BusySenders() { join(); }
  void join() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  size_t acknowledged_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return acknowledged_.size();
  }
  std::set<std::string> acknowledged() {
    std::lock_guard<std::mutex> lock(mutex_);
    return acknowledged_;
  }
  std::vector<std::string> sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> sent_;
  std::set<std::string> acknowledged_;
  std::vector<std::thread> threads_;
};

TEST_F(ListenerOperation, SigtermWithEightBusyConnectionsEndsWithinTwoSecondsLosingNothing) {
  for (int stop_signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(stop_signal == SIGTERM ? "SIGTERM" : "SIGINT");
    RunningListener listener(lab_.root(), {"--add-procedures", "--quiet"});
    ASSERT_TRUE(listener.ready()) << listener.log();
    BusySenders senders(listener, 8);
    ASSERT_TRUE(eventually([&] { return senders.acknowledged_count() >= 200; })) << listener.log();
    const auto signalled = Clock::now();
    const testing::ProgramRun run = listener.stop(stop_signal);
    const auto took = Clock::now() - signalled;
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_LT(took, std::chrono::seconds(2));
    // One line for each connection opened and one for each closed.
    EXPECT_EQ(listener.log_count(": connection opened\n"), 8u) << run.err;
    EXPECT_EQ(listener.log_count(": closed: the listener is stopping, after "), 8u) << run.err;
    senders.join();

    // Every acknowledged message is stored, once; whatever else is stored was sent, and its
    // sender may send it again: stored once all the same.
    const std::set<std::string> acknowledged = senders.acknowledged();
    std::map<std::string, int> stored = stored_ids();
    for (const std::string& id : acknowledged) EXPECT_EQ(stored[id], 1) << id;
    RunningListener again(lab_.root(), {"--add-procedures", "--quiet"});
    ASSERT_TRUE(again.ready()) << again.log();
    auto client = again.connect();
    ASSERT_TRUE(client);
    for (const std::string& id : senders.sent()) {
      if (acknowledged.count(id)) continue;
      ASSERT_TRUE(client->send(glucose_message(id)));
      auto ack = client->receive();
      ASSERT_TRUE(ack) << ack.message();
      EXPECT_EQ(ack_field(*ack, "MSA", 1), "AA") << id;
    }
    client.reset();
    EXPECT_EQ(again.stop().exit_status, 0);
    stored = stored_ids();
    for (const std::string& id : senders.sent()) EXPECT_EQ(stored[id], 1) << id;
    EXPECT_EQ(LabView().count("hl7_problems"), 0);
  }
}

// A socket to the listener whose receive buffer is small, so that acknowledgements nobody
// reads soon have nowhere to go.
int socket_reading_little(const std::string& address) {
  const size_t colon = address.rfind(':');
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
  ::inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST_F(ListenerOperation, SendersThatNeverPauseOrNeverReadDoNotHoldTheStop) {
  lab_.edit_settings([](core::Settings& s) { s.listener.idle_seconds = 30; });
  RunningListener listener(lab_.root(), {"--add-procedures", "--quiet"});
  ASSERT_TRUE(listener.ready()) << listener.log();
  // One sends keep-alives without a pause; the other sends messages and reads none of their
  // acknowledgements, until the listener can send no more of them and so reads no more.
  std::string keep_alives;
  for (int n = 0; n < 20000; ++n) keep_alives += "\x0B\x1C\r";
  std::string messages;
  for (int n = 0; n < 50; ++n) {
    // Both acknowledgements asked for (MSH-15 and MSH-16 AL): twice the answers to fill up.
    std::string message = glucose_message("H" + std::to_string(n));
    message.replace(message.find("|P|2.5\r"), 7, "|P|2.5|||AL|AL\r");
    messages += "\x0B" + message + "\x1C\r";
  }
  std::atomic<uint64_t> message_bytes{0};
  std::vector<std::thread> senders;
  for (const std::string* bytes : {&keep_alives, &messages}) {
    const int fd = socket_reading_little(listener.address());
    ASSERT_GE(fd, 0);
    senders.emplace_back([&, fd, bytes] {
      for (size_t at = 0;; at %= bytes->size()) {
        const ssize_t n = ::send(fd, bytes->data() + at, bytes->size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;  // closed by the listener
        at += static_cast<size_t>(n);
        if (bytes == &messages) message_bytes += static_cast<uint64_t>(n);
      }
      ::close(fd);
    });
  }
  // Stuck: no byte of the messages taken for a second.
  uint64_t last = 0;
  int still = 0;
  for (int i = 0; i < 600 && still < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const uint64_t now = message_bytes.load();
    still = now == last && now > 0 ? still + 1 : 0;
    last = now;
  }
  EXPECT_EQ(still, 4) << "the listener went on reading the messages";
  const auto signalled = Clock::now();
  const testing::ProgramRun run = listener.stop();
  const auto took = Clock::now() - signalled;
  for (std::thread& t : senders) t.join();
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // Well within the idle time a stuck acknowledgement would wait.
  EXPECT_LT(took, std::chrono::seconds(10)) << run.err;
  EXPECT_EQ(listener.log_count(": closed: the listener is stopping, after "), 2u) << run.err;
}

TEST_F(ListenerOperation, Sigusr1PrintsTheCounters) {
  RunningListener listener(lab_.root(), {"--add-procedures"});
  ASSERT_TRUE(listener.ready()) << listener.log();
  auto client = listener.connect();
  ASSERT_TRUE(client && client->send(glucose_message("U1")));
  ASSERT_TRUE(client->receive());
  ASSERT_TRUE(listener.signal(SIGUSR1));
  EXPECT_TRUE(listener.log_shows(
      "1 connection open (1 served; refused: 0 not allowed, 0 too many, 0 TLS); 1 message: 1 "
      "stored, 0 stored already, 0 not results, 0 refused; answered 1 AA, 0 AE, 0 AR; 0 too "
      "large; 0 bytes outside frames; 1 commits (1.0 messages each), 1 journal syncs (1.0 "
      "messages each)"))
      << listener.log();
  EXPECT_EQ(listener.stop().exit_status, 0);
}

// The journal of an SQLite file is copied into it while the listener runs, beside its commits:
// the file alone, without its journal, soon holds most of what was acknowledged.
TEST_F(ListenerOperation, TheSqliteJournalIsCheckpointedWhileTheListenerRuns) {
  RunningListener listener(lab_.root(), {"--add-procedures", "--quiet"});
  ASSERT_TRUE(listener.ready()) << listener.log();
  auto client = listener.connect();
  ASSERT_TRUE(client);
  // One commit each, answered one at a time: several checkpoints' worth.
  constexpr int kMessages = 40;
  for (int n = 0; n < kMessages; ++n) {
    ASSERT_TRUE(client->send(glucose_message("C" + std::to_string(n))));
    auto ack = client->receive(std::chrono::seconds(30));
    ASSERT_TRUE(ack) << ack.message();
    ASSERT_EQ(ack_field(*ack, "MSA", 1), "AA") << *ack;
  }
  const std::filesystem::path file = db::current_installation()->db().location().path;
  const std::filesystem::path copy = lab_.root() / "without-journal.db";
  int64_t in_file = 0;
  EXPECT_TRUE(eventually([&] {
    // A copy taken while a checkpoint writes may be torn: then the next one is read.
    std::error_code ec;
    std::filesystem::remove(copy.string() + "-wal", ec);
    if (!std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing,
                                    ec)) {
      return false;
    }
    auto db = db::Database::open(copy.string(), false);
    if (!db) return false;
    auto count = (*db)->prepare("SELECT count(*) FROM hl7_messages");
    if (!count || !count->step()) return false;
    in_file = count->column_int(0);
    return in_file >= kMessages / 2;
  })) << in_file
      << " of " << kMessages << " messages in the database file";
  EXPECT_EQ(listener.stop().exit_status, 0);
}

TEST_F(ListenerOperation, APortInUseIsSaidAndEndsWithStatusOne) {
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  const testing::ProgramRun run =
      zelko({"import", "hl7", "--install", lab_.root().string(), "--listen", port});
  ::close(taken);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err,
            "zelko import hl7: cannot listen on 127.0.0.1:" + port + ": Address already in use\n");
}

TEST_F(ListenerOperation, NoInstallationToListenForIsSaid) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string missing = (lab_.root() / "nowhere").string();
  const std::vector<Case> cases = {
      {{"import", "hl7", "--install", missing, "--listen", "0"},
       "zelko import hl7: " + missing + ": no such installation directory"},
      {{"import", "hl7", "--install", lab_.root().string(), "--listen", "localhost:2575"},
       "zelko import hl7: --listen localhost:2575: \"localhost\" is not a numeric IPv4 or IPv6 "
       "address (give [ADDRESS:]PORT, such as 2575, 0.0.0.0:2575 or [::]:2575)"},
      {{"import", "hl7", "--install", lab_.root().string(), "--listen", "0", "feed.hl7"},
       "zelko import hl7: give files or --listen, not both"},
  };
  for (const Case& c : cases) {
    const testing::ProgramRun run = zelko(c.args);
    EXPECT_EQ(run.exit_status, 1) << c.error;
    EXPECT_THAT(run.err, HasSubstr(c.error));
  }
  // The installation's own start-up checks: one other users can read is not opened (on a
  // server, its settings file holds what reaches the data).
  const char* exposed = testing::on_test_server() ? "zelko.toml" : "DATA/lab.db";
  ASSERT_EQ(::chmod((lab_.root() / exposed).c_str(), 0644), 0);
  const testing::ProgramRun run =
      zelko({"import", "hl7", "--install", lab_.root().string(), "--listen", "0"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr(std::filesystem::path(exposed).filename().string() +
                                 " can be read by other users (mode 0644)"));
  EXPECT_THAT(run.err, Not(HasSubstr("listening")));
}

}  // namespace
}  // namespace zelko::hl7_testing
