// The variant corpus (tests/integration/hl7/corpus): each file imported into a new
// installation with --add-procedures, nothing refused, and the exact result lines the abnormal
// and critical reports print for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/services/catalogue.h"
#include "tests/integration/hl7/import_report.h"

namespace zelko::hl7_testing {
namespace {

// The path starts from the source directory fixed at compile time, so the corpus is read in place
// and the test's working directory plays no part.
std::string corpus_path(const std::string& name) {
  return std::string(ZELKO_SOURCE_DIR) + "/tests/integration/hl7/corpus/" + name;
}

// One corpus file with all that its import and its two reports must give. The expected lines are
// compared whole and in order, so column spacing, flags, bracket style and sequence all count.
struct Variant {
  // Relative to the corpus directory. Its letters and digits also make the test's name.
  std::string file;
  // Written month, day, two-digit year. They have to cover the dates of the file's own results,
  // which is why version_2_3.hl7 asks for 2004 and the simulator's feed for a week of 2020.
  std::string from, to;  // the report's dates
  // An empty list is a check too: that report must print no result line. A critical result is
  // listed under both, as the haemoglobin of 71 flagged P is, because the abnormal report prints
  // it as well.
  std::vector<std::string> abnormal, critical;
  // An entry that leaves this out demands that no observation was noted, since the count is
  // compared for each file.
  size_t noted = 0;  // observations kept with a note
};

// Two layouts appear in these lines. A numeric result has its units first, then value, flag and
// range, with the range's decimals matching the value's; a text result has its value first with
// the units behind it, and its range as sent. Creatinine in the last entry shows both for one
// range: "( 49.00 -  92.00)" beside 40.00, but "(49 - 92        )" beside <15.
const Variant kVariants[] = {
    {"variants/ranges.hl7",
     "03/01/24",
     "03/01/24",
     {"    White Cell Count                x10*9/L       12.4 H   (   4.0 -   11.0)",
      "    Triglyceride                    mmol/L        2.51 H ( <= 2.00 )",
      "    HDL Cholesterol                 mmol/L         1.1 L ( >= 1.5 )",
      "    Potassium                       mmol/L         5.9 H   (   3.5 -    5.1)",
      "    C-reactive protein              mg/L          12.0 H ( <= 5.0 )",
      "    eGFR                            mL/min          45 L ( >= 60 )",
      "    Base excess                     mmol/L        -3.5 L ( >= 0.0 )",
      "    HIV antibody                    Reactive               (Negative       )"},
     {}},
    {"variants/comparators.hl7",
     "03/01/24",
     "03/01/24",
     {"    eGFR (MDRD)                     <15 mL/min             (>=60           )",
      "    Prostate specific antigen       >100 ng/mL             (<4.0           )",
      "    Oxygen saturation               %               85 L   (    94 -    100)",
      "    Oxygen device                   Venturi mask"},
     {}},
    {"variants/text_under_numeric.hl7",
     "03/01/24",
     "03/01/24",
     {"    Glucose                         mmol/L         9.8 H   (   3.9 -    6.1)",
      "    Glucose                         Sample haemolysed, please repeat"},
     {}},
    {"variants/structured_numbers.hl7",
     "03/01/24",
     "03/01/24",
     {"    Antibody titre                  1:128                  (<1:16          )",
      "    Casts per field                 2-5                    (0-2            )",
      "    Glucose, fluid                  >1000 mg/dL            (70-105         )"},
     {}},
    {"variants/repeated_values.hl7",
     "03/01/24",
     "03/01/24",
     {"    Microscopy comment              Gram negative rods seen on film",
      "    Organism                        E. coli, K. pneumoniae"},
     {},
     1},
    {"variants/several_orders_and_notes.hl7",
     "03/01/24",
     "03/01/24",
     {"    Sodium                          mmol/L         128 L   (   135 -    145)",
      "    Haemoglobin                     g/L             71 P   (   120 -    160)"},
     {"    Haemoglobin                     g/L             71 P   (   120 -    160)"}},
    {"variants/units_components.hl7",
     "03/01/24",
     "03/01/24",
     {"    Cholesterol                     mmol/L         7.9 H ( <= 5.0 )",
      "    Bilirubin                       umol/L          45 H ( <= 21 )",
      "    Oxygen flow                     MDC_DIM_X_      15 H   (     1 -     10)"},
     {}},
    {"variants/correction.hl7",
     "03/01/24",
     "03/01/24",
     {"    Potassium                       mmol/L         6.4 P   (   3.5 -    5.1)"},
     {"    Potassium                       mmol/L         6.4 P   (   3.5 -    5.1)"}},
    {"variants/made_final_and_deleted.hl7",
     "03/01/24",
     "03/01/24",
     {"    Calcium                         mmol/L         3.1 H   (   2.2 -    2.6)"},
     {}},
    {"variants/digits_and_flags.hl7",
     "03/01/24",
     "03/01/24",
     {"    Creatine kinase                 123456789 U/L",
      "    Lactate dehydrogenase           U/L            880 A ( <= 250 )",
      "    Amylase                         U/L         1234.50 H ( <= 100.25 )"},
     {},
     2},
    {"variants/version_2_3.hl7",
     "03/01/04",
     "03/01/04",
     {"    Urea                                          21.3 H   (   2.5 -    7.8)",
      "    Appearance                      Haemolysed"},
     {}},
    {"simulated-hospital/messages.hl7",
     "05/01/20",
     "05/08/20",
     {"    Creatinine                      UMOLL        40.00 L   ( 49.00 -  92.00)",
      "    Creatinine                      <15 UMOLL              (49 - 92        )",
      "    Creatinine                      UMOLL        98.00 H   ( 49.00 -  92.00)"},
     {}},
};

// The fixture is already a GoogleTest test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class VariantCorpus : public ImportReportTest, public ::testing::WithParamInterface<Variant> {};

// The import must come first, as both reports read what it stored. A file that could not be read
// ends the test there, because the later comparisons would say nothing about the variant.
TEST_P(VariantCorpus, EachVariantPrintsAsSent) {
  const Variant& v = GetParam();
  const RunResult run = import_files({corpus_path(v.file)}, true);
  ASSERT_TRUE(run.read) << run.read.message();
  // Compared with an empty list instead of testing its size, so that a failure prints the refusals
  // themselves.
  EXPECT_EQ(refusals(run), std::vector<std::string>{});
  EXPECT_EQ(run.counts.noted_observations, v.noted);
  EXPECT_EQ(result_lines(report(false, v.from, v.to)), v.abnormal);
  EXPECT_EQ(result_lines(report(true, v.from, v.to)), v.critical);
}

// GoogleTest needs a distinct name for each parameter and accepts only letters, digits and
// underscores in it, so slashes and dots have to go.
INSTANTIATE_TEST_SUITE_P(Corpus, VariantCorpus, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                           // "variants/version_2_3.hl7" becomes "variantsversion23hl7".
                           // Underscores are dropped too, so two files whose paths differ only in
                           // punctuation would get the same name and clash.
                           std::string name;
                           for (char c : info.param.file) {
                             // The cast matters because isalnum is undefined for a negative char.
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// The simulator's feed as a whole: the attending doctor of PV1-7 heads the results, and the
// catalogue the feed made reads its ranges and comparators as a person would.
TEST_F(ImportReportTest, TheSimulatedHospitalFeedLandsUnderItsAttendingDoctors) {
  const RunResult run = import_files({corpus_path("simulated-hospital/messages.hl7")}, true);
  ASSERT_TRUE(run.read) << run.read.message();
  EXPECT_EQ(refusals(run), std::vector<std::string>{});
  EXPECT_EQ(run.counts.imported, 10u);
  EXPECT_EQ(run.counts.not_results, 1u);  // the ADT^A01
  EXPECT_EQ(run.counts.notes, 0u);
  EXPECT_EQ(titles(report(false, "05/01/20", "05/08/20")),
            (std::vector<std::string>{
                "Abnormal Results Report for Smith, Elizabeth Dr: 05/01/20 to 05/08/20",
                "Abnormal Results Report for Woolfson, Kathleen Dr: 05/01/20 to 05/08/20"}));
  // What the import should have made of each range text. An absent bound is nullopt, not zero: "[
  // < 0.21 ]" gives a high and no low. The decimals do not simply follow the range, as 150 - 450
  // is written without any and still expects 2.
  const struct {
    const char* code;
    std::optional<double> low, high;
    const char* units;
    int decimals;
  } procedures[] = {
      {"tt-0002-17", std::nullopt, 0.21, "x10*9/L", 2},  // [ < 0.21 ]
      {"tt-0001-03", 1.5, std::nullopt, "mmol/L", 2},    // [ > 1.5]
      {"tt-0002-06", 150, 450, "x10*9/L", 2},            // [ 150 - 450 ]
      {"tt-0005-10", 1, 15, "MDC_DIM_X_", 0},            // OBX-2 empty, units cut
  };
  for (const auto& p : procedures) {
    auto found = services::find_procedure_by_code(p.code);
    ASSERT_TRUE(found) << p.code;
    EXPECT_EQ(found->def.type, PROC_TYPE_NUMERIC) << p.code;
    EXPECT_EQ(found->def.units, p.units) << p.code;
    EXPECT_EQ(found->def.decimals, p.decimals) << p.code;
    // Exactly one range must be there before ranges[0] is read, hence the ASSERT.
    ASSERT_EQ(found->ranges.size(), 1u) << p.code;
    // Optionals are compared, so an open end matches only an open end; a low of 0 stored for "[ <
    // 0.21 ]" would fail here.
    EXPECT_EQ(found->ranges[0].low, p.low) << p.code;
    EXPECT_EQ(found->ranges[0].high, p.high) << p.code;
  }
  // "<15" is kept as the text it reads, so its test is a text one; "[ ]" is no range at all.
  auto egfr = services::find_procedure_by_code("tt-0003-05");
  ASSERT_TRUE(egfr);
  EXPECT_TRUE(egfr->ranges.empty());
  // Creatinine had numbers before its "<15" (flagged L) came: that one went to the code's text
  // companion, which takes the range as sent, and the numeric procedure kept its own.
  auto creatinine = services::find_procedure_by_code("tt-0003-01");
  ASSERT_TRUE(creatinine);
  EXPECT_EQ(creatinine->def.type, PROC_TYPE_NUMERIC);
  // These two decimals are what the report shows in 40.00 and 98.00 for this procedure.
  EXPECT_EQ(creatinine->def.decimals, 2);
  auto creatinine_text = services::find_procedure_by_code("tt-0003-01 (text)");
  ASSERT_TRUE(creatinine_text) << creatinine_text.message();
  EXPECT_EQ(creatinine_text->def.type, PROC_TYPE_TEXT);
  ASSERT_EQ(creatinine_text->ranges.size(), 1u);
  // The same text stands in brackets beside <15 in the corpus table's report line.
  EXPECT_EQ(creatinine_text->ranges[0].normal_text, "49 - 92");
  // The respiratory rate came without a value and without a type: nothing to keep.
  auto rate = services::find_procedure_by_code("tt-0005-08");
  // Asks for "not found" in particular, so a lookup that failed for some other reason does not
  // pass as an absent procedure.
  EXPECT_TRUE(rate.is_not_found()) << rate.message();
}

}  // namespace
}  // namespace zelko::hl7_testing
