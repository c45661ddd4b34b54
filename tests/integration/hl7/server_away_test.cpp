// The database server goes away and does not come back within [database] reconnect_seconds: a
// file import stops with a message that says so and a failing exit status, keeping nothing of
// the batch it could not store, and the file imports whole later; the listener answers the
// message it held as not stored (AR), to be sent again, and takes it once the server is back.
// Registered only where the tests have a server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/integration/hl7/import_report.h"
#include "tests/integration/hl7/listener/listener_fixture.h"
#include "tests/integration/hl7/server_programs.h"
#include "tests/support/program_run.h"
#include "tests/support/test_database.h"

namespace zelko::hl7_testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::Not;

class ServerAwayTooLong : public ImportReportTest {
 protected:
  ServerAwayTooLong() {
    lab().edit_settings([](core::Settings& s) { s.database.reconnect_seconds = 2; });
  }

  void TearDown() override {
    if (!refused_.empty()) (void)let_in(true);
  }

  // Whether the server takes connections to the installation's database; those it has stay.
  Status let_in(bool allowed) {
    if (refused_.empty()) {
      auto s = lab().db().prepare("SELECT current_database()");
      if (!s) return s.status();
      if (!s->step()) return s->error();
      refused_ = std::string(s->column_text(0));
    }
    return testing::run_on_test_server("ALTER DATABASE " + refused_ + " ALLOW_CONNECTIONS " +
                                       (allowed ? "true" : "false"));
  }

  // The server's restart, after which it stays away.
  Status go_away() {
    if (Status s = let_in(false); !s) return s;
    return testing::end_other_connections(lab().db());
  }

  int64_t count(const std::string& table) { return rows_in(lab().db(), table); }

  std::string refused_;  // the database's name, once asked
};

TEST_F(ServerAwayTooLong, AFileImportStopsSayingSoAndTheFileImportsWholeLater) {
  // A pipe, so that the server goes away between two batches.
  PipedImport import(lab());
  ASSERT_TRUE(import.open()) << import.err();
  const std::string first = tagged_feed(20, "A");
  const std::string second = tagged_feed(20, "B");
  ASSERT_TRUE(import.send(first));
  ASSERT_TRUE(testing::eventually([&] { return count("hl7_messages") == 20; })) << import.err();

  ASSERT_TRUE(go_away());
  ASSERT_TRUE(import.send(second));
  // The feed stays open until the import tries: the last message, which only a pause ends, is
  // then read after the batch before it failed, and is told as not stored all the same.
  ASSERT_TRUE(testing::eventually([&] { return import.said("writing the messages again"); }))
      << import.err();
  const testing::ProgramRun gave_up = import.wait();
  EXPECT_EQ(gave_up.exit_status, 1) << gave_up.err;
  EXPECT_THAT(gave_up.err, HasSubstr("writing the messages again in 1000 ms"));
  EXPECT_THAT(gave_up.err, HasSubstr("the database server did not come back within 2 s"));
  EXPECT_THAT(gave_up.err,
              HasSubstr("stopped at message 21: neither it nor any after it is stored; "
                        "import the file again"));
  EXPECT_THAT(gave_up.out, HasSubstr("Not stored and not kept, the database having failed: 20"));
  EXPECT_THAT(gave_up.out, Not(HasSubstr("Refused messages are kept")));
  EXPECT_EQ(count("hl7_messages"), 20);
  EXPECT_EQ(count("result_index"), 20) << "nothing of the second batch stored";
  EXPECT_EQ(count("hl7_problems"), 0) << "nothing kept as refused: it was not the messages' fault";

  // Once the server is back the whole feed imports: what was stored is skipped.
  ASSERT_TRUE(let_in(true));
  const fs::path file = lab().root().parent_path() / "feed.hl7";
  std::ofstream(file) << first << second;
  const testing::ProgramRun again = testing::run_program(
      testing::zelko_program(),
      {"import", "hl7", "--add-procedures", file.string(), "--install", lab().root().string()},
      zelko_options());
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr("Skipped, already imported:    20"));
  EXPECT_EQ(count("hl7_messages"), 40);
  EXPECT_EQ(count("result_index"), 40);
  EXPECT_EQ(result_lines(report(false, "03/01/24", "03/01/24")).size(), 40u);
}

TEST_F(ServerAwayTooLong, TheListenerAnswersNotStoredAndTakesTheMessageWhenItIsSentAgain) {
  RunningListener listener(lab().root(), {"--add-procedures"});
  ASSERT_TRUE(listener.ready()) << listener.log();
  auto client = listener.connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send(glucose_message("S1")));
  auto ack = client->receive(seconds(60));
  ASSERT_TRUE(ack) << ack.message();
  EXPECT_EQ(ack_field(*ack, "MSA", 1), "AA");

  ASSERT_TRUE(go_away());
  ASSERT_TRUE(client->send(glucose_message("S2")));
  ack = client->receive(seconds(60));
  ASSERT_TRUE(ack) << ack.message() << "\n" << listener.log();
  EXPECT_EQ(ack_field(*ack, "MSA", 1), "AR") << *ack;
  EXPECT_EQ(ack_field(*ack, "MSA", 2), "S2");
  EXPECT_THAT(ack_segment(*ack, "ERR"), HasSubstr("did not come back within 2 s")) << *ack;
  EXPECT_TRUE(listener.log_shows("writing the messages again in 1000 ms")) << listener.log();
  EXPECT_EQ(stored_control_ids(lab().db()).count("S2"), 0u);
  EXPECT_EQ(count("hl7_problems"), 0);

  // The sender sends it again once the server is back, on the same connection.
  ASSERT_TRUE(let_in(true));
  ASSERT_TRUE(client->send(glucose_message("S2")));
  ack = client->receive(seconds(60));
  ASSERT_TRUE(ack) << ack.message() << "\n" << listener.log();
  EXPECT_EQ(ack_field(*ack, "MSA", 1), "AA") << *ack;
  const std::map<std::string, int> once = {{"S1", 1}, {"S2", 1}};
  EXPECT_EQ(stored_control_ids(lab().db()), once);
  const testing::ProgramRun stopped = listener.stop();
  EXPECT_EQ(stopped.exit_status, 0) << stopped.err;
}

}  // namespace
}  // namespace zelko::hl7_testing
