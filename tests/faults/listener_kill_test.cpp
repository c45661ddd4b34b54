// The results listener (`zelko import hl7 --listen`) killed (SIGKILL) at random moments while a
// sender sends it the import's feed over MLLP, one message after another, each once its
// acknowledgement came, as interface engines send. After each kill the database is whole, every
// message acknowledged is stored and what is stored is what the file import of the same
// messages stores (none half stored); and once the listener is started again and the sender has
// sent everything it had no acknowledgement for, the lab holds what the file import of the whole
// feed leaves: nothing lost, nothing twice.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <set>
#include <thread>

#include "tests/faults/import_fixture.h"
#include "tests/support/running_listener.h"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;

class ListenerKillTest : public ImportFaultTest {
 protected:
  static std::vector<std::string> listener_args() { return {"--add-procedures", "--quiet"}; }

  // Sends the feed's messages from next on, in order, each after the last one's
  // acknowledgement; next ends as the first that had none. False when one was answered other
  // than AA.
  bool send_from(const RunningListener& listener, std::atomic<size_t>& next) {
    auto client = hl7::MllpClient::connect(listener.address());
    if (!client) return true;  // killed before it could connect
    for (; next < feed_.size(); ++next) {
      if (!(*client)->send(feed_.text({next}))) return true;
      auto ack = (*client)->receive(std::chrono::seconds(30));
      if (!ack) return true;
      if (ack_field(*ack, "MSA", 1) != "AA") {
        ADD_FAILURE() << "message " << next << " answered " << *ack;
        return false;
      }
    }
    return true;
  }
};

TEST_F(ListenerKillTest, EveryAcknowledgedMessageIsStoredOnceAndNoneHalf) {
  const LabContents whole = imported(feed_.all());
  // The feed sent whole to a listener: it stores what the file import stores, and how long it
  // takes is where the kills are spread.
  std::chrono::microseconds took{};
  {
    TestInstallation lab;
    RunningListener listener(lab.root(), listener_args());
    ASSERT_TRUE(listener.ready()) << listener.log();
    std::atomic<size_t> next{0};
    took = timed([&] { ASSERT_TRUE(send_from(listener, next)); });
    ASSERT_EQ(next.load(), feed_.size()) << listener.log();
    const ProgramRun stopped = listener.stop();
    ASSERT_EQ(stopped.exit_status, 0) << stopped.err;
    const RowDifference difference =
        compare_rows(whole.rows, read_lab_contents(database_file(lab)).rows);
    ASSERT_TRUE(difference.empty()) << "the listener stores otherwise than the file import:\n"
                                    << difference.text();
  }

  for (int point = 0; point < fault_points(); ++point) {
    const auto delay = faults_.moment(took);
    FaultCheck check("listener killed after " + std::to_string(delay.count()) + " us");
    LabContents left;
    bool injected = false;
    {
      TestInstallation lab;
      std::atomic<size_t> next{0};
      {
        RunningListener listener(lab.root(), listener_args());
        if (!check.expect(listener.ready(), "the listener did not start: " + listener.log())) {
          faults_.record(check);
          continue;
        }
        std::thread sender([&] { check.expect(send_from(listener, next), "a message refused"); });
        std::this_thread::sleep_for(delay);
        injected = listener.signal(SIGKILL);
        sender.join();
        listener.stop(SIGKILL);
      }
      expect_database_whole(database_file(lab), check);
      left = read_lab_contents(database_file(lab));
      // Every result message acknowledged before the kill is stored (the ADT messages are
      // answered and not stored).
      std::vector<std::string> stored_ids;
      for (const std::string& row : left.rows_of("message ")) {
        stored_ids.push_back(row.substr(row.rfind(" | ") + 3));
      }
      const auto stored = feed_.places(stored_ids);
      const std::set<size_t> stored_places =
          stored ? std::set<size_t>(stored->begin(), stored->end()) : std::set<size_t>();
      for (size_t i = 0; i < next; ++i) {
        const bool result = feed_.text({i}).find("|ORU^R01|") != std::string::npos;
        check.expect(!result || stored_places.count(i),
                     "message " + std::to_string(i) + " was acknowledged and is not stored");
      }

      // Started again, the sender sends what had no acknowledgement.
      RunningListener again(lab.root(), listener_args());
      check.expect(again.ready(), "the listener did not start again: " + again.log());
      check.expect(send_from(again, next) && next == feed_.size(),
                   "the messages sent again were not all acknowledged: " + again.log());
      const ProgramRun stopped = again.stop();
      check.expect(stopped.exit_status == 0, "the listener did not stop: " + stopped.err);
      expect_as_whole(whole, lab, check);
    }
    expect_whole_messages(left, check);
    faults_.record(check, injected);
  }
}

}  // namespace
}  // namespace zelko::testing
