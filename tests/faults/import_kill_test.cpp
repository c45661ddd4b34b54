// `zelko import hl7` killed (SIGKILL) at random moments of a file's import. After each kill the
// database is whole, what it holds is exactly what the uninterrupted import of the messages it
// remembers leaves (no message half stored, no order without its results), and importing the
// file again ends as the uninterrupted import of the whole file did: nothing lost, nothing twice.
//
// The results listener is a second way in: listener_kill_test.cpp sends the same feed over MLLP
// to a listener killed at random moments.
#include <gtest/gtest.h>

#include <optional>

#include "tests/faults/import_fixture.h"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;

using ImportKillTest = ImportFaultTest;

TEST_F(ImportKillTest, AKilledImportKeepsWholeMessagesAndImportsTheRestOnce) {
  std::chrono::microseconds took{};
  const LabContents whole = imported(feed_.all(), &took);
  ASSERT_EQ(whole.rows_of("message ").size(), feed_.result_messages());

  for (int point = 0; point < fault_points(); ++point) {
    const auto delay = faults_.moment(took);
    FaultCheck check("import killed after " + std::to_string(delay.count()) + " us");
    LabContents left;
    bool injected = false;
    {
      TestInstallation lab;
      const fs::path file = feed_file(lab);
      const ProgramRun run =
          kill_after(zelko_program(), import_args(lab, file), delay, injected, program_options());
      if (!injected) check.expect(run.exit_status == 0, "the import failed: " + run.err);
      expect_database_whole(database_file(lab), check);
      left = read_lab_contents(database_file(lab));

      const ProgramRun again =
          run_program(zelko_program(), import_args(lab, file), program_options());
      check.expect(again.exit_status == 0, "the import again failed: " + again.err);
      const std::string skipped =
          "Skipped, already imported:    " + std::to_string(left.rows_of("message ").size()) + "\n";
      check.expect(again.out.find(skipped) != std::string::npos,
                   "the import again does not skip what was stored: " + again.out);
      expect_as_whole(whole, lab, check);
    }
    expect_whole_messages(left, check);
    faults_.record(check, injected);
  }
}

}  // namespace
}  // namespace zelko::testing
