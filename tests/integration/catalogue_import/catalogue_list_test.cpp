// `zelko catalogue list` as a person checks a catalogue: each procedure with its attributes,
// its ranges as the report prints them, panel members, the coded answers, and which
// procedures still follow the feed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/services/catalogue.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/test_installation.h"

namespace zelko::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks the text, exit status and error output of `zelko catalogue list`, run as a program of its
// own against the test installation of each test. The catalogue is filled in two ways: a lab file
// imported through the program, and a batch added from the test process for values the test wants
// to choose itself. Both must be in place before the listing runs, as it prints the catalogue as
// it then stands. Most comparisons take the whole output, so column widths count too.
class CatalogueList : public ::testing::Test {
 protected:
  // The option goes in after the two command words, so args needs at least two entries: "catalogue
  // list GLU" runs as "catalogue list --install ROOT GLU".
  ProgramRun zelko(std::vector<std::string> args) {
    args.insert(args.begin() + 2, {"--install", lab_.root().string()});
    ProgramOptions options;
    options.unset_env.push_back("ZELKO_INSTALL");
    return run_program(zelko_program(), args, options);
  }

  void import_lab_catalogue() {
    const ProgramRun run =
        zelko({"catalogue", "import",
               std::string(ZELKO_SOURCE_DIR) + "/tests/integration/catalogue_import/"
                                               "lab_catalogue.toml"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
  }

  TestInstallation lab_;
};

TEST_F(CatalogueList, ProceduresWithTheirRangesAsPrinted) {
  import_lab_catalogue();
  services::CatalogueBatch batch;
  services::ProcedureDef feed;
  feed.number = 300;
  feed.code = "FERR";
  feed.name = "Ferritin";
  // The catalogue holds the micro sign as the one byte E6; the listing is expected to print it as
  // UTF-8, C2 B5, and to pad it as one character.
  feed.units = "\xE6g/L";
  feed.decimals = 2;
  feed.factor = 0.5;
  feed.from_feed = true;
  batch.procedures.push_back(feed);
  services::RangeDef r;
  r.proc_number = 300;
  r.range_class = 7;
  r.range_subclass = 3;
  // One day, one hour, one minute and one second: no whole unit fits, so it prints as "90061 s",
  // while 28 * 86400 prints as "4w".
  r.age_from = 90061;
  r.age_to = 28 * 86400;
  // Limits are held as stored values and printed times the factor: 60 * 0.5 gives 30.00 and 1000 *
  // 0.5 gives 500.00, with the two decimals set above.
  r.low = 60;
  r.high = 1000;
  batch.ranges.push_back(r);
  // Limits beyond what the report prints are none.
  services::RangeDef beyond;
  beyond.proc_number = 300;
  beyond.low = -1e7;
  beyond.high = 800;
  batch.ranges.push_back(beyond);
  // The low limit is still -1e7 from the range before, so this one has no limit on either side.
  beyond.high = 1e7;
  batch.ranges.push_back(beyond);
  ASSERT_TRUE(services::add_to_catalogue(batch));

  // "hgb" must find HGB whatever its case, and HIV, a text procedure, brings the coded answers
  // after the table.
  const ProgramRun run = zelko({"catalogue", "list", "GLU", "hgb", "HIV", "LYTES", "FERR"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "Number  Code   Name                Type     Units   Decimals  Factor  Flags         "
      "Reference ranges as printed\n"
      "   101  GLU    Glucose             numeric  mmol/L         1  1                     "
      "under 18y: 3.3 - 5.6\n"
      "                                                                                    "
      "18y and over: 3.9 - 6.1\n"
      "   103  HGB    Hemoglobin          numeric  g/dL           1  0.1                   "
      "male: 13.5 - 17.5\n"
      "                                                                                    "
      "female: 12.0 - 15.5\n"
      "   106  HIV    HIV 1/2 antibodies  text                    0  1       confidential  "
      "Negative\n"
      "   108  LYTES  Electrolytes        panel                   0  1                     "
      "members NA, HGB\n"
      "   300  FERR   Ferritin            numeric  \xC2\xB5g/L           2  0.5     feed          "
      "class 7, subclass 3, 90061 s-4w: 30.00 - 500.00\n"
      "                                                                                    "
      "<= 400.00\n"
      "                                                                                    "
      "no limits\n"
      "\n"
      "feed: made by an HL7 import; --add-procedures still changes it until a person sets it\n"
      "\n"
      "Coded answers, the values of text procedures:\n"
      "Number  Code  Text\n"
      "     1  NEG   Negative\n"
      "     2  POS   Positive\n"
      "     3  ECO   Escherichia coli > 10^5 CFU/mL\n");
}

TEST_F(CatalogueList, UnknownCodesAndAnEmptyCatalogue) {
  // This must run before the import. An empty catalogue is no error: status 0, with the hint on
  // standard output.
  ProgramRun run = zelko({"catalogue", "list"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "The catalogue has no procedures: zelko catalogue import FILE adds them.\n");

  import_lab_catalogue();
  // GLU exists, yet one unknown code fails the whole command and not even GLU's row is printed.
  run = zelko({"catalogue", "list", "GLU", "GLUX"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "zelko catalogue list: no procedure has the code \"GLUX\" (zelko catalogue list shows "
            "them all)\n");

  // Without a text procedure among them, no answers.
  run = zelko({"catalogue", "list", "NA"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, Not(HasSubstr("Coded answers")));
  EXPECT_THAT(run.out, HasSubstr("   102  NA    Sodium  numeric  mmol/L         0  1              "
                                 "135 - 145\n"));
}

}  // namespace
}  // namespace zelko::testing
