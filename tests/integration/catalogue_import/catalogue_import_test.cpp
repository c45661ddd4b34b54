// Catalogue files in both forms added to a real installation, read back the way stations read
// the catalogue, and refused precisely when they are wrong.
#include "tools/catalogue/catalogue_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "host/db/installation.h"
#include "host/services/catalogue.h"
#include "platform/catalogue.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/test_installation.h"
#include "tests/support/test_names.h"
#include "tools/catalogue/catalogue_file.h"

namespace zelko::catalogue {
namespace {

using ::testing::HasSubstr;

// Builds the path from the source directory, so the tests do not depend on the directory they are
// started in.
std::string data_file(const char* name) {
  return std::string(ZELKO_SOURCE_DIR) + "/tests/integration/catalogue_import/" + name;
}

// Reads a fixed-width field that is filled with blanks and need not end in a zero byte. The width
// N comes from the array type, so the argument must be the array itself and not a pointer to it.
// Only trailing blanks go: inner ones stay, and a field of blanks gives an empty string.
template <size_t N>
std::string text_of(const char (&field)[N]) {
  std::string s(field, N);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// 365.25 days of 86400 seconds. Ages are int32_t seconds, so a product with this constant fits up
// to 68 years; 69 would overflow.
constexpr int32_t kYear = 31557600;

// A station's view of one procedure through the catalogue's operations.
class Station {
 public:
  // Opens the handle that the other methods work on. A constructor cannot use ASSERT, so a failed
  // open is recorded and the object is still made.
  Station() { EXPECT_EQ(proc_open(&handle_), 0); }
  ~Station() { proc_close(handle_); }

  // Looks the code up through the services to learn its number, then selects that number on the
  // handle. The readers below answer for the procedure selected last, so a test must select before
  // it reads. False means either that the code was not found or that the selection failed.
  bool select(const std::string& code) {
    auto p = services::find_procedure_by_code(code);
    if (!p) return false;
    return proc_select(handle_, p->def.number) == 0;
  }
  // "low-high" of the range for the profile, "none" when none applies.
  std::string range(int range_class, int32_t age) {
    // The braces zero the fields not set here, so the profile carries nothing but class and age.
    // The class is cut to 8 bits, which holds 0 to 255.
    RangeProfile profile{};
    profile.range_class = static_cast<uint8_t>(range_class);
    profile.age_seconds = age;
    float low = 0, high = 0;
    if (proc_get_range(handle_, &profile, &low, &high) != 0) return "none";
    // A limit beyond 999999 in either direction is an open side and shows as a star. Others are
    // printed with six decimals and trimmed: 3.300000 becomes 3.3, and 60.000000 becomes 60. and
    // then 60. The point stops the trimming of zeros, so the 0 of 60 itself survives.
    auto limit = [](float v) {
      if (v < -999999 || v > 999999) return std::string("*");
      std::string s = std::to_string(v);
      s.erase(s.find_last_not_of('0') + 1);
      if (s.back() == '.') s.pop_back();
      return s;
    };
    return limit(low) + "-" + limit(high);
  }
  // The normal text of the selected procedure without its trailing blanks, or \"(none)\" when the
  // call fails.
  std::string normal_text() {
    RangeProfile profile{};
    profile.age_seconds = -1;
    char text[16] = {};
    if (proc_get_normal_text(handle_, &profile, text, 15) != 0) return "(none)";
    // Takes all 15 characters and cuts after the last one that is not blank. For a text of blanks
    // the search gives npos, npos + 1 wraps to 0, and the erase empties the string.
    std::string s(text, 15);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  // Lends the handle for direct calls; the Station still closes it, so it must not be closed or
  // kept beyond the Station's life.
  ProcHandle handle() const { return handle_; }

 private:
  ProcHandle handle_ = 0;
};

// The parameter is the name of a data file, so each test runs once for each form of the same
// catalogue.
class CatalogueImport : public ::testing::TestWithParam<const char*> {
 protected:
  // Made anew for each test. The tests never name it, yet it must exist: the import and the
  // lookups work on the installation it provides.
  testing::TestInstallation lab_;
};

TEST_P(CatalogueImport, EveryKindOfItemReachesTheStations) {
  auto file = read_catalogue_file(data_file(GetParam()));
  ASSERT_TRUE(file) << file.message();
  auto summary = import_catalogue(*file);
  ASSERT_TRUE(summary) << summary.message();
  // The panel is one of the eight procedures as well as the one panel: GLU, HGB, TROP, EGFR, HIV,
  // CULT, NA and LYTES.
  EXPECT_EQ(summary->procedures_added, 8u);
  EXPECT_EQ(summary->ranges_added, 8u);
  EXPECT_EQ(summary->panels_added, 1u);
  EXPECT_EQ(summary->answers_added, 3u);

  Station s;
  ASSERT_TRUE(s.select("GLU"));
  int type = 0, decimals = 0;
  float factor = 0;
  char units[PROC_UNITS_LENGTH], name[PROC_NAME_LENGTH];
  EXPECT_EQ(proc_get_type(s.handle(), &type), 0);
  EXPECT_EQ(type, PROC_TYPE_NUMERIC);
  EXPECT_EQ(proc_get_name(s.handle(), name), 0);
  EXPECT_EQ(text_of(name), "Glucose");
  EXPECT_EQ(proc_get_units(s.handle(), units), 0);
  EXPECT_EQ(text_of(units), "mmol/L");
  EXPECT_EQ(proc_get_decimals(s.handle(), &decimals), 0);
  EXPECT_EQ(decimals, 1);
  // Ranges by age: children and adults.
  EXPECT_EQ(s.range(0, 10 * kYear), "3.3-5.6");
  EXPECT_EQ(s.range(0, 40 * kYear), "3.9-6.1");
  // An age of -1 falls in neither of the age bands, so no range applies, while TROP and EGFR below
  // still give theirs for the same age.
  EXPECT_EQ(s.range(0, -1), "none");
  auto glu = services::find_procedure_by_code("GLU");
  EXPECT_EQ(glu->def.number, 101);

  // Ranges by class, and a factor.
  ASSERT_TRUE(s.select("HGB"));
  // The two classes have ranges of their own, and a profile of class 0 gets neither of them.
  EXPECT_EQ(s.range(1, 40 * kYear), "135-175");
  EXPECT_EQ(s.range(2, 40 * kYear), "120-155");
  EXPECT_EQ(s.range(0, 40 * kYear), "none");
  EXPECT_EQ(proc_get_factor(s.handle(), &factor), 0);
  // The factor is a float, and 0.1 has no exact binary form, so it is compared with a tolerance.
  EXPECT_FLOAT_EQ(factor, 0.1f);
  // One-sided ranges.
  ASSERT_TRUE(s.select("TROP"));
  EXPECT_EQ(s.range(0, -1), "*-14");
  ASSERT_TRUE(s.select("EGFR"));
  EXPECT_EQ(s.range(0, -1), "60-*");
  // Still reads EGFR, the procedure selected last.
  EXPECT_EQ(proc_get_type(s.handle(), &type), 0);
  EXPECT_EQ(type, PROC_TYPE_CALCULATED);

  // A confidential text procedure with its normal text.
  ASSERT_TRUE(s.select("HIV"));
  uint32_t flags = 0;
  EXPECT_EQ(proc_get_flags(s.handle(), &flags), 0);
  EXPECT_EQ(flags & PROC_CONFIDENTIAL, PROC_CONFIDENTIAL);
  EXPECT_EQ(s.normal_text(), "Negative");
  // The contrast to HIV: a text procedure that is not marked must come back without the bit.
  ASSERT_TRUE(s.select("CULT"));
  EXPECT_EQ(proc_get_flags(s.handle(), &flags), 0);
  EXPECT_EQ(flags & PROC_CONFIDENTIAL, 0u);

  // The panel's members in order.
  ASSERT_TRUE(s.select("LYTES"));
  // Room for four members, zeroed beforehand; the panel has two, so the third place must still be
  // 0 after the call.
  uint16_t members[4] = {};
  EXPECT_EQ(proc_get_members(s.handle(), members, 4, 0), 0);
  // The members are stored as procedure numbers, so the codes of the file are looked up to compare
  // them.
  EXPECT_EQ(members[0], services::find_procedure_by_code("NA")->def.number);
  EXPECT_EQ(members[1], services::find_procedure_by_code("HGB")->def.number);
  EXPECT_EQ(members[2], 0);

  // Answers: the given number, then the next free ones.
  const struct {
    int number;
    const char* text;
  } answers[] = {{1, "Negative"}, {2, "Positive"}, {3, "Escherichia coli > 10^5 CFU/mL"}};
  // Answers are selected by number on the same handle, apart from the procedure selection, and
  // their text is read afterwards.
  for (const auto& a : answers) {
    ASSERT_EQ(proc_select_answer(s.handle(), a.number), 0) << a.number;
    char text[PROC_ANSWER_LENGTH];
    EXPECT_EQ(proc_get_answer_text(s.handle(), text), 0);
    EXPECT_EQ(text_of(text), a.text);
  }
}

// The second import must recognise its own work: everything counts as unchanged, and the catalogue
// still lists eight procedures, not sixteen.
TEST_P(CatalogueImport, ImportingTheSameFileAgainAddsNothing) {
  auto file = read_catalogue_file(data_file(GetParam()));
  ASSERT_TRUE(file) << file.message();
  ASSERT_TRUE(import_catalogue(*file));
  auto again = import_catalogue(*file);
  ASSERT_TRUE(again) << again.message();
  EXPECT_EQ(again->procedures_added, 0u);
  EXPECT_EQ(again->procedures_unchanged, 8u);
  EXPECT_EQ(again->answers_added, 0u);
  EXPECT_EQ(again->answers_unchanged, 3u);
  auto all = services::list_procedures();
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(BothForms, CatalogueImport,
                         ::testing::Values("lab_catalogue.toml", "lab_catalogue.csv"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter's test name, so the dot of the file name cannot stay as it
                           // is.
                           return zelko::testing::test_name(info.param);
                         });

// Compares the two parsed files item by item and in order, so the data files must list their
// procedures, ranges and answers in the same sequence. Nothing is imported, which is why no
// installation is made.
TEST(CatalogueForms, TomlAndCsvDescribeTheSameCatalogue) {
  auto toml = read_catalogue_file(data_file("lab_catalogue.toml"));
  auto csv = read_catalogue_file(data_file("lab_catalogue.csv"));
  ASSERT_TRUE(toml) << toml.message();
  ASSERT_TRUE(csv) << csv.message();
  // The sizes are asserted before the loops, because each loop runs to the length of the TOML list
  // and indexes the CSV list with the same number.
  ASSERT_EQ(toml->procedures.size(), csv->procedures.size());
  for (size_t i = 0; i < toml->procedures.size(); ++i) {
    const FileProcedure &a = toml->procedures[i], &b = csv->procedures[i];
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.units, b.units);
    EXPECT_EQ(a.decimals, b.decimals);
    // Compared exactly, as both forms must turn the same decimal text into the same number.
    EXPECT_EQ(a.factor, b.factor);
    EXPECT_EQ(a.confidential, b.confidential);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.members, b.members);
    // An ASSERT again, for the inner loop that indexes both lists; the code in the message tells
    // which procedure differs.
    ASSERT_EQ(a.ranges.size(), b.ranges.size()) << a.code;
    for (size_t r = 0; r < a.ranges.size(); ++r) {
      EXPECT_EQ(a.ranges[r].range_class, b.ranges[r].range_class) << a.code;
      EXPECT_EQ(a.ranges[r].age_from, b.ranges[r].age_from) << a.code;
      EXPECT_EQ(a.ranges[r].age_to, b.ranges[r].age_to) << a.code;
      EXPECT_EQ(a.ranges[r].low, b.ranges[r].low) << a.code;
      EXPECT_EQ(a.ranges[r].high, b.ranges[r].high) << a.code;
      EXPECT_EQ(a.ranges[r].normal_text, b.ranges[r].normal_text) << a.code;
    }
  }
  ASSERT_EQ(toml->answers.size(), csv->answers.size());
  for (size_t i = 0; i < toml->answers.size(); ++i) {
    EXPECT_EQ(toml->answers[i].code, csv->answers[i].code);
    EXPECT_EQ(toml->answers[i].text, csv->answers[i].text);
    EXPECT_EQ(toml->answers[i].number, csv->answers[i].number);
  }
}

TEST(CatalogueForms, FaultsNameFileLineAndColumn) {
  const struct {
    const char* form;
    // Strings rather than pointers, because some cases are put together at run time, such as the
    // name of 31 letters.
    std::string text;
    std::string error;
  } cases[] = {
      {"toml", "[[procedure]]\ncode = \"A\"\nname = \"A\"\ntype = \"numeric\"\ncolour = 1\n",
       "f.toml:5:10: unknown key \"colour\" in a procedure"},
      {"toml", "[[procedure]]\nname = \"A\"\ntype = \"numeric\"\n",
       "f.toml:1:1: the procedure has no code"},
      {"toml", "[[procedure]]\ncode = \"A\"\nname = \"A\"\ntype = \"numeric\"\ndecimals = \"2\"\n",
       "f.toml:5:12: decimals must be a whole number"},
      {"toml", "[[procedure]]\ncode = \"A\"\nname = \"A\"\ntype = \"number\"\n",
       "f.toml:4:8: type must be numeric, text, calculated, panel or a type number 1 to 255"},
      {"toml",
       "[[procedure]]\ncode = \"A\"\nname = \"" + std::string(31, 'n') + "\"\ntype = \"text\"\n",
       "f.toml:3:8: name \"" + std::string(31, 'n') + "\" has 31 characters, at most 30"},
      {"toml",
       "[[procedure]]\ncode = \"A\"\nname = \"A\"\ntype = \"numeric\"\nunits = \"mmol/L/24 h\"\n",
       "f.toml:5:9: units \"mmol/L/24 h\" has 11 characters, at most 10"},
      {"toml", "[[procedure]]\ncode = \"A\"\nname = \"\xE6\xBC\xA2\"\ntype = \"text\"\n",
       "f.toml:3:8: name holds a character code page 437 cannot show"},
      {"toml",
       "[[procedure]]\ncode = \"A\"\nname = \"A\"\ntype = \"numeric\"\n"
       "[[procedure.range]]\nclass = \"child\"\n",
       "f.toml:6:9: class must be any, male, female or a number 0 to 255"},
      {"toml",
       "[[procedure]]\ncode = \"A\"\nname = \"A\"\ntype = \"numeric\"\n"
       "[[procedure.range]]\nage_from = \"18 years\"\n",
       "f.toml:6:12: age_from must be seconds or a number with h, d, w or y, such as \"18y\""},
      {"toml",
       "[[procedure]]\ncode = \"A\"\nname = \"A\"\ntype = \"numeric\"\n"
       "[[procedure.range]]\nlow = 9\nhigh = 3\n",
       "f.toml:6:7: the low limit is above the high limit"},
      {"toml",
       "[[procedure]]\ncode = \"A\"\nname = \"A\"\ntype = \"numeric\"\n"
       "[[procedure.range]]\nnormal = \"Neg\"\n",
       "f.toml:6:10: only text procedures have a normal text; numeric ones take low and high"},
      {"toml",
       "[[procedure]]\ncode = \"A\"\nname = \"A\"\ntype = \"numeric\"\n"
       "[[procedure]]\ncode = \"A\"\nname = \"B\"\ntype = \"numeric\"\n",
       "f.toml:6:8: procedure \"A\" is listed twice"},
      {"toml",
       "[[procedure]]\ncode = \"P\"\nname = \"P\"\ntype = \"panel\"\nmembers = [\"Q\"]\n"
       "[[procedure]]\ncode = \"Q\"\nname = \"Q\"\ntype = \"panel\"\n",
       "f.toml:5:12: member \"Q\" is a panel itself"},
      {"toml", "[[procedure]]\ncode = \"A\"\nname = \"A\"\ntype = \"numeric\"\nmembers = [\"B\"]\n",
       "f.toml:5:11: only a panel has members"},
      {"toml", "[[answer]]\ncode = \"X\"\n", "f.toml:1:1: answer text is empty"},
      {"toml", "[[procedure]\n", "f.toml:1:13: "},
      {"csv", "procedure,A,A,numeric\nrange,A,,,,,9,3\n",
       "f.csv:2:13: the low limit is above the high limit"},
      {"csv", "procedure,A,A,numeric,,two\n", "f.csv:1:24: decimals \"two\" is not a whole number"},
      {"csv", "procedure,A,A,numeric,,,,maybe\n",
       "f.csv:1:26: confidential must be yes, no or empty"},
      {"csv", "procedure,A,A,numeric,,,,,,maybe\n",
       "f.csv:1:28: from_feed must be yes, no or empty"},
      {"toml", "[[procedure]]\ncode = \"A\"\nname = \"A\"\ntype = \"numeric\"\nfrom_feed = 1\n",
       "f.toml:5:13: from_feed must be true or false"},
      {"toml", "[[procedure]]\ncode = \"A\"\nname = \"A\"\ntype = 300\n",
       "f.toml:4:8: type must be numeric, text, calculated, panel or a type number 1 to 255"},
      {"csv", "test,A\n",
       "f.csv:1:1: \"test\" is not a row kind: procedure, range, member or answer"},
      {"csv", "procedure,A,A,numeric\nrange,B,,,,,1,2\n",
       "f.csv:2:7: the range's procedure \"B\" is not a procedure of this file"},
      {"csv", "procedure,\"A,A,numeric\n", "f.csv:1:11: the quoted field has no end"},
      {"csv", "procedure,\"A\"x,A,numeric\n",
       "f.csv:1:14: a quoted field must end at a comma or the end of the line"},
      {"csv", "answer,X,Text,1,extra\n", "f.csv:1:17: a answer row has at most 4 fields"},
      {"csv", "procedure,A,A,numeric\nrange,A,,,,,1,x\n", "f.csv:2:15: high \"x\" is not a number"},
      {"csv", "procedure,P,P,panel\nmember,P,P\n", "f.csv:2:10: a panel cannot be its own member"},
  };
  for (const auto& c : cases) {
    // The source name is only a label for messages; the text is parsed from memory and no such
    // file exists.
    const std::string source = std::string("f.") + c.form;
    auto file = std::string(c.form) == "toml" ? parse_catalogue_toml(c.text, source)
                                              : parse_catalogue_csv(c.text, source);
    // message() is read only once the parse is known to have failed. The case's text is printed
    // with a failure, since all cases share these lines.
    ASSERT_FALSE(file) << c.text;
    // Only the beginning is compared: the case of the unclosed table header fixes the position and
    // leaves the wording after it open.
    EXPECT_THAT(file.message(), ::testing::StartsWith(c.error)) << c.text;
  }
}

// One conflict must stop the import before anything is written. NA is already there under another
// name, while GLU in the same file would be acceptable, and neither GLU nor any other procedure
// may appear afterwards.
TEST(CatalogueConflicts, AProcedureThatDiffersRefusesTheWholeFile) {
  testing::TestInstallation lab;
  services::CatalogueBatch batch;
  services::ProcedureDef na;
  na.number = 7;
  na.code = "NA";
  na.name = "Natrium";
  na.units = "mmol/L";
  batch.procedures.push_back(na);
  ASSERT_TRUE(services::add_to_catalogue(batch));

  auto file = read_catalogue_file(data_file("lab_catalogue.toml"));
  ASSERT_TRUE(file) << file.message();
  auto summary = import_catalogue(*file);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.message(),
            data_file("lab_catalogue.toml") +
                ":21:1: procedure \"NA\" is already in the catalogue, but its name is "
                "\"Natrium\"; the import adds procedures and changes them only with --update");
  auto all = services::list_procedures();
  ASSERT_TRUE(all);
  // Still only the NA that was put in above.
  EXPECT_EQ(all->size(), 1u);
  auto glu = services::find_procedure_by_code("GLU");
  // is_not_found() tells a missing procedure from a lookup that failed for another reason, which
  // would prove nothing here.
  EXPECT_TRUE(glu.is_not_found()) << glu.message();
}

// Three imports in turn on one installation that already holds procedure 101 and answer 40. The
// first two are refused and the third must succeed, so it also shows that the refusals left
// nothing in the way.
TEST(CatalogueConflicts, NumbersAndAnswersAlreadyTaken) {
  testing::TestInstallation lab;
  services::CatalogueBatch batch;
  services::ProcedureDef other;
  other.number = 101;
  other.code = "OTHER";
  other.name = "Other";
  batch.procedures.push_back(other);
  services::AnswerDef pos;
  pos.number = 40;
  pos.code = "POS";
  pos.text = "Detected";
  batch.answers.push_back(pos);
  ASSERT_TRUE(services::add_to_catalogue(batch));

  auto file = parse_catalogue_toml(
      "[[procedure]]\ncode = \"GLU\"\nname = \"Glucose\"\ntype = \"numeric\"\nnumber = 101\n",
      "a.toml");
  ASSERT_TRUE(file);
  auto summary = import_catalogue(*file);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.message(),
            "a.toml:5:10: procedure number 101 is already \"OTHER\" in the catalogue");

