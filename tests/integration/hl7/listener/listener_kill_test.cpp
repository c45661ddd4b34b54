// The listener killed (SIGKILL) again and again while four senders send at once, so that each
// batch it commits holds messages of several connections: after each restart the senders send
// again everything they had no acknowledgement for, as interface engines do. Every acknowledged
// message is then in the records exactly once, and no message is half stored, at any kill and
// at the end. (tests/faults/listener_kill_test.cpp kills it at random moments of one sender's
// stream and compares with the file import.)
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "tests/integration/hl7/lab_view.h"
#include "tests/integration/hl7/listener/listener_fixture.h"
#include "tests/support/test_installation.h"

namespace zelko::hl7_testing {
namespace {

constexpr int kSenders = 4;
constexpr int kPerSender = 150;

// Three results to a message, so that half a message would show.
std::string message(const std::string& id) {
  return glucose_message(id, "6.8",
                         "OBX|2|NM|NA^Sodium||140|mmol/L|135-145|N|||F\r"
                         "OBX|3|NM|K^Potassium||6.9|mmol/L|3.5-5.1|HH|||F\r");
}

// What the records hold: for each lab number, its requests and the entries of their results and
// index entries, read with plain SQL.
struct Stored {
  std::map<std::string, int> requests;  // lab number: how many requests
  std::map<std::string, int> entries;   // lab number: result entries over its requests
  std::map<std::string, int> indexed;   // lab number: result-index entries
  std::set<std::string> remembered;     // control ids in hl7_messages
};

Stored stored() {
  Stored s;
  db::Database& db = db::current_installation()->db();
  auto q = db.prepare(
      "SELECT r.lab_number, coalesce(x.entry_count, -1),"
      " (SELECT count(*) FROM result_index i WHERE i.result_number = r.result_number)"
      " FROM requests r LEFT JOIN results x ON x.result_number = r.result_number");
  EXPECT_TRUE(q) << q.message();
  while (q->step()) {
    const std::string lab(q->column_text(0));
    ++s.requests[lab];
    s.entries[lab] += static_cast<int>(q->column_int(1));
    s.indexed[lab] += static_cast<int>(q->column_int(2));
  }
  auto m = db.prepare("SELECT control_id FROM hl7_messages");
  EXPECT_TRUE(m) << m.message();
  while (m->step()) s.remembered.insert(std::string(m->column_text(0)));
  return s;
}

class Senders {
 public:
  // Each sender's next message: the first it has had no acknowledgement for.
  Senders() : next_(kSenders, 0) {}

  // Sends from every sender until each is done or its connection fails; returns when all stop.
  void run(const RunningListener& listener) {
    std::vector<std::thread> threads;
    for (int s = 0; s < kSenders; ++s) {
      threads.emplace_back([this, s, &listener] {
        auto client = hl7::MllpClient::connect(listener.address());
        if (!client) return;
        while (next_[s] < kPerSender) {
          const std::string id = "K" + std::to_string(s) + "-" + std::to_string(next_[s]);
          if (!(*client)->send(message(id))) return;
          auto ack = (*client)->receive(std::chrono::seconds(30));
          if (!ack) return;  // killed: sent again after the restart
          EXPECT_EQ(ack_field(*ack, "MSA", 1), "AA") << id;
          EXPECT_EQ(ack_field(*ack, "MSA", 2), id);
          std::lock_guard<std::mutex> lock(mutex_);
          acknowledged_.insert(id);
          ++next_[s];
        }
      });
    }
    for (std::thread& t : threads) t.join();
  }
  bool done() const {
    for (int n : next_) {
      if (n < kPerSender) return false;
    }
    return true;
  }
  size_t acknowledged_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return acknowledged_.size();
  }
  std::set<std::string> acknowledged() {
    std::lock_guard<std::mutex> lock(mutex_);
    return acknowledged_;
  }

 private:
  std::vector<int> next_;
  std::mutex mutex_;
  std::set<std::string> acknowledged_;
};

// Every stored message whole (one request, three entries, one index entry), and every
// acknowledged one stored.
void expect_whole(const Stored& s, const std::set<std::string>& acknowledged,
                  const std::string& when) {
  for (const auto& [lab, n] : s.requests) {
    EXPECT_EQ(n, 1) << lab << " " << when;
    EXPECT_EQ(s.entries.at(lab), 3) << lab << " " << when;
    EXPECT_EQ(s.indexed.at(lab), 1) << lab << " " << when;
    EXPECT_TRUE(s.remembered.count(lab.substr(3))) << lab << " stored, not remembered, " << when;
  }
  EXPECT_EQ(s.requests.size(), s.remembered.size()) << when;
  for (const std::string& id : acknowledged) {
    EXPECT_EQ(s.requests.count("LN-" + id), 1u) << id << " acknowledged, not stored, " << when;
  }
}

TEST(ListenerKill, SendersAtOnceLoseNothingAndStoreNothingTwice) {
  UtcZone zone;
  testing::TestInstallation lab;
  Senders senders;
  // Killed after these many acknowledgements in all, then left to finish.
  for (size_t kill_after : {size_t{40}, size_t{200}, size_t{390}, size_t{0}}) {
    RunningListener listener(lab.root(), {"--add-procedures", "--quiet"});
    ASSERT_TRUE(listener.ready()) << listener.log();
    std::thread killer;
    if (kill_after > 0) {
      killer = std::thread([&] {
        eventually([&] { return senders.acknowledged_count() >= kill_after; });
        listener.signal(SIGKILL);
      });
    }
    senders.run(listener);
    if (killer.joinable()) killer.join();
    const testing::ProgramRun end = kill_after > 0 ? listener.stop(SIGKILL) : listener.stop();
    if (kill_after == 0) {
      EXPECT_EQ(end.exit_status, 0) << end.err;
    }
    expect_whole(stored(), senders.acknowledged(),
                 kill_after ? "after the kill at " + std::to_string(kill_after) : "at the end");
    if (HasFailure()) return;
  }
  ASSERT_TRUE(senders.done());
  const Stored end = stored();
  EXPECT_EQ(end.requests.size(), static_cast<size_t>(kSenders * kPerSender));
  EXPECT_EQ(LabView().count("hl7_problems"), 0);
}

}  // namespace
}  // namespace zelko::hl7_testing
