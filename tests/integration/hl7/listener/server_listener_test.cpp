// The database server goes away under a running listener (a restart, a failover): the message
// in hand is answered only once it is stored, the listener connects again, waiting longer each
// time while the server refuses it, and goes on; nothing is stored twice. Registered only where
// the tests have a server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "tests/integration/hl7/lab_view.h"
#include "tests/integration/hl7/listener/listener_fixture.h"
#include "tests/support/test_database.h"
#include "tests/support/test_installation.h"

namespace zelko::hl7_testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class ServerListener : public UtcTest {
 protected:
  void TearDown() override {
    if (!refused_.empty()) (void)let_in(true);
  }

  // Whether the server takes connections to the installation's database; those it has stay.
  Status let_in(bool allowed) {
    if (refused_.empty()) {
      auto s = lab_.db().prepare("SELECT current_database()");
      if (!s) return s.status();
      if (!s->step()) return s->error();
      refused_ = std::string(s->column_text(0));
    }
    return testing::run_on_test_server("ALTER DATABASE " + refused_ + " ALLOW_CONNECTIONS " +
                                       (allowed ? "true" : "false"));
  }

  // Sends the message and waits for its answer: MSA-1, or why there was none.
  static std::string answered(hl7::MllpClient& client, const std::string& id) {
    if (Status s = client.send(glucose_message(id)); !s) return s.message();
    auto ack = client.receive(seconds(60));
    if (!ack) return ack.message();
    EXPECT_EQ(ack_field(*ack, "MSA", 2), id);
    return ack_field(*ack, "MSA", 1);
  }

  std::map<std::string, int> stored_ids() {
    std::map<std::string, int> out;
    auto s = lab_.db().prepare("SELECT control_id FROM hl7_messages");
    EXPECT_TRUE(s) << s.message();
    while (s && s->step()) ++out[std::string(s->column_text(0))];
    return out;
  }

  testing::TestInstallation lab_;
  std::string refused_;  // the database's name, once asked
};

TEST_F(ServerListener, AMessageMetByALostServerIsAnsweredOnceStoredAndTheNextGoOn) {
  RunningListener listener(lab_.root(), {"--add-procedures"});
  ASSERT_TRUE(listener.ready()) << listener.log();
  auto client = listener.connect();
  ASSERT_TRUE(client);
  EXPECT_EQ(answered(*client, "S1"), "AA");

  // A restart that is over at once: the next message finds a new connection.
  ASSERT_TRUE(testing::end_other_connections(lab_.db()));
  EXPECT_EQ(answered(*client, "S2"), "AA") << listener.log();

  // A server that stays away: the message waits, unanswered, until it is stored.
  ASSERT_TRUE(let_in(false));
  ASSERT_TRUE(testing::end_other_connections(lab_.db()));
  ASSERT_TRUE(client->send(glucose_message("S3")));
  ASSERT_TRUE(listener.log_shows("writing the messages again in 1000 ms")) << listener.log();
  EXPECT_FALSE(client->receive(milliseconds(200))) << "answered before it was stored";
  EXPECT_EQ(stored_ids().count("S3"), 0u);
  ASSERT_TRUE(let_in(true));
  auto ack = client->receive(seconds(60));
  ASSERT_TRUE(ack) << ack.message() << "\n" << listener.log();
  EXPECT_EQ(ack_field(*ack, "MSA", 1), "AA") << *ack;
  EXPECT_EQ(ack_field(*ack, "MSA", 2), "S3");

  // A connection opened meanwhile, and the one that waited, go on.
  auto second = listener.connect();
  ASSERT_TRUE(second);
  EXPECT_EQ(answered(*second, "S4"), "AA");
  EXPECT_EQ(answered(*client, "S5"), "AA");
  const std::map<std::string, int> once = {{"S1", 1}, {"S2", 1}, {"S3", 1}, {"S4", 1}, {"S5", 1}};
  EXPECT_EQ(stored_ids(), once);
  const testing::ProgramRun stopped = listener.stop();
  EXPECT_EQ(stopped.exit_status, 0) << stopped.err;
}

}  // namespace
}  // namespace zelko::hl7_testing
