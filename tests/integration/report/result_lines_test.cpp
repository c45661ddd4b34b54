// The body lines of a doctor's section: the patient line of each matching request and one line
// per flagged entry, by procedure type, with flag letters and reference ranges.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/integration/report/report_fixture.h"

namespace zelko::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kTitle = "Abnormal Results Report for SMITH, JANE: 03/16/26 to 03/16/26";
constexpr const char* kAnswer40 = "STAPHYLOCOCCUS AUREUS, HEAVY GROWTH (3+)";
constexpr int64_t kYear = 365LL * 86400;

class ResultLinesTest : public ReportTest {
 protected:
  void SetUp() override {
    services::CatalogueBatch batch;
    auto numeric = [&](uint16_t number, const char* name, const char* units, int decimals,
                       double factor = 1.0, int type = PROC_TYPE_NUMERIC) {
      services::ProcedureDef def;
      def.number = number;
      def.code = "C" + std::to_string(number);
      def.name = name;
      def.units = units;
      def.decimals = decimals;
      def.factor = factor;
      def.type = type;
      batch.procedures.push_back(def);
    };
    numeric(101, "Potassium", "mmol/L", 1);
    numeric(103, "Glucose", "mmol/L", 1);
    numeric(104, "Creatinine", "umol/L", 0, 88.4);
    numeric(105, "Limits at the edge", "", 0);
    numeric(106, "No limits", "U", 0);
    numeric(107, "No range", "U", 0);
    numeric(108, "Calculated ratio", "", 2, 1.0, PROC_TYPE_CALCULATED);
    numeric(109, "Haemoglobin", "g/L", 0);
    numeric(201, "Culture", "", 0, 1.0, PROC_TYPE_TEXT);
    numeric(202, "Urine colour", "", 0, 1.0, PROC_TYPE_TEXT);
    numeric(203, "Comment", "", 0, 1.0, 3);
    batch.ranges = {Range(101, 3.5, 5.1),
                    Range(103, std::nullopt, 7.8),
                    Range(104, 0.6, std::nullopt),
                    Range(105, -999999, 999999),
                    Range(106, std::nullopt, std::nullopt),
                    Range(108, 0.25, 0.75),
                    Range(202, std::nullopt, std::nullopt, "Pale yellow")};
    services::RangeDef adult = Range(109, 130, 170);
    adult.age_from = 18 * kYear;
    batch.ranges.push_back(adult);
    batch.answers = {{7, "STAPH", kAnswer40}, {8, "DARK", "Dark amber, cloudy with sediment"}};
    Catalogue(batch);
    Doctor("SMITH", "SMITH", "JANE");
    lab().set_info("AbFlagText", "-ABCDEFGHIJKLMNOPQRSTU");
  }

  Outcome RunOne(const std::vector<Entry>& entries, const Form& form = {}) {
    AddCase({.number = 1, .id = "P0001", .last = "ADAMS", .first = "JOHN", .doctor = "SMITH"},
            {.patient = 1, .result = 11, .doctor = "SMITH", .lab_number = "L-1"},
            {.number = 11, .date = fixed_day() + 60, .entries = entries});
    return Run(form);
  }

  std::string Report(const std::string& body, const std::string& title = kTitle) {
    return "<FS>" + Page(title, 1) + "\n" +
           "ADAMS, JOHN                     P0001                 L-1                     \n" +
           body + "<NP>\n";
  }

  static std::string Numeric(const std::string& name, const std::string& units,
                             const std::string& value, char letter, const std::string& range) {
    return "    " + Padded(name, 30) + "  " + Padded(units, 10) + "  " + value + " " + letter +
           " " + range + "\n";
  }
};

TEST_F(ResultLinesTest, NumericLinesWithTheFourRangeShapes) {
  const Outcome out = RunOne({
      {101, 6.2f, 0x0081},
      {103, 9.1f, 0x0081},
      {104, 1.5f, 0x0081},
      {105, 5.0f, 0x0081},
      {106, 5.0f, 0x0081},
      {107, 5.0f, 0x0081},
      {108, 0.9f, 0x0081},
  });
  EXPECT_EQ(out.report,
            Report(Numeric("Potassium", "mmol/L", "   6.2", 'U', "  (   3.5 -    5.1)") +
                   Numeric("Glucose", "mmol/L", "   9.1", 'U', "( <= 7.8 )") +
                   Numeric("Creatinine", "umol/L", "   133", 'U', "( >= 53 )") +
                   Numeric("Limits at the edge", "", "     5", 'U', "  (-999999 - 999999)") +
                   Numeric("No limits", "U", "     5", 'U', "") +
                   Numeric("No range", "U", "     5", 'U', "") +
                   Numeric("Calculated ratio", "", "  0.90", 'U', "  (  0.25 -   0.75)")));
}

