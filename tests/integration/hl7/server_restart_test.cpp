// The database server really restarted (stopped, left down for a while, started again) under an
// import, a report run and a spool runner, on a server of the test's own: the import's batch
// that met it is written once the server is back and the import finishes its file, the report
// run it cut short is not handed on as a whole report, and the next run, and the runner that
// delivers it, go on. Nothing is lost or stored twice. Registered only where the tests have a
// server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "host/db/database.h"
#include "tests/integration/hl7/import_report.h"
#include "tests/integration/hl7/server_programs.h"
#include "tests/support/private_server.h"
#include "tests/support/program_run.h"

namespace zelko::hl7_testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Started before the installation is made on it.
struct OwnServer {
  testing::PrivateServer server;
};

class ServerRestart : public OwnServer, public ImportReportTest {
 protected:
  ServerRestart() : ImportReportTest(on(server)) {}

  static testing::TestInstallationOptions on(const testing::PrivateServer& s) {
    testing::TestInstallationOptions options;
    options.database = s.settings();
    return options;
  }

  void TearDown() override { db::disarm_faults(); }

  int64_t count(const std::string& table) { return rows_in(lab().db(), table); }
};

TEST_F(ServerRestart, TheImportTheReportAndTheRunnerGoOnOnceTheServerIsBack) {
  // A runner waiting for jobs throughout.
  const fs::path printed = copying_printer(lab(), true);
  lab().edit_settings([](core::Settings& s) { s.spool.poll_seconds = 1; });
  testing::StartedProgram runner(testing::zelko_program(),
                                 {"spool", "run", "--install", lab().root().string()},
                                 zelko_options());

  // The import reads a pipe, so that the server stops between two of its batches, with the
  // second in hand.
  PipedImport import(lab());
  ASSERT_TRUE(import.open()) << import.err();
  ASSERT_TRUE(import.send(tagged_feed(40, "A")));
  ASSERT_TRUE(testing::eventually([&] { return count("hl7_messages") == 40; })) << import.err();

  ASSERT_TRUE(server.halt()) << server.log();
  ASSERT_TRUE(import.send(tagged_feed(40, "B")));
  // Down for a while: the import tries again, waiting longer each time.
  ASSERT_TRUE(testing::eventually([&] {
    return import.said("writing the messages again in 1000 ms");
  })) << import.err();
  ASSERT_TRUE(server.resume()) << server.log();
  const testing::ProgramRun imported = import.wait();
  EXPECT_EQ(imported.exit_status, 0) << imported.err;
  EXPECT_EQ(count("hl7_messages"), 80);
  EXPECT_EQ(count("result_index"), 80) << "each message stored once";
  EXPECT_EQ(count("hl7_problems"), 0) << "no message was kept as refused";

  // A restart in the middle of a report run: its snapshot ends with the session.
  db::arm_fault({.nth = 2, .sql_contains = "FROM result_index ", .error = "", .action = [&] {
                   EXPECT_TRUE(server.halt()) << server.log();
                   EXPECT_TRUE(server.resume()) << server.log();
                 }});
  const testing::Form form = printer_form();
  expect_cut_short(Run(form), Message(6));
  EXPECT_EQ(db::faults_fired(), 1u);
  db::disarm_faults();

  // The next runs are whole, and the runner delivers the one queued.
  EXPECT_EQ(result_lines(report(false, "03/01/24", "03/01/24")).size(), 80u);
  expect_delivered_then_stop(Run(form), lab().db(), runner, printed, "DoeB40");
}

}  // namespace
}  // namespace zelko::hl7_testing