  // Here the code itself is taken and the text differs, which without the update option is a
  // refusal and not a silent change.
  file = parse_catalogue_toml("[[answer]]\ncode = \"POS\"\ntext = \"Positive\"\n", "b.toml");
  ASSERT_TRUE(file);
  summary = import_catalogue(*file);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.message(),
            "b.toml:1:1: answer \"POS\" is already in the catalogue as number 40 with the text "
            "\"Detected\"; the import changes an answer only with --update");

  // Unnumbered procedures and answers take the next free numbers.
  file = parse_catalogue_toml(
      "[[procedure]]\ncode = \"GLU\"\nname = \"Glucose\"\ntype = \"numeric\"\n"
      "[[answer]]\ncode = \"NEG\"\ntext = \"Negative\"\n",
      "c.toml");
  ASSERT_TRUE(file);
  summary = import_catalogue(*file);
  ASSERT_TRUE(summary) << summary.message();
  // Numbering goes on after the numbers in use, 101 + 1 and 40 + 1, although lower numbers are
  // free.
  EXPECT_EQ(services::find_procedure_by_code("GLU")->def.number, 102);
  EXPECT_EQ(services::find_answer_by_code("NEG")->number, 41);
}

// Runs the real program in a process of its own and checks exit status and output, then looks into
// the same installation from this process.
TEST(CatalogueCommand, ImportsAFileAndRefusesABadOne) {
  testing::TestInstallation lab;
  testing::ProgramOptions options;
  // With the variable out of the environment, the --install argument alone decides which
  // installation the program works on.
  options.unset_env.push_back("ZELKO_INSTALL");
  testing::ProgramRun run = testing::run_program(
      testing::zelko_program(),
      {"catalogue", "import", "--install", lab.root().string(), data_file("lab_catalogue.csv")},
      options);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // The whole output is compared, so a change in its wording or column spacing must be repeated
  // here.
  EXPECT_EQ(run.out,
            "Procedures added:      8 (with 8 reference ranges, 1 panel)\n"
            "Procedures unchanged:  0\n"
            "Answers added:         3\n"
            "Answers unchanged:     0\n");

  const std::string bad = (lab.root() / "bad.csv").string();
  {
    // The inner block ends the stream's life, which writes the file out before the program is
    // started to read it.
    std::ofstream out(bad);
    // The first row is valid and the second is not. In the second, 12 begins at column 33 and is
    // above the limit of 9 decimals, which gives the 2:33 expected below.
    out << "procedure,NEW,New test,numeric\nprocedure,BAD,Bad test,numeric,,12\n";
  }
  run =
      testing::run_program(testing::zelko_program(),
                           {"catalogue", "import", "--install", lab.root().string(), bad}, options);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "zelko catalogue import: " + bad + ":2:33: decimals must be 0 to 9\n");
  // NEW stands before the faulty row, so finding it would mean that rows are added as they are
  // read.
  auto added = services::find_procedure_by_code("NEW");
  EXPECT_TRUE(added.is_not_found()) << added.message();

  // This file is never written, yet the message is about its ending: the name is refused before a
  // missing file becomes the complaint.
  run = testing::run_program(testing::zelko_program(),
                             {"catalogue", "import", "--install", lab.root().string(),
                              (lab.root() / "catalogue.txt").string()},
                             options);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr("a catalogue file ends in .toml or .csv"));
}

}  // namespace
}  // namespace zelko::catalogue