// The first row of the flag table that shares a bit with the flag word gives the letter.
TEST_F(ResultLinesTest, FlagLetterPrecedence) {
  struct Case {
    uint16_t flags;
    char letter;
  } cases[] = {
      {0x0041, 'U'},  // 0x0001 (position 20) before 0x0040 (position 10)
      {0x0042, 'T'},  // 0x0002 first of all
      {0x004C, 'S'},  // 0x0004 before 0x0008
      {0x0048, 'R'}, {0x0840, 'F'}, {0x0440, 'K'}, {0x0480, 'G'}, {0x0280, 'J'}, {0x0300, 'H'},
      {0x8100, 'I'}, {0xC000, 'A'}, {0x4000, 'B'}, {0x1040, 'K'},  // bit 12 has no letter row
  };
  std::vector<Entry> entries;
  std::string body;
  for (const Case& c : cases) {
    entries.push_back({101, 6.2f, c.flags});
    body += Numeric("Potassium", "mmol/L", "   6.2", c.letter, "  (   3.5 -    5.1)");
  }
  EXPECT_EQ(RunOne(entries).report, Report(body));
}

TEST_F(ResultLinesTest, FlagLetterWithoutOrWithADamagedLetterText) {
  for (const char* text : {"", "-AB"}) {
    SCOPED_TRACE(text);
    lab().set_info("AbFlagText", text);
    const Outcome out = RunOne({{101, 6.2f, 0x0081}});
    EXPECT_EQ(out.report,
              Report(Numeric("Potassium", "mmol/L", "   6.2", ' ', "  (   3.5 -    5.1)")));
    for (const fs::path& f : out.files) fs::remove(f);
    Check(
        lab().db().exec("DELETE FROM patients; DELETE FROM requests; DELETE FROM results; "
                        "DELETE FROM result_index"));
  }
}

TEST_F(ResultLinesTest, TextAndOtherLines) {
  const Outcome out = RunOne({
      {201, 7.0f, 0x0100},
      {202, 8.9f, 0x0100},         // the answer number is cut toward zero
      {201, 99.0f, 0x0100},        // no such answer
      {202, 8.0f, 0x0100, 16, 4},  // no value
      {201, 0, 0x0100, 16, 6},     // value state 6 is a value: answer 0 does not exist
      {203, 1.0f, 0x0100},
      {203, 1.0f, 0x0100, 16, 4},
  });
  const std::string pad4 = "    ";
  EXPECT_EQ(
      out.report,
      Report(pad4 + Padded("Culture", 32) + kAnswer40 + "\n" + pad4 + Padded("Urine colour", 32) +
             Padded("Dark amber, cloudy wit", 23) + "(Pale yellow    )\n" + pad4 +
             Padded("Culture", 32) + "?\n" + pad4 + Padded("Urine colour", 32) +
             Padded("------", 23) + "(Pale yellow    )\n" + pad4 + Padded("Culture", 32) + "?\n" +
             pad4 + Padded("Comment", 30) + "\n" + pad4 + Padded("Comment", 30) + "  ------\n"));
}

TEST_F(ResultLinesTest, NumericWithoutValueKeepsItsLetterAndRange) {
  const Outcome out = RunOne({{101, 6.2f, 0x0400, 16, 4}, {101, 6.2f, 0x0400, 16, 2}});
  EXPECT_EQ(out.report,
            Report(Numeric("Potassium", "mmol/L", "------", 'G', "  (   3.5 -    5.1)") +
                   Numeric("Potassium", "mmol/L", "   6.2", 'G', "  (   3.5 -    5.1)")));
}

TEST_F(ResultLinesTest, OnlyReportableFlaggedEntriesOfProceduresThatArentPanels) {
  services::CatalogueBatch panel;
  services::ProcedureDef def;
  def.number = 300;
  def.code = "PANEL";
  def.name = "Electrolytes";
  def.type = PROC_TYPE_PANEL;
  panel.procedures = {def};
  panel.panels = {{300, {101, 103}}};
  Catalogue(panel);
  // A destination that may see everything: nothing is filtered, an unknown procedure is simply
  // not flagged.
  Site("Lab printer", SITE_TYPE_PRINTER, SITE_CONFIDENTIAL_OK);
  const Outcome out = RunOne(
      {
          {101, 4.0f, 0x000F},     // letter bits alone are no abnormality
          {101, 6.2f, 0x0081, 8},  // not reportable yet
          {300, 0, 0xFFFF},        // a panel entry is never flagged
          {999, 6.2f, 0x0081},     // unknown to the catalogue
          {103, 9.1f, 0x3000},     // bits 12 and 13 neither
          {103, 9.1f, 0x0080},
      },
      {.site = "Lab printer"});
  EXPECT_EQ(out.report, Report(Numeric("Glucose", "mmol/L", "   9.1", 'J', "( <= 7.8 )")));
}

