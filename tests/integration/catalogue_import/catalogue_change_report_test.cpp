// A station keeps running while the catalogue changes under it: the next report prints the
// result with the decimals, name, units and range set since, whether `zelko catalogue import
// --update` ran in another process or the import ran in this one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/integration/report/report_fixture.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tools/catalogue/catalogue_file.h"
#include "tools/catalogue/catalogue_import.h"

namespace zelko::testing {
namespace {

class CatalogueChangeReport : public ReportTest {
 protected:
  void SetUp() override {
    services::CatalogueBatch batch;
    services::ProcedureDef k;
    k.number = 101;
    k.code = "K";
    k.name = "Potassium";
    k.units = "mmol/L";
    k.decimals = 1;
    batch.procedures.push_back(k);
    batch.ranges.push_back(Range(101, 3.5, 5.1));
    Catalogue(batch);
    Doctor("SMITH", "SMITH", "JANE");
    lab().set_info("AbFlagText", "-ABCDEFGHIJKLMNOPQRSTU");
    AddCase({.number = 1, .id = "P0001", .last = "ADAMS", .first = "JOHN", .doctor = "SMITH"},
            {.patient = 1, .result = 11, .doctor = "SMITH", .lab_number = "L-1"},
            {.number = 11, .date = fixed_day() + 60, .entries = {{101, 6.2f, 0x0081}}});
  }

  // The result line of the report run now; its file is removed afterwards.
  std::string ResultLine() {
    const Outcome out = Run({.code = "SMITH"});
    for (const fs::path& f : out.files) fs::remove(f);
    // The only line that begins with blanks.
    const size_t at = out.report.find("\n    ");
    if (at == std::string::npos) return "(no result line) " + out.report;
    return out.report.substr(at + 1, out.report.find('\n', at + 1) - at - 1);
  }
};

TEST_F(CatalogueChangeReport, TheNextReportPrintsTheChangedCatalogue) {
  EXPECT_EQ(ResultLine(), "    " + Padded("Potassium", 30) + "  " + Padded("mmol/L", 10) +
                              "     6.2 U   (   3.5 -    5.1)");

  // Another process changes the decimals while this station stays as it is.
  const fs::path file = lab().root() / "k.toml";
  std::ofstream(file) << "[[procedure]]\ncode = \"K\"\nname = \"Potassium\"\ntype = \"numeric\"\n"
                         "units = \"mmol/L\"\ndecimals = 2\n[[procedure.range]]\nlow = 3.5\n"
                         "high = 5.1\n";
  ProgramOptions options;
  options.unset_env.push_back("ZELKO_INSTALL");
  const ProgramRun run = run_program(
      zelko_program(),
      {"catalogue", "import", "--update", "--install", lab().root().string(), file.string()},
      options);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(ResultLine(), "    " + Padded("Potassium", 30) + "  " + Padded("mmol/L", 10) +
                              "    6.20 U   (  3.50 -   5.10)");

  // And the import in this process: name, units and range.
  auto changed = catalogue::parse_catalogue_toml(
      "[[procedure]]\ncode = \"K\"\nname = \"Potassium, serum\"\ntype = \"numeric\"\n"
      "units = \"mEq/L\"\ndecimals = 2\n[[procedure.range]]\nlow = 3.4\nhigh = 5.3\n",
      "k2.toml");
  ASSERT_TRUE(changed) << changed.message();
  auto summary = catalogue::import_catalogue(*changed, {.update = true});
  ASSERT_TRUE(summary) << summary.message();
  EXPECT_EQ(ResultLine(), "    " + Padded("Potassium, serum", 30) + "  " + Padded("mEq/L", 10) +
                              "    6.20 U   (  3.40 -   5.30)");
}

// The form stays open between reports to a printer: the module's catalogue handle, opened when
// it started, serves the second report with the catalogue changed while the form waited.
TEST_F(CatalogueChangeReport, AFormKeptOpenPrintsTheChangedCatalogue) {
  Site("Lab printer");
  std::vector<std::string> lines;
  auto printed = [&] {
    auto jobs = spool::list_spool_jobs();
    ASSERT_TRUE(jobs) << jobs.message();
    ASSERT_EQ(jobs->size(), lines.size() + 1);
    const std::string report = Visible(TestInstallation::read_file(jobs->back().path));
    const size_t at = report.find("\n    ");
    ASSERT_NE(at, std::string::npos) << report;
    lines.push_back(report.substr(at + 1, report.find('\n', at + 1) - at - 1));
  };
  int waits = 0;
  lab().screen().on_idle([&] {
    ++waits;
    if (waits == 1) {
      field_set_text(report_form, "SMITH", FIELD_CODE);
      field_set_text(report_form, "03/16/26", FIELD_START_DATE);
      field_set_text(report_form, "03/16/26", FIELD_END_DATE);
      field_set_text(report_form, "Lab printer", FIELD_SITE);
      lab().screen().push_key(KEY_F2);
    } else if (waits == 2) {
      printed();
      auto file = catalogue::parse_catalogue_toml(
          "[[procedure]]\ncode = \"K\"\nname = \"Potassium\"\ntype = \"numeric\"\n"
          "units = \"mmol/L\"\ndecimals = 3\n[[procedure.range]]\nlow = 3.5\nhigh = 5.1\n",
          "k.toml");
      ASSERT_TRUE(file) << file.message();
      auto summary = catalogue::import_catalogue(*file, {.update = true});
      ASSERT_TRUE(summary) << summary.message();
      lab().screen().push_key(KEY_F2);
    } else if (waits == 3) {
      printed();
    }
  });
  EXPECT_EQ(lab().run_module(), 0);
  lab().screen().on_idle(nullptr);
  EXPECT_EQ(waits, 3);
  EXPECT_THAT(
      lines, ::testing::ElementsAre("    " + Padded("Potassium", 30) + "  " + Padded("mmol/L", 10) +
                                        "     6.2 U   (   3.5 -    5.1)",
                                    "    " + Padded("Potassium", 30) + "  " + Padded("mmol/L", 10) +
                                        "   6.200 U   ( 3.500 -  5.100)"));
}

}  // namespace
}  // namespace zelko::testing
