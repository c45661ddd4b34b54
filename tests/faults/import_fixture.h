// What the import's fault tests share: the generated feed, the `zelko import hl7` command line,
// and the contents an uninterrupted import of the feed's first messages leaves, on an
// installation of its own, to compare with what a fault left.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/faults/fault_lab.h"
#include "tests/faults/fault_suite.h"
#include "tests/faults/lab_contents.h"
#include "tests/faults/result_feed.h"
#include "tests/support/paths.h"
#include "tests/support/test_installation.h"

namespace zelko::testing {

class ImportFaultTest : public ::testing::Test {
 protected:
  static constexpr size_t kMessages = 2000;

  ImportFaultTest() : feed_(kMessages) {}

  static std::vector<std::string> import_args(const TestInstallation& lab,
                                              const std::filesystem::path& file) {
    return {"import",           "hl7",     "--install",  lab.root().string(),
            "--add-procedures", "--quiet", file.string()};
  }
  static std::filesystem::path journal_file(const TestInstallation& lab) {
    return database_file(lab).string() + "-wal";
  }

  // The feed, whole, in a file beside the installation.
  std::filesystem::path feed_file(const TestInstallation& lab) const {
    const std::filesystem::path file = lab.root().parent_path() / "feed.hl7";
    feed_.write(file);
    return file;
  }

  // The contents an uninterrupted import of the feed's messages given leaves, how long it took
  // and how large it made the database's journal. On an installation of its own: call it while
  // no other is open.
  LabContents imported(const std::vector<size_t>& messages,
                       std::chrono::microseconds* took = nullptr, uintmax_t* journal = nullptr) {
    TestInstallation lab;
    const std::filesystem::path file = lab.root().parent_path() / "feed.hl7";
    feed_.write(file, messages);
    ProgramRun run;
    const auto time = timed(
        [&] { run = run_program(zelko_program(), import_args(lab, file), program_options()); });
    if (took) *took = time;
    if (journal) *journal = std::filesystem::file_size(journal_file(lab));
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return read_lab_contents(database_file(lab));
  }

  // What a fault left must be what an uninterrupted import of the messages it stored leaves: no
  // message half stored. And each message is stored, or kept as a problem, or said to be
  // neither, up to where the import stopped, and none after it: the import writes a file's
  // messages in order.
  void expect_whole_messages(const LabContents& left, FaultCheck& check,
                             const std::vector<std::string>& said_not_kept = {}) {
    std::vector<std::string> stored_ids, kept_ids;
    std::vector<std::string> records;
    for (const std::string& row : left.rows) {
      if (row.rfind("message ", 0) == 0) {
        stored_ids.push_back(row.substr(row.rfind(" | ") + 3));
      } else if (row.rfind("problem ", 0) == 0) {
        kept_ids.push_back(row.substr(8, row.find(" | ") - 8));
        continue;
      }
      records.push_back(row);
    }
    const auto stored = feed_.places(stored_ids);
    std::vector<std::string> read = stored_ids;
    read.insert(read.end(), kept_ids.begin(), kept_ids.end());
    read.insert(read.end(), said_not_kept.begin(), said_not_kept.end());
    const auto reached = feed_.places(read);
    if (!check.expect(stored && reached, "messages that are not the feed's are stored or kept")) {
      return;
    }
    check.expect(std::adjacent_find(reached->begin(), reached->end()) == reached->end(),
                 "a message is stored and kept as a problem");
    check.expect(feed_.first_ones(*reached),
                 "the messages stored or kept are not the file's first ones: a message read "
                 "was lost");
    const RowDifference part = compare_rows(imported(*stored).rows, records);
    check.expect(part.empty(), "with " + std::to_string(stored->size()) +
                                   " messages stored, the records differ from an uninterrupted "
                                   "import of them:\n" +
                                   part.text());
  }

  // Imported again, the lab must hold what the uninterrupted import of the whole feed left.
  void expect_as_whole(const LabContents& whole, const TestInstallation& lab, FaultCheck& check) {
    const RowDifference after =
        compare_rows(whole.rows, read_lab_contents(database_file(lab)).rows);
    check.lost(after.missing.size());
    check.expect(after.empty(),
                 "imported again, it differs from the uninterrupted import:\n" + after.text());
    const ProgramRun problems =
        run_program(zelko_program(), {"import", "problems", "--install", lab.root().string()},
                    program_options());
    check.expect(problems.out == "No refused messages are kept.\n",
                 "imported again, refused messages are still kept: " + problems.out + problems.err);
  }

  FaultRounds faults_;
  ResultFeed feed_;
};

}  // namespace zelko::testing
