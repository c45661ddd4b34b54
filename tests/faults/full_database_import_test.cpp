// `zelko import hl7` on a database that fills up: under a file size limit (anyone can set one),
// on a nearly full data directory (a small file system: root only), and in-process with the
// database seam's injected write errors. The import fails and says so, the database is whole and
// holds whole messages only, and the import run again once there is room ends as the
// uninterrupted one did: nothing lost, nothing twice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "host/db/database.h"
#include "tests/faults/import_fixture.h"
#include "tests/support/small_file_system.h"
#include "tools/hl7/feed.h"
#include "tools/hl7/importer.h"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;

class FullDatabaseImportTest : public ImportFaultTest {
 protected:
  void SetUp() override { whole_ = imported(feed_.all(), nullptr, &journal_); }
  void TearDown() override { db::disarm_faults(); }

  // The checks after an import on a database that filled up, and the import again with room.
  void expect_stopped_whole(const ProgramRun& run, TestInstallation& lab, const fs::path& file,
                            FaultCheck& check, LabContents& left) {
    if (run.exit_status != 0) {
      check.expect(run.exit_status == 1 && !run.err.empty(),
                   "the import did not say it failed: exit status " +
                       std::to_string(run.exit_status) + ": " + run.err);
    }
    expect_database_whole(database_file(lab), check);
    left = read_lab_contents(database_file(lab));
    const ProgramRun again =
        run_program(zelko_program(), import_args(lab, file), program_options());
    check.expect(again.exit_status == 0, "the import with room failed: " + again.err);
    expect_as_whole(whole_, lab, check);
  }

  LabContents whole_;
  uintmax_t journal_ = 0;  // what the whole import writes into the journal
};

TEST_F(FullDatabaseImportTest, AFileSizeLimitStopsTheImportWithWholeMessagesOnly) {
  for (int point = 0; point < fault_points(); ++point) {
    const uint64_t limit = faults_.uniform_int(16 * 1024, journal_ + journal_ / 5);
    FaultCheck check("import under a file size limit of " + std::to_string(limit) + " bytes");
    LabContents left;
    {
      // The test's own connection keeps the database's shared memory, which the limit would
      // not let a program make; the journal starts empty.
      TestInstallation lab;
      ASSERT_TRUE(lab.db().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
      const fs::path file = feed_file(lab);
      ProgramOptions limited = program_options();
      limited.file_size_limit = limit;
      const ProgramRun run = run_program(zelko_program(), import_args(lab, file), limited);
      expect_stopped_whole(run, lab, file, check, left);
    }
    expect_whole_messages(left, check);
    faults_.record(check);
  }
}

TEST_F(FullDatabaseImportTest, ANearlyFullDataDirectoryStopsTheImportWithWholeMessagesOnly) {
  for (int point = 0; point < fault_points(); ++point) {
    const uint64_t room = faults_.uniform_int(0, journal_ + journal_ / 5);
    FaultCheck check("import into a data directory with " + std::to_string(room) + " bytes free");
    LabContents left;
    {
      TestInstallation lab;
      ASSERT_TRUE(lab.db().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
      const fs::path file = feed_file(lab);
      const fs::path data = lab.root() / core::kDataDir;
      SmallFileSystem small(data, std::to_string(journal_ * 2 + 4 * 1024 * 1024),
                            SmallFileSystem::Contents::kKept);
      if (!small.mounted()) GTEST_SKIP() << small.skip_reason();
      lab.reopen();
      small.fill_leaving(room);
      const ProgramRun run =
          run_program(zelko_program(), import_args(lab, file), program_options());
      fs::remove(small.filler());
      expect_stopped_whole(run, lab, file, check, left);
    }
    expect_whole_messages(left, check);
    faults_.record(check);
  }
}

// In-process, as `zelko import hl7` imports a file, with the writes it makes failing: from a
// random one on, as on a full disk, or that one alone, as a database that fails once. A message
// whose write failed is not stored, and is kept as a problem or said not to be; stored when it
// is imported again, it leaves the problem queue.
TEST_F(FullDatabaseImportTest, AWriteErrorLeavesWholeMessagesOnly) {
  struct Run {
    Status status;
    size_t refused = 0;
    std::vector<std::string> not_kept;  // refused, and said not to be kept
  };
  const auto import_in_process = [&](const fs::path& file) {
    hl7::ImportOptions options;
    options.add_procedures = true;
    hl7::Importer importer(options);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << file;
    Run run;
    run.status = hl7::import_feed(
        fd, importer, [&](const hl7::RawMessage&, const hl7::MessageOutcome& outcome) {
          if (outcome.outcome == hl7::Outcome::kRefused && outcome.problem_id == 0) {
            run.not_kept.push_back(outcome.control_id);
          }
        });
    ::close(fd);
    run.refused = importer.counts().refused;
    return run;
  };
  uint64_t writes = 0;
  {
    TestInstallation lab;
    db::arm_fault({.step = db::FaultPlan::Step::kWrite, .error = "", .sticky = true});
    EXPECT_TRUE(import_in_process(feed_file(lab)).status);
    writes = db::faults_fired();
    db::disarm_faults();
  }
  ASSERT_GT(writes, feed_.size());

  for (int point = 0; point < fault_points(); ++point) {
    const bool sticky = point % 2 == 0;
    const uint64_t nth = faults_.uniform_int(1, writes);
    FaultCheck check((sticky ? "import with every write failing from write "
                             : "import with one write failing: write ") +
                     std::to_string(nth) + " of " + std::to_string(writes));
    LabContents left;
    std::vector<std::string> not_kept;
    {
      TestInstallation lab;
      const fs::path file = feed_file(lab);
      db::arm_fault({.step = db::FaultPlan::Step::kWrite,
                     .nth = nth,
                     .error = "database or disk is full",
                     .sticky = sticky});
      const Run run = import_in_process(file);
      db::disarm_faults();
      not_kept = run.not_kept;
      ProgramRun said;
      said.exit_status = run.status && run.refused == 0 ? 0 : 1;
      said.err = run.status ? std::to_string(run.refused) + " refused" : run.status.message();
      check.expect(said.exit_status == 1, "the import did not fail");
      expect_stopped_whole(said, lab, file, check, left);
    }
    expect_whole_messages(left, check, not_kept);
    faults_.record(check);
  }
}

}  // namespace
}  // namespace zelko::testing
