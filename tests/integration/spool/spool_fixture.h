// The spool tests' world: a test installation with a printer site and a FAX site, and small
// scripts standing in for lp and the FAX gateway that record their arguments and a copy of the
// file they were given, one call per file in a calls directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/core/clock.h"
#include "host/services/sites.h"
#include "host/spool/spool_queue.h"
#include "host/spool/spool_runner.h"
#include "platform/spooler.h"
#include "tests/support/lab_fixtures.h"
#include "tests/support/test_installation.h"
#include "tests/support/waiting.h"
#include "tests/unit/spool/report_bytes.h"

namespace zelko::testing {

// One call of a stand-in program: its arguments and the bytes of the file it was handed.
struct RecordedCall {
  std::string program;  // "lp" or "fax"
  std::vector<std::string> args;
  std::string input;
  std::string mode;  // the file's permission bits, in octal
};

class SpoolFixture : public ::testing::Test {
 public:
  explicit SpoolFixture(const TestInstallationOptions& options = {}) : lab_(options) {}

  void SetUp() override {
    bin_ = lab_.root().parent_path() / "bin";
    calls_ = lab_.root().parent_path() / "calls";
    std::filesystem::create_directories(bin_);
    std::filesystem::create_directories(calls_);
    write_stand_in("lp");
    write_stand_in("fax");
    lab_.edit_settings([&](core::Settings& s) {
      s.spool.print_command = {
          (bin_ / "lp").string(), "-d", "{queue}", "-t", "{title}", "--", "{file}"};
      s.spool.fax_command = {(bin_ / "fax").string(), "--to", "{number}", "{pdf}"};
      s.spool.max_attempts = 3;
      s.spool.retry_seconds = 60;
    });
    auto printer = services::add_site({"Lab Printer", "", SITE_TYPE_PRINTER, 0, "lab-laser", ""});
    ASSERT_TRUE(printer) << printer.message();
    printer_ = *printer;
    auto fax = services::add_site({"Ward 3 FAX", "", SITE_TYPE_FAX, 0, "", "+1 (555) 010-0200"});
    ASSERT_TRUE(fax) << fax.message();
    fax_ = *fax;
  }

  // A stand-in that records each call, and fails with a message while a "fail-NAME" file
  // exists next to the calls directory.
  void write_stand_in(const std::string& name) {
    const auto path = bin_ / name;
    std::ofstream(path) << "#!/bin/sh\n"
                        << "calls='" << calls_.string() << "'\n"
                        << "if [ -e \"$calls/../fail-" << name << "\" ]; then\n"
                        << "  echo '" << name << ": starting' >&2\n"
                        << "  cat \"$calls/../fail-" << name << "\" >&2\n"
                        << "  exit 1\n"
                        << "fi\n"
                        << "call=$(mktemp \"$calls/" << name << ".XXXXXX\")\n"
                        << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$call\"; last=$a; done\n"
                        << "cp \"$last\" \"$call.input\"\n"
                        << "stat -c %a \"$last\" > \"$call.mode\"\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  // A print command that hangs with a child of its own, noting in the calls directory its own
  // process id (lp.pid, once the others are there), the child's and its runner's.
  std::string write_hanging_stand_in(const std::string& name) {
    const auto path = bin_ / name;
    std::ofstream(path) << "#!/bin/sh\n"
                        << "cd '" << calls_.string() << "'\n"
                        << "sleep 60 &\n"
                        << "echo $! > child.pid\n"
                        << "awk '{print $4}' /proc/$PPID/stat > runner.pid\n"
                        << "echo $$ > lp.pid.tmp && mv lp.pid.tmp lp.pid\n"
                        << "wait\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }
  pid_t noted_pid(const std::string& file) const {
    std::ifstream in(calls_ / file);
    pid_t pid = 0;
    in >> pid;
    return pid;
  }

  void make_fail(const std::string& name, const std::string& message) {
    std::ofstream(calls_.parent_path() / ("fail-" + name)) << message << "\n";
  }
  void stop_failing(const std::string& name) {
    std::filesystem::remove(calls_.parent_path() / ("fail-" + name));
  }

  std::vector<RecordedCall> calls() const {
    std::vector<RecordedCall> out;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(calls_)) {
      const auto ext = entry.path().extension();
      if (ext != ".input" && ext != ".mode") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      RecordedCall call;
      call.program = file.stem().string();
      std::ifstream in(file);
      for (std::string line; std::getline(in, line);) call.args.push_back(line);
      call.input = TestInstallation::read_file(file.string() + ".input");
      call.mode = TestInstallation::read_file(file.string() + ".mode");
      out.push_back(std::move(call));
    }
    return out;
  }

  // Writes a report file into TEMP and queues it for the site the way the module does.
  std::filesystem::path queue_report(uint32_t site, const std::string& bytes,
                                     const std::string& title = "Abnormal Results Report") {
    const auto path = lab_.installation().temp_dir() / ("R" + std::to_string(++reports_) + ".LST");
    std::ofstream(path, std::ios::binary) << bytes;
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    add_spool_job(site, path.string(), title);
    return path;
  }

  std::vector<spool::SpoolJob> jobs() {
    auto list = spool::list_jobs(lab_.db());
    EXPECT_TRUE(list) << list.message();
    return list ? *list : std::vector<spool::SpoolJob>{};
  }
  spool::SpoolJob job(size_t index) {
    auto all = jobs();
    EXPECT_LT(index, all.size());
    return index < all.size() ? all[index] : spool::SpoolJob{};
  }

  spool::DeliveryTally run_once() {
    spool::SpoolRunner runner(lab_.installation(), "test-runner");
    runner.on_report([this](const std::string& line) { reports_seen_.push_back(line); });
    auto tally = runner.run_due();
    EXPECT_TRUE(tally) << tally.message();
    return tally ? *tally : spool::DeliveryTally{};
  }

  static std::string simple_report(const std::string& body) {
    return ReportBytes()
        .heading({"Test Laboratory",
                  "Abnormal Results Report for Smith, John: 03/01/26 to 03/16/26", "",
                  "---  Patient Name  ---"})
        .line("")
        .line(body)
        .page_end()
        .page_end()
        .str();
  }

  TestInstallation lab_;
  std::filesystem::path bin_, calls_;
  uint32_t printer_ = 0, fax_ = 0;
  int reports_ = 0;
  std::vector<std::string> reports_seen_;
};

}  // namespace zelko::testing