TEST_F(ResultLinesTest, CriticalReportTakesOnlyTheCriticalBits) {
  const Outcome out =
      RunOne({{101, 6.2f, 0x0080}, {101, 6.3f, 0x0040}, {101, 6.4f, 0x0800}, {101, 6.5f, 0x8000}},
             {.critical = true});
  EXPECT_EQ(out.report,
            Report(Numeric("Potassium", "mmol/L", "   6.3", 'K', "  (   3.5 -    5.1)") +
                       Numeric("Potassium", "mmol/L", "   6.4", 'F', "  (   3.5 -    5.1)"),
                   "Critical Results Report for SMITH, JANE: 03/16/26 to 03/16/26"));
  EXPECT_EQ(lab().info("abnormal:parms"), "1");
}

// Each matching request is a block of its own: an empty line, the patient line with its lab
// number, the entries. Requests of another kind are not listed.
TEST_F(ResultLinesTest, PatientLinesPerRequest) {
  Add({.number = 1,
       .id = "P0001",
       .last = "ADAMS",
       .first = "JOHN",
       .initial = 'Q',
       .doctor = "SMITH",
       .flags = PATIENT_NO_ID});
  Add({.patient = 1, .result = 11, .doctor = "SMITH", .lab_number = "L-1"});
  Add({.patient = 1,
       .result = 12,
       .doctor = "JONES",
       .lab_number = "L-2",
       .flags = REQUEST_NO_LAB_NUMBER});
  Add({.patient = 1, .result = 13, .doctor = "SMITH", .lab_number = "L-3", .kind = 2});
  Add({.patient = 1, .result = 14, .doctor = "SMITH", .lab_number = "L-4"});
  for (uint32_t r : {11, 12, 13, 14}) {
    Add({.number = r, .date = fixed_day() + r, .entries = {{101, 6.0f + 0.1f * (r - 10), 0x81}}});
  }
  const Outcome out = Run({.code = "SMITH"});
  const std::string range = "  (   3.5 -    5.1)";
  EXPECT_EQ(out.report,
            "<FS>" + Page(kTitle, 1) + "\n" +
                "ADAMS, JOHN Q.                  (none)                L-1                     \n" +
                Numeric("Potassium", "mmol/L", "   6.1", 'U', range) + "\n" +
                "ADAMS, JOHN Q.                  (none)                                        \n" +
                Numeric("Potassium", "mmol/L", "   6.2", 'U', range) + "\n" +
                "ADAMS, JOHN Q.                  (none)                L-4                     \n" +
                Numeric("Potassium", "mmol/L", "   6.4", 'U', range) + "<NP>\n");
}

// The reference range is chosen by the patient's age at the result's date.
TEST_F(ResultLinesTest, AgeAtTheResultChoosesTheRange) {
  const uint32_t date = fixed_day() + 60;
  const uint32_t born = static_cast<uint32_t>(date - 30 * kYear);
  struct Case {
    uint16_t flags;
    uint32_t birth;
    bool adult_range;
  } cases[] = {
      {0, born, true},
      {PATIENT_BIRTH_OFFSET, 0, false},  // age unknown
      {PATIENT_BIRTH_OFFSET, born - 0x43E83E00u, true},
      {0, date - 10 * static_cast<uint32_t>(kYear), false},  // a child
  };
  uint32_t n = 1;
  std::string body;
  for (const Case& c : cases) {
    Add({.number = n,
         .id = "P" + std::to_string(n),
         .last = "PATIENT",
         .first = "NUMBER",
         .initial = static_cast<char>('0' + n),
         .doctor = "SMITH",
         .flags = c.flags,
         .birth = c.birth});
    Add({.patient = n, .result = n, .doctor = "SMITH", .lab_number = "L"});
    Add({.number = n, .date = date + n, .entries = {{109, 180, 0x0081}}});
    body +=
        "\n" + Padded("PATIENT, NUMBER " + std::to_string(n) + ".", 32) +
        Padded("P" + std::to_string(n), 22) + Padded("L", 24) + "\n" +
        Numeric("Haemoglobin", "g/L", "   180", 'U', c.adult_range ? "  (   130 -    170)" : "");
    ++n;
  }
  EXPECT_EQ(Run({}).report, "<FS>" + Page(kTitle, 1) + body + "<NP>\n");
}

}  // namespace
}  // namespace zelko::testing
