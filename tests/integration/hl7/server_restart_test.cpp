// The database server really restarted (stopped, left down for a while, started again) under an
// import, a report run and a spool runner, on a server of the test's own: the import's batch
// that met it is written once the server is back and the import finishes its file, the report
// run it cut short is not handed on as a whole report, and the next run, and the runner that
// delivers it, go on. Nothing is lost or stored twice. Registered only where the tests have a
// server.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/db/database.h"
#include "host/services/sites.h"
#include "host/spool/spool_queue.h"
#include "tests/integration/hl7/import_report.h"
#include "tests/support/paths.h"
#include "tests/support/private_server.h"
#include "tests/support/program_run.h"
#include "tests/support/waiting.h"
#include "tests/unit/spool/poppler.h"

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

  static testing::ProgramOptions program_options() {
    testing::ProgramOptions options;
    options.env["TZ"] = "UTC0";
    options.unset_env.push_back("ZELKO_INSTALL");
    return options;
  }

  static std::string feed(int messages, const std::string& tag) {
    std::string text;
    for (int i = 1; i <= messages; ++i) {
      const std::string n = tag + std::to_string(i);
      text += oru_message(n, "20240301120000",
                          {"PID|1||MRN" + n + "^^^HOSP^MR||Doe" + n + "^Ann||19700101|F",
                           "OBR|1||L" + n + "|GLU|||20240301080000",
                           "OBX|1|NM|GLU^Glucose||9.8|mmol/L|3.9-6.1|H|||F"});
    }
    return text;
  }

  int64_t count(const std::string& table) {
    auto s = lab().db().prepare("SELECT count(*) FROM " + table);
    if (!s) return -1;
    return s->step() ? s->column_int(0) : -1;
  }
};

TEST_F(ServerRestart, TheImportTheReportAndTheRunnerGoOnOnceTheServerIsBack) {
  // A runner waiting for jobs throughout; its print command copies what it is given.
  const fs::path printed = lab().root().parent_path() / "printed";
  fs::create_directories(printed);
  const fs::path lp = lab().root().parent_path() / "lp";
  std::ofstream(lp) << "#!/bin/sh\nfor a; do last=$a; done\ncp \"$last\" '" << printed.string()
                    << "/'\n";
  fs::permissions(lp, fs::perms::owner_all);
  lab().edit_settings([&](core::Settings& s) {
    s.spool.print_command = {lp.string(), "{file}"};
    s.spool.poll_seconds = 1;
  });
  services::SiteFields printer;
  printer.name = "Lab Printer";
  printer.type = SITE_TYPE_PRINTER;
  printer.print_queue = "lab-laser";
  ASSERT_TRUE(services::add_site(printer));
  testing::StartedProgram runner(testing::zelko_program(),
                                 {"spool", "run", "--install", lab().root().string()},
                                 program_options());

  // The import reads a pipe, so that the server stops between two of its batches, with the
  // second in hand.
  const fs::path pipe = lab().root().parent_path() / "feed";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  testing::StartedProgram import(
      testing::zelko_program(),
      {"import", "hl7", "--add-procedures", pipe.string(), "--install", lab().root().string()},
      program_options());
  int fd = -1;
  ASSERT_TRUE(testing::eventually([&] {
    fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0;
  })) << import.err();
  ASSERT_EQ(::fcntl(fd, F_SETFL, 0), 0);
  auto send = [&](const std::string& text) {
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  };
  ASSERT_TRUE(send(feed(40, "A")));
  ASSERT_TRUE(testing::eventually([&] { return count("hl7_messages") == 40; })) << import.err();

  ASSERT_TRUE(server.halt()) << server.log();
  ASSERT_TRUE(send(feed(40, "B")));
  // Down for a while: the import tries again, waiting longer each time.
  ASSERT_TRUE(testing::eventually([&] {
    return import.err().find("writing the messages again in 1000 ms") != std::string::npos;
  })) << import.err();
  ASSERT_TRUE(server.resume()) << server.log();
  ::close(fd);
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
  testing::Form form;
  form.start = "03/01/24";
  form.end = "03/01/24";
  form.site = "Lab Printer";
  const testing::Outcome cut = Run(form);
  EXPECT_EQ(db::faults_fired(), 1u);
  EXPECT_THAT(cut.screen, HasSubstr(Message(6)));
  EXPECT_TRUE(cut.jobs.empty()) << "not dispatched as a whole report";
  EXPECT_TRUE(cut.files.empty());
  db::disarm_faults();

  // The next runs are whole, and the runner delivers the one queued.
  EXPECT_EQ(result_lines(report(false, "03/01/24", "03/01/24")).size(), 80u);
  const testing::Outcome queued = Run(form);
  ASSERT_EQ(queued.jobs.size(), 1u) << queued.screen;
  ASSERT_TRUE(testing::eventually([&] {
    auto jobs = spool::list_jobs(lab().db());
    return jobs && jobs->size() == 1u && (*jobs)[0].state == spool::JobState::kDone;
  })) << runner.err();
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(printed)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  const testing::PdfFacts pdf =
      testing::read_pdf(testing::TestInstallation::read_file(files[0].string()));
  ASSERT_TRUE(pdf.ok) << pdf.error;
  EXPECT_THAT(pdf.text, HasSubstr("DoeB40"));
  ASSERT_TRUE(runner.signal(SIGTERM));
  const testing::ProgramRun stopped = runner.wait();
  EXPECT_EQ(stopped.exit_status, 0) << stopped.err;
}

}  // namespace
}  // namespace zelko::hl7_testing
