// Two machines on one database server: two installation directories, each with its own station
// number and TEMP, sharing nothing but the database. A report queued on one is delivered by a
// spool runner of the other, which never sees the first one's TEMP; one imports while the
// other runs reports, and each runs reports while both import. Registered only where the tests
// have a server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "host/core/settings.h"
#include "host/db/installation.h"
#include "host/services/sites.h"
#include "host/spool/spool_queue.h"
#include "tests/integration/hl7/import_report.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/unit/spool/poppler.h"

namespace zelko::hl7_testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class ServerTwoMachines : public ImportReportTest {
 protected:
  void SetUp() override {
    ImportReportTest::SetUp();
    // The print command copies what it is given beside the test.
    printed_ = lab().root().parent_path() / "printed";
    fs::create_directories(printed_);
    const fs::path lp = lab().root().parent_path() / "lp";
    std::ofstream(lp) << "#!/bin/sh\nfor a; do last=$a; done\ncp \"$last\" '" << printed_.string()
                      << "/'\n";
    fs::permissions(lp, fs::perms::owner_all);
    lab().edit_settings([&](core::Settings& s) {
      s.spool.print_command = {lp.string(), "{file}"};
    });
    // The second machine: the same settings and database, a directory, TEMP and station of its
    // own.
    other_ = lab().root().parent_path() / "machine-b";
    const testing::ProgramRun copied =
        testing::run_program("/bin/cp", {"-a", lab().root().string(), other_.string()});
    ASSERT_EQ(copied.exit_status, 0) << copied.err;
    for (const auto& entry : fs::directory_iterator(other_ / "DATA" / "TEMP")) fs::remove(entry);
  }

  testing::ProgramRun on_other(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.end(), {"--install", other_.string()});
    testing::ProgramOptions options;
    options.input = input;
    options.env["TZ"] = "UTC0";
    options.unset_env.push_back("ZELKO_INSTALL");
    return testing::run_program(testing::zelko_program(), args, options);
  }

  // `zelko import hl7` of the feed, on the machine's directory.
  static testing::StartedProgram importing(const fs::path& machine, const std::string& feed) {
    testing::ProgramOptions options;
    options.input = feed;
    options.env["TZ"] = "UTC0";
    options.unset_env.push_back("ZELKO_INSTALL");
    return testing::StartedProgram(
        testing::zelko_program(),
        {"import", "hl7", "--add-procedures", "-", "--install", machine.string()}, options);
  }

  // The messages' patients, lab numbers and control ids are the tag and a number.
  static std::string feed(int messages, const std::string& tag = "T") {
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

  fs::path printed_;
  fs::path other_;
};

TEST_F(ServerTwoMachines, AReportQueuedOnOneIsDeliveredByARunnerOfTheOther) {
  ASSERT_EQ(import_text(feed(3), true).counts.imported, 3u);
  services::SiteFields printer;
  printer.name = "Lab Printer";
  printer.type = SITE_TYPE_PRINTER;
  printer.print_queue = "lab-laser";
  ASSERT_TRUE(services::add_site(printer));
  testing::Form form;
  form.start = "03/01/24";
  form.end = "03/01/24";
  form.site = "Lab Printer";
  const testing::Outcome queued = Run(form);
  ASSERT_EQ(queued.jobs.size(), 1u) << queued.screen;
  // Only this machine ever had the report file.
  for (const auto& entry : fs::directory_iterator(lab().installation().temp_dir())) {
    fs::remove(entry);
  }

  const testing::ProgramRun run = on_other({"spool", "run", "--once"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("job 1 done: printed on queue lab-laser"));
  auto jobs = spool::list_jobs(lab().db());
  ASSERT_TRUE(jobs && jobs->size() == 1u);
  EXPECT_EQ((*jobs)[0].state, spool::JobState::kDone);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(printed_)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  const testing::PdfFacts printed =
      testing::read_pdf(testing::TestInstallation::read_file(files[0].string()));
  ASSERT_TRUE(printed.ok) << printed.error;
  EXPECT_THAT(printed.text, HasSubstr("9.8"));
}

TEST_F(ServerTwoMachines, OneImportsWhileTheOtherRunsReports) {
  // The other machine imports a feed while this one runs the report again and again: each run
  // is whole, and ends with what was committed before it began at the latest.
  testing::StartedProgram import = importing(other_, feed(300));
  size_t last = 0;
  for (int run = 0; run < 5; ++run) {
    // Empty while nothing is stored yet: no report is made.
    const size_t lines = result_lines(report(false, "03/01/24", "03/01/24")).size();
    EXPECT_GE(lines, last) << "nothing committed goes missing";
    last = lines;
  }
  const testing::ProgramRun imported = import.wait();
  EXPECT_EQ(imported.exit_status, 0) << imported.err;
  EXPECT_EQ(result_lines(report(false, "03/01/24", "03/01/24")).size(), 300u);
}

TEST_F(ServerTwoMachines, EachRunsReportsAtOnceWhileTheOtherImports) {
  // Both import a feed of their own, in several commits, and a station of each runs the report
  // again and again until both are done: every run is whole (each patient with its one result,
  // from one moment of the database), none shows less than the one before it on that machine,
  // and the last run of each shows all of both feeds.
  constexpr size_t kEach = 600;
  for (const fs::path& machine : {lab().root(), other_}) {
    fs::copy_file(testing::built_module(), machine / "LAB" / "ABNORM" / "ZELKO.so",
                  fs::copy_options::overwrite_existing);
  }
  std::atomic<bool> imported{false};
  auto reports = [&](const fs::path& machine, std::vector<std::string>& said) {
    bool last = false;
    while (!last) {
      last = imported.load();
      testing::ProgramOptions options;
      options.env["TZ"] = "UTC0";
      options.unset_env.push_back("ZELKO_INSTALL");
      const testing::ProgramRun report =
          testing::run_program(testing::zelko_program(),
                               {"report", "--install", machine.string(), "--kind", "abnormal",
                                "--from", "03/01/2024", "--to", "03/01/2024", "--site", "Screen"},
                               options);
      // Nothing found while nothing of either feed is stored yet.
      if (report.exit_status != 0 && report.exit_status != 4) {
        ADD_FAILURE() << machine << ": " << report.exit_status << " " << report.err;
        return;
      }
      said.push_back(report.out);
    }
  };
  std::vector<std::string> said_a, said_b;
  {
    testing::StartedProgram import_a = importing(lab().root(), feed(kEach, "A"));
    testing::StartedProgram import_b = importing(other_, feed(kEach, "B"));
    std::thread station_a(reports, lab().root(), std::ref(said_a));
    std::thread station_b(reports, other_, std::ref(said_b));
    const testing::ProgramRun a = import_a.wait();
    const testing::ProgramRun b = import_b.wait();
    imported = true;
    station_a.join();
    station_b.join();
    EXPECT_EQ(a.exit_status, 0) << a.err;
    EXPECT_EQ(b.exit_status, 0) << b.err;
  }
  for (const std::vector<std::string>* said : {&said_a, &said_b}) {
    ASSERT_GE(said->size(), 2u);
    size_t last = 0;
    for (const std::string& report : *said) {
      const size_t results = result_lines(report).size();
      EXPECT_EQ(patient_lines(report).size(), results);
      EXPECT_GE(results, last) << "nothing committed goes missing";
      last = results;
    }
    EXPECT_EQ(last, 2 * kEach);
  }
}

}  // namespace
}  // namespace zelko::hl7_testing
