// A failover to a streaming standby, on servers of the test's own: the installation names both
// in its URL and asks for the one that takes writes, as the README sets it up, and the primary
// commits only once the standby has the commit. The primary crashes in the middle of an import,
// of a message a listener has in hand and of a report run, and the standby is promoted: nothing
// committed or acknowledged before is lost, nothing is half stored or stored twice, the report
// run is not handed on as a whole report, and the import, the listener, the station's next
// report and a spool runner go on against the new primary without being started again.
// Registered only where the tests have a server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "host/db/database.h"
#include "tests/integration/hl7/import_report.h"
#include "tests/integration/hl7/listener/listener_fixture.h"
#include "tests/integration/hl7/server_programs.h"
#include "tests/support/private_server.h"
#include "tests/support/program_run.h"

namespace zelko::hl7_testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using ::testing::HasSubstr;

// Both started before the installation is made on them.
struct PrimaryAndStandby {
  testing::PrivateServer primary;
  testing::PrivateServer standby{testing::PrivateServer::StandbyOf{primary}};
};

class ServerFailover : public PrimaryAndStandby, public ImportReportTest {
 protected:
  ServerFailover() : ImportReportTest(on(primary, standby)) {}

  static testing::TestInstallationOptions on(const testing::PrivateServer& first,
                                             const testing::PrivateServer& second) {
    testing::TestInstallationOptions options;
    options.database = core::DatabaseSettings{};
    options.database->url = "postgresql:///postgres?host=" + first.socket_directory().string() +
                            "," + second.socket_directory().string() +
                            "&port=5432&user=zelko&target_session_attrs=read-write";
    return options;
  }

  void TearDown() override { db::disarm_faults(); }

  int64_t count(const std::string& table) { return rows_in(lab().db(), table); }

  bool on_a_standby() {
    auto s = lab().db().prepare("SELECT pg_is_in_recovery()");
    return s && s->step() && s->column_int(0) != 0;
  }

  std::string servers_log() { return primary.log() + standby.log(); }
};

TEST_F(ServerFailover, WhatWasCommittedStaysAndEveryProgramGoesOnOnTheNewPrimary) {
  ASSERT_FALSE(on_a_standby());
  const fs::path printed = copying_printer(lab(), true);
  lab().edit_settings([](core::Settings& s) { s.spool.poll_seconds = 1; });
  testing::StartedProgram runner(testing::zelko_program(),
                                 {"spool", "run", "--install", lab().root().string()},
                                 zelko_options());
  RunningListener listener(lab().root(), {"--add-procedures"});
  ASSERT_TRUE(listener.ready()) << listener.log();
  auto client = listener.connect();
  ASSERT_TRUE(client);

  // The import reads a pipe, so that the primary fails between two of its batches.
  PipedImport import(lab());
  ASSERT_TRUE(import.open()) << import.err();
  ASSERT_TRUE(import.send(tagged_feed(40, "A")));
  ASSERT_TRUE(client->send(glucose_message("L1")));
  auto first_ack = client->receive(seconds(60));
  ASSERT_TRUE(first_ack) << first_ack.message() << "\n" << listener.log();
  EXPECT_EQ(ack_field(*first_ack, "MSA", 1), "AA");
  ASSERT_TRUE(testing::eventually([&] { return count("hl7_messages") == 41; })) << import.err();

  // The primary fails while a report reads: the import's next batch and the listener's next
  // message meet it, and wait, refused by the standby, until it is promoted.
  db::arm_fault({.nth = 2, .sql_contains = "FROM result_index ", .error = "", .action = [&] {
                   EXPECT_TRUE(primary.crash()) << servers_log();
                   EXPECT_TRUE(import.send(tagged_feed(40, "B")));
                   EXPECT_TRUE(client->send(glucose_message("L2")));
                   EXPECT_TRUE(testing::eventually([&] {
                     return import.said("writing the messages again in 1000 ms");
                   })) << import.err();
                   EXPECT_THAT(import.err(), HasSubstr("session is read-only")) << "the standby";
                   EXPECT_TRUE(listener.log_shows("writing the messages again in 1000 ms"))
                       << listener.log();
                   EXPECT_FALSE(client->receive(std::chrono::milliseconds(100)))
                       << "answered before it was stored";
                   EXPECT_TRUE(standby.promote()) << servers_log();
                 }});
  const testing::Form form = printer_form();
  expect_cut_short(Run(form), Message(6));
  EXPECT_EQ(db::faults_fired(), 1u);
  db::disarm_faults();

  // The listener answers the message once it is stored on the new primary.
  auto second_ack = client->receive(seconds(60));
  ASSERT_TRUE(second_ack) << second_ack.message() << "\n" << listener.log();
  EXPECT_EQ(ack_field(*second_ack, "MSA", 1), "AA") << *second_ack;
  EXPECT_EQ(ack_field(*second_ack, "MSA", 2), "L2");
  const testing::ProgramRun imported = import.wait();
  EXPECT_EQ(imported.exit_status, 0) << imported.err;
  EXPECT_FALSE(on_a_standby());
  EXPECT_EQ(count("hl7_messages"), 82) << "what was committed on the primary is there";
  EXPECT_EQ(count("result_index"), 82) << "each message stored once, whole";
  EXPECT_EQ(count("hl7_problems"), 0) << "no message was kept as refused";
  const std::map<std::string, int> ids = stored_control_ids(lab().db());
  for (const std::string id : {"A1", "A40", "B1", "B40", "L1", "L2"}) {
    EXPECT_EQ(ids.count(id) ? ids.at(id) : 0, 1) << id;
  }

  // The station's next runs are whole, and the runner delivers the one queued.
  EXPECT_EQ(result_lines(report(false, "03/01/24", "03/01/24")).size(), 82u);
  expect_delivered_then_stop(Run(form), lab().db(), runner, printed, "DoeB40");
  const testing::ProgramRun listened = listener.stop();
  EXPECT_EQ(listened.exit_status, 0) << listened.err;
}

}  // namespace
}  // namespace zelko::hl7_testing
