// What the tests of several programs on one database server share: feeds that can be told apart,
// the `zelko` program's options, an import fed through a pipe, a printer that keeps what it
// prints, and what the database holds, asked while the server may be away.
#pragma once

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "host/core/settings.h"
#include "host/db/database.h"
#include "host/services/sites.h"
#include "host/spool/spool_queue.h"
#include "platform/sites.h"
#include "tests/integration/hl7/lab_view.h"
#include "tests/integration/report/report_fixture.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/test_installation.h"
#include "tests/support/waiting.h"
#include "tests/unit/spool/poppler.h"

namespace zelko::hl7_testing {

// Glucose results, one a patient; the patients, lab numbers and control ids are the tag and a
// number.
inline std::string tagged_feed(int messages, const std::string& tag) {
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

// In UTC, and only on the installation named by --install.
inline testing::ProgramOptions zelko_options(const std::string& input = "") {
  testing::ProgramOptions options;
  options.input = input;
  options.env["TZ"] = "UTC0";
  options.unset_env.push_back("ZELKO_INSTALL");
  return options;
}

// `zelko import hl7 --add-procedures` of a pipe on the installation: what is sent is read as it
// comes, so that a test may act between two batches.
class PipedImport {
 public:
  explicit PipedImport(testing::TestInstallation& lab)
      : pipe_(lab.root().parent_path() / "feed"),
        made_(::mkfifo(pipe_.c_str(), 0600) == 0),
        program_(
            testing::zelko_program(),
            {"import", "hl7", "--add-procedures", pipe_.string(), "--install", lab.root().string()},
            zelko_options()) {}
  ~PipedImport() { end_feed(); }
  PipedImport(const PipedImport&) = delete;
  PipedImport& operator=(const PipedImport&) = delete;

  // Opens the pipe once the import reads it; false when it never does.
  bool open() {
    if (!made_) return false;
    return testing::eventually([&] {
             fd_ = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
             return fd_ >= 0;
           }) &&
           ::fcntl(fd_, F_SETFL, 0) == 0;
  }
  bool send(const std::string& text) {
    return fd_ >= 0 && ::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void end_feed() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string err() const { return program_.err(); }
  bool said(const std::string& text) const { return err().find(text) != std::string::npos; }
  // Ends the feed and waits for the import's end.
  testing::ProgramRun wait() {
    end_feed();
    return program_.wait();
  }

 private:
  std::filesystem::path pipe_;
  bool made_;
  testing::StartedProgram program_;
  int fd_ = -1;
};

// The rows of a table; -1 while the database cannot say, as when its server is away.
inline int64_t rows_in(db::Database& db, const std::string& table) {
  auto s = db.prepare("SELECT count(*) FROM " + table);
  if (!s) return -1;
  return s->step() ? s->column_int(0) : -1;
}

// How many times each MSH-10 is stored.
inline std::map<std::string, int> stored_control_ids(db::Database& db) {
  std::map<std::string, int> out;
  auto s = db.prepare("SELECT control_id FROM hl7_messages");
  EXPECT_TRUE(s) << s.message();
  while (s && s->step()) ++out[std::string(s->column_text(0))];
  return out;
}

// The print command copies each file it is given into the folder "printed" beside the
// installation, which it returns; with the printer site "Lab Printer" when asked.
inline std::filesystem::path copying_printer(testing::TestInstallation& lab, bool add_site) {
  namespace fs = std::filesystem;
  const fs::path printed = lab.root().parent_path() / "printed";
  fs::create_directories(printed);
  const fs::path lp = lab.root().parent_path() / "lp";
  std::ofstream(lp) << "#!/bin/sh\nfor a; do last=$a; done\ncp \"$last\" '" << printed.string()
                    << "/'\n";
  fs::permissions(lp, fs::perms::owner_all);
  lab.edit_settings([&](core::Settings& s) { s.spool.print_command = {lp.string(), "{file}"}; });
  if (add_site) {
    services::SiteFields printer;
    printer.name = "Lab Printer";
    printer.type = SITE_TYPE_PRINTER;
    printer.print_queue = "lab-laser";
    EXPECT_TRUE(services::add_site(printer));
  }
  return printed;
}

// Whether the queue holds one job, done.
inline bool one_job_done(db::Database& db) {
  auto jobs = spool::list_jobs(db);
  return jobs && jobs->size() == 1u && (*jobs)[0].state == spool::JobState::kDone;
}

// The text of the one PDF the copying printer was given; why there is not one.
inline Result<std::string> printed_pdf_text(const std::filesystem::path& printed) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(printed)) {
    files.push_back(entry.path());
  }
  if (files.size() != 1u) return Status::invalid(std::to_string(files.size()) + " files printed");
  const testing::PdfFacts pdf =
      testing::read_pdf(testing::TestInstallation::read_file(files[0].string()));
  if (!pdf.ok) return Status::invalid(pdf.error);
  return pdf.text;
}

// The report of the day the tests' feeds are dated, for the copying printer.
inline testing::Form printer_form() {
  testing::Form form;
  form.start = "03/01/24";
  form.end = "03/01/24";
  form.site = "Lab Printer";
  return form;
}

// A run the server's loss cut short: said (`message`), and nothing dispatched as if it were whole.
inline void expect_cut_short(const testing::Outcome& cut, const std::string& message) {
  EXPECT_THAT(cut.screen, ::testing::HasSubstr(message));
  EXPECT_TRUE(cut.jobs.empty()) << "not dispatched as a whole report";
  EXPECT_TRUE(cut.files.empty());
}

// The one job queued by `queued` delivered by the runner to the copying printer with the text
// `expected` in it; the runner then stopped with SIGTERM, status 0.
inline void expect_delivered_then_stop(const testing::Outcome& queued, db::Database& db,
                                       testing::StartedProgram& runner,
                                       const std::filesystem::path& printed,
                                       const std::string& expected) {
  ASSERT_EQ(queued.jobs.size(), 1u) << queued.screen;
  ASSERT_TRUE(testing::eventually([&] { return one_job_done(db); })) << runner.err();
  const Result<std::string> pdf = printed_pdf_text(printed);
  ASSERT_TRUE(pdf) << pdf.message();
  EXPECT_THAT(*pdf, ::testing::HasSubstr(expected));
  ASSERT_TRUE(runner.signal(SIGTERM));
  const testing::ProgramRun stopped = runner.wait();
  EXPECT_EQ(stopped.exit_status, 0) << stopped.err;
}

}  // namespace zelko::hl7_testing
