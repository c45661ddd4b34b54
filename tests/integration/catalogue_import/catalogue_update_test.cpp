// `zelko catalogue export` and `zelko catalogue import --update` on a real installation: the
// export reads back without a change, an update changes what the file says and nothing else,
// what stored results rely on never changes, and every refusal names its place in the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "host/db/database.h"
#include "host/services/catalogue.h"
#include "platform/catalogue.h"
#include "tests/support/lab_fixtures.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/test_installation.h"
#include "tools/catalogue/catalogue_export.h"
#include "tools/catalogue/catalogue_file.h"
#include "tools/catalogue/catalogue_import.h"

namespace zelko::catalogue {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TestInstallation;

// Every row of the catalogue's tables and its version, limits and factors to every digit.
std::string catalogue_tables(db::Database& db) {
  // The fixed row order makes equal catalogues give equal text. Seventeen significant digits tell
  // any two doubles apart, so even a rounding in the last digit shows. A missing limit becomes
  // 'none' first, since printf would write NULL like a zero.
  static const char* const kQueries[] = {
      "SELECT proc_number, code, name, proc_type, flags, units, decimals, "
      "printf('%.17g', factor), from_feed FROM procedures ORDER BY proc_number",
      "SELECT range_id, proc_number, range_class, range_subclass, age_from, age_to, "
      "CASE WHEN low IS NULL THEN 'none' ELSE printf('%.17g', low) END, "
      "CASE WHEN high IS NULL THEN 'none' ELSE printf('%.17g', high) END, normal_text "
      "FROM proc_ranges ORDER BY range_id",
      "SELECT panel, position, member FROM panel_members ORDER BY panel, position",
      "SELECT answer_number, code, text FROM answers ORDER BY answer_number",
      "SELECT version FROM catalogue_version",
  };
  std::string out;
  for (const char* sql : kQueries) {
    auto s = db.prepare(sql);
    EXPECT_TRUE(s) << s.message();
    // A query that cannot be prepared has already failed the test; the other tables are still
    // read.
    if (!s) continue;
    while (s->step()) {
      for (int c = 0; c < s->column_count(); ++c) {
        // NULL is spelled out so that it differs from an empty text.
        out += s->column_is_null(c) ? std::string("NULL") : std::string(s->column_text(c));
        out += '|';
      }
      out += '\n';
    }
    out += "--\n";
  }
  return out;
}

// Turns a fixed-width field, padded with spaces and without a terminator, into a string; hence the
// explicit width. For a field of nothing but spaces find_last_not_of returns npos, and npos + 1
// wraps to 0, so the result is empty.
std::string text_of(const char* field, size_t width) {
  std::string s(field, width);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

testing::TestInstallationOptions demo_lab() {
  testing::TestInstallationOptions options;
  options.demo = true;
  return options;
}

// The demo lab (with its results) and what the demo lacks: a procedure that follows the feed,
// one of a type without a name, ages that are no whole unit, tiny limits, texts with quotes,
// backslashes and a character beyond ASCII.
class CatalogueUpdate : public ::testing::Test {
 protected:
  CatalogueUpdate() : lab_(demo_lab()) {
    services::CatalogueBatch batch;
    services::ProcedureDef feed;
    feed.number = 200;
    feed.code = "FERR";
    feed.name = "Ferritin";
    feed.units = "\xE6g/L";  // µg/L
    feed.decimals = 1;
    feed.from_feed = true;
    // Each definition starts as a copy of an earlier one, so what is not set again carries over:
    // the panel has decimals 1 from the ferritin entry, and the export test expects to see it.
    services::ProcedureDef comment = feed;
    comment.number = 201;
    comment.code = "NOTE";
    comment.name = "Comment";
    // A number without a type name; the export has to write it as the bare number 3.
    comment.type = 3;
    comment.units = "";
    comment.from_feed = false;
    services::ProcedureDef odd = comment;
    odd.number = 202;
    odd.code = "ODD";
    odd.name = "Quote \"x\" \\ y";
    odd.type = PROC_TYPE_NUMERIC;
    odd.decimals = 3;
    odd.factor = 0.001;
    services::ProcedureDef panel = comment;
    panel.number = 203;
    panel.code = "XP";
    panel.name = "Extra panel";
    panel.type = PROC_TYPE_PANEL;
    batch.procedures = {feed, comment, odd, panel};
    services::RangeDef range;
    range.proc_number = 200;
    range.low = 30;
    range.high = 400;
    batch.ranges.push_back(range);
    // The same object serves again, so each field that should differ from ferritin's range has to
    // be set before the push.
    range.proc_number = 202;
    range.range_class = 7;
    range.range_subclass = 3;
    range.age_from = 90061;
    range.age_to = 28 * 86400;
    range.low = 1e-7;
    range.high = 0.45;
    batch.ranges.push_back(range);
    // Members are given here by number; the export writes them by code, as "FERR" and "ODD".
    batch.panels.push_back({203, {200, 202}});
    batch.answers.push_back({90, "QUOTE", "He said \"no\" \\ maybe"});
    // EXPECT and not ASSERT: a failing ASSERT returns from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(services::add_to_catalogue(batch));
  }

  std::string tables() { return catalogue_tables(lab_.db()); }

  // Makes the export's text within the test process. The first test compares it with what the
  // program writes, so the other tests can use it without running the program.
  static std::string exported() {
    auto procedures = services::list_procedures();
    auto answers = services::list_answers();
    EXPECT_TRUE(procedures && answers);
    return catalogue_toml(*procedures, *answers);
  }

  // Takes the path of `import --update` without a file on disk. The source name does two jobs: its
  // ending picks the CSV or TOML parser, and it heads the error messages, as in "lab.toml:4:10". A
  // text that does not parse returns its error before the import is reached.
  static Result<CatalogueImportSummary> update(const std::string& text,
                                               const std::string& source = "lab.toml") {
    auto file = source.ends_with(".csv") ? parse_catalogue_csv(text, source)
                                         : parse_catalogue_toml(text, source);
    if (!file) return file.status();
    return import_catalogue(*file, {.update = true});
  }

  // An unknown code fails the test but gives an empty entry, so the caller's next comparison fails
  // too instead of reading through a missing result.
  static services::ProcedureInfo procedure(const std::string& code) {
    auto p = services::find_procedure_by_code(code);
    EXPECT_TRUE(p) << code;
    return p ? *p : services::ProcedureInfo{};
  }

  std::filesystem::path write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = lab_.root() / name;
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before a program is started to read it.
    std::ofstream(path) << text;
    return path;
  }

  // Needs the two command words first: --install is put right after them, ahead of options such as
  // --update. ZELKO_INSTALL is taken out of the environment so that the option alone names the
  // installation.
  testing::ProgramRun zelko(std::vector<std::string> args) {
    args.insert(args.begin() + 2, {"--install", lab_.root().string()});
    testing::ProgramOptions options;
    options.unset_env.push_back("ZELKO_INSTALL");
    return testing::run_program(testing::zelko_program(), args, options);
  }

  TestInstallation lab_;
};

TEST_F(CatalogueUpdate, ExportThenImportUpdateChangesNothing) {
  // Taken before the export, so a change made by either command would show in the comparison at
  // the end.
  const std::string before = tables();
  const std::string file = (lab_.root() / "catalogue.toml").string();
  testing::ProgramRun run = zelko({"catalogue", "export", "--out", file});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr(" procedures and 10 answers to " + file));

  run = zelko({"catalogue", "import", "--update", file});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // The 30 procedures and 10 answers include the four procedures and the one answer that the
  // constructor adds, so the odd values make the round trip as well.
  EXPECT_EQ(run.out,
            "Procedures added:      0 (with 0 reference ranges, 0 panels)\n"
            "Procedures changed:    0\n"
            "Procedures unchanged:  30\n"
            "Answers added:         0\n"
            "Answers changed:       0\n"
            "Answers unchanged:     10\n");
  // The version too: the stations have nothing to load again.
  EXPECT_EQ(tables(), before);

  // Standard output holds the same text as the file.
  run = zelko({"catalogue", "export"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Without --out the catalogue itself goes to standard output, so no summary line may be mixed
  // into it.
  EXPECT_EQ(run.out, TestInstallation::read_file(file));
  EXPECT_EQ(run.out, exported());
}

TEST_F(CatalogueUpdate, TheExportWritesEveryValue) {
  const std::string text = exported();
  // The stored byte E6 leaves as UTF-8. The range applies to anyone, and neither a class nor an
  // age is written for it.
  EXPECT_THAT(text, HasSubstr("[[procedure]]\ncode = \"FERR\"\nnumber = 200\nname = \"Ferritin\"\n"
                              "type = \"numeric\"\nunits = \"\xC2\xB5g/L\"\ndecimals = 1\n"
                              "factor = 1\nfrom_feed = true\n\n  [[procedure.range]]\n"
                              "  low = 30\n  high = 400\n"));
  EXPECT_THAT(text, HasSubstr("code = \"NOTE\"\nnumber = 201\nname = \"Comment\"\ntype = 3\n"));
  // Empty units are left out. An age of whole weeks is written as "4w", while 90061 seconds stay a
  // plain number. The limits are written as stored, not times the factor as the listing prints
  // them: with factor 0.001 the low limit still reads 1e-07.
  EXPECT_THAT(text, HasSubstr("name = \"Quote \\\"x\\\" \\\\ y\"\ntype = \"numeric\"\n"
                              "decimals = 3\nfactor = 0.001\n\n  [[procedure.range]]\n"
                              "  class = 7\n  subclass = 3\n  age_from = 90061\n"
                              "  age_to = \"4w\"\n  low = 1e-07\n  high = 0.45\n"));
  EXPECT_THAT(text, HasSubstr("type = \"panel\"\ndecimals = 1\nfactor = 1\n"
                              "members = [\"FERR\", \"ODD\"]\n"));
  EXPECT_THAT(text, HasSubstr("class = \"male\"\n  age_to = \"12y\"\n"));
  EXPECT_THAT(text, HasSubstr("confidential = true\n"));
  EXPECT_THAT(text, HasSubstr("[[answer]]\ncode = \"QUOTE\"\nnumber = 90\n"
                              "text = \"He said \\\"no\\\" \\\\ maybe\"\n"));
}

TEST_F(CatalogueUpdate, AnUpdateChangesWhatTheFileSaysAndNothingElse) {
  // Each file gives one procedure in full, and `changed` holds the parts expected to be reported,
  // in that order. What equals the catalogue is not reported: potassium's range 3.5 to 5.1 is
  // already there, so the first case lists no reference ranges. The cases share one installation
  // but touch different procedures, so none depends on another.
  const struct {
    const char* what;
    std::string file;
    std::vector<std::string> changed;
  } cases[] = {
      {"name, units and decimals",
       "[[procedure]]\ncode = \"K\"\nname = \"Potassium (serum)\"\ntype = \"numeric\"\n"
       "units = \"mEq/L\"\ndecimals = 2\n[[procedure.range]]\nlow = 3.5\nhigh = 5.1\n",
       {"name", "units", "decimals"}},
      {"ranges by class become one range",
       "[[procedure]]\ncode = \"CREA\"\nname = \"Creatinine\"\ntype = \"numeric\"\n"
       "units = \"mg/dL\"\ndecimals = 2\n[[procedure.range]]\nlow = 0.6\nhigh = 1.2\n",
       {"reference ranges"}},
      {"a normal text and the confidential flag",
       "[[procedure]]\ncode = \"HBSAG\"\nname = \"Hepatitis B surface antigen\"\ntype = \"text\"\n"
       "confidential = true\n[[procedure.range]]\nnormal = \"Negative\"\n",
       {"confidential", "reference ranges"}},
      {"a panel's members",
       "[[procedure]]\ncode = \"CBC\"\nname = \"Complete blood count\"\n"
       "type = \"panel\"\nmembers = [\"WBC\", \"HGB\"]\n",
       {"members"}},
      {"the CSV form",
       "procedure,CD4,CD4 lymphocytes,numeric,cells/uL,0,,no\nrange,CD4,,,,,500,1600\n",
       {"confidential", "reference ranges"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The CSV case is known by its first word; the name passed on then makes update() choose the
    // CSV parser.
    const bool csv = c.file.starts_with("procedure,");
    auto summary = update(c.file, csv ? "lab.csv" : "lab.toml");
    ASSERT_TRUE(summary) << summary.message();
    EXPECT_EQ(summary->procedures_changed, 1u);
    // Has to hold before the first change is read below.
    ASSERT_EQ(summary->changes.size(), 1u);
    EXPECT_EQ(summary->changes[0].what, c.changed);
  }

  // What a station reads now.
  ProcHandle h = 0;
  // From here the values are read through the platform's procedure calls rather than the services,
  // to show that the update reaches that side as well.
  ASSERT_EQ(proc_open(&h), 0);
  char name[PROC_NAME_LENGTH], units[PROC_UNITS_LENGTH], normal[16] = {};
  int decimals = 0;
  float low = 0, high = 0;
  uint32_t flags = 0;
  RangeProfile male{};
  male.range_class = 1;
  // 31557600 seconds are a year of 365.25 days, so this is an age of 40 years. The product,
  // 1262304000, still fits a 32-bit int.
  male.age_seconds = 40 * 31557600;
  ASSERT_EQ(proc_select(h, procedure("K").def.number), 0);
  proc_get_name(h, name);
  proc_get_units(h, units);
  proc_get_decimals(h, &decimals);
  EXPECT_EQ(text_of(name, sizeof name), "Potassium (serum)");
  EXPECT_EQ(text_of(units, sizeof units), "mEq/L");
  EXPECT_EQ(decimals, 2);
  ASSERT_EQ(proc_select(h, procedure("CREA").def.number), 0);
  // Creatinine had ranges by class before; a male profile must now get the one range that is left,
  // which names no class.
  ASSERT_EQ(proc_get_range(h, &male, &low, &high), 0);
  EXPECT_FLOAT_EQ(low, 0.6f);
  EXPECT_FLOAT_EQ(high, 1.2f);
  ASSERT_EQ(proc_select(h, procedure("HBSAG").def.number), 0);
  // Asks for 15 characters, and the same width goes to text_of, which cuts off the padding.
  ASSERT_EQ(proc_get_normal_text(h, &male, normal, 15), 0);
  EXPECT_EQ(text_of(normal, 15), "Negative");
  proc_get_flags(h, &flags);
  EXPECT_EQ(flags & PROC_CONFIDENTIAL, PROC_CONFIDENTIAL);
  ASSERT_EQ(proc_select(h, procedure("CD4").def.number), 0);
  proc_get_flags(h, &flags);
  EXPECT_EQ(flags & PROC_CONFIDENTIAL, 0u);
  ASSERT_EQ(proc_select(h, procedure("CBC").def.number), 0);
  // Room for four where the panel now has two members: the zeros left at the end show that no
  // former member remains.
  uint16_t members[4] = {};
  proc_get_members(h, members, 4, 0);
  EXPECT_THAT(members, ElementsAre(procedure("WBC").def.number, procedure("HGB").def.number, 0, 0));
  proc_close(h);

  // The rest of the catalogue is as it was: the same file again changes nothing.
  const std::string now = tables();
  // Exporting and importing again also checks that the changed values, not just the original ones,
  // survive the round trip.
  auto again = update(exported());
  ASSERT_TRUE(again) << again.message();
  EXPECT_EQ(again->procedures_changed, 0u);
  EXPECT_EQ(tables(), now);
}

TEST_F(CatalogueUpdate, AnAnswerTextChangesItsNumberNever) {
  // The file gives no number: the answer is found by its code and keeps the number it has, which
  // is 8 by the message below.
  auto summary = update("[[answer]]\ncode = \"NR\"\ntext = \"Not reactive\"\n");
  ASSERT_TRUE(summary) << summary.message();
  EXPECT_EQ(summary->answers_changed, 1u);
  auto nr = services::find_answer_by_code("NR");
  ASSERT_TRUE(nr);
  EXPECT_EQ(nr->text, "Not reactive");

  const std::string before = tables();
  const struct {
    std::string file, error;
  } refused[] = {
      {"[[answer]]\ncode = \"NR\"\ntext = \"Not reactive\"\nnumber = 77\n",
       "lab.toml:4:10: answer \"NR\" is number 8 in the catalogue; an answer's number never "
       "changes, since stored results hold it"},
      {"[[procedure]]\ncode = \"K\"\nnumber = 4\nname = \"Potassium\"\ntype = \"numeric\"\n",
       "lab.toml:3:10: procedure \"K\" is number 3 in the catalogue; a procedure's number never "
       "changes"},
  };
  for (const auto& r : refused) {
    auto result = update(r.file);
    ASSERT_FALSE(result) << r.file;
    EXPECT_EQ(result.message(), r.error);
  }
  EXPECT_EQ(tables(), before);
}

TEST_F(CatalogueUpdate, NoTypeOrFactorChangeUnderStoredResults) {
  // The counts come from the demo results and go into the expected messages. Both must be above 1,
  // since those messages use the plural.
  const int64_t hgb = *services::stored_result_count(procedure("HGB").def.number);
  const int64_t culture = *services::stored_result_count(procedure("UCUL").def.number);
  ASSERT_GT(hgb, 1);
  ASSERT_GT(culture, 1);
  const std::string before = tables();
  const struct {
    std::string file, error;
  } refused[] = {
      // The sodium change before it is not kept either.
      {"[[procedure]]\ncode = \"NA\"\nname = \"Sodium\"\ntype = \"numeric\"\ndecimals = 1\n"
       "[[procedure]]\ncode = \"HGB\"\nname = \"Hemoglobin\"\ntype = \"numeric\"\n"
       "units = \"g/dL\"\ndecimals = 1\nfactor = 1\n",
       "lab.toml:12:10: procedure 10 \"HGB\": its factor cannot change from 0.1 to 1 while " +
           std::to_string(hgb) +
           " results of it are stored: values are stored divided by the factor, so every one of "
           "them would print 10 times as large"},
      {"[[procedure]]\ncode = \"UCUL\"\nname = \"Urine culture\"\ntype = \"numeric\"\n",
       "lab.toml:4:8: procedure 40 \"UCUL\": its type cannot change from text to numeric while " +
           std::to_string(culture) +
           " results of it are stored: their answer numbers would be read as values"},
  };
  for (const auto& r : refused) {
    auto result = update(r.file);
    ASSERT_FALSE(result) << r.file;
    EXPECT_EQ(result.message(), r.error);
    // Compared after each refusal, so a partly kept file is caught with the case that caused it.
    EXPECT_EQ(tables(), before);
  }

  // Without values stored, both may change: an entry that holds no value keeps nothing.
  testing::add_result(9001, {{.proc = 202, .value_state = 4}});
  auto changed =
      update("[[procedure]]\ncode = \"ODD\"\nname = \"Odd\"\ntype = \"text\"\nfactor = 2\n");
  ASSERT_TRUE(changed) << changed.message();
  // The file leaves out decimals and ranges, and an update does not keep the old ones: the 3
  // decimals and the range of ODD go as well, and both are reported.
  EXPECT_THAT(changed->changes[0].what,
              ElementsAre("name", "type", "decimals", "factor", "reference ranges"));
  EXPECT_EQ(procedure("ODD").def.type, PROC_TYPE_TEXT);
  EXPECT_EQ(procedure("ODD").def.factor, 2);

  // This entry does hold a value, so from here on the factor is fixed. The file below leaves the
  // factor out, which means 1: the stored 1 prints as 2 now and would print as 1. With no factor
  // line to point at, the error names the start of the entry, 1:1.
  testing::add_result(9002, {{.proc = 202, .value = 1}});
  auto kept = update("[[procedure]]\ncode = \"ODD\"\nname = \"Odd\"\ntype = \"text\"\n");
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.message(),
            "lab.toml:1:1: procedure 202 \"ODD\": its factor cannot change from 2 to 1 while 1 "
            "result of it is stored: values are stored divided by the factor, so every one of "
            "them would print 2 times smaller");
}

TEST_F(CatalogueUpdate, PanelsHoldNoPanels) {
  // ODD is a member of XP: it cannot become a panel.
  auto refused = update(
      "[[procedure]]\ncode = \"ODD\"\nname = \"Odd\"\ntype = \"panel\"\n"
      "factor = 0.001\nmembers = [\"FERR\"]\n");
  // FERR would be a proper member; the refusal comes from panel 203 holding ODD, as a panel may
  // not contain another.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(),
            "lab.toml:4:8: procedure 202 \"ODD\" is a member of panel 203 and cannot become a "
            "panel itself");
  // A panel that becomes a numeric procedure gives up its members.
  auto changed = update("[[procedure]]\ncode = \"XP\"\nname = \"Extra\"\ntype = \"numeric\"\n");
  ASSERT_TRUE(changed) << changed.message();
  EXPECT_TRUE(procedure("XP").members.empty());
  EXPECT_EQ(procedure("XP").def.type, PROC_TYPE_NUMERIC);
}

TEST_F(CatalogueUpdate, AProcedureFollowsTheFeedUntilAPersonSetsIt) {
  // Kept apart from the range because from_feed has to come between them: in TOML a key after
  // [[procedure.range]] belongs to the range, not to the procedure.
  const std::string ferritin =
      "[[procedure]]\ncode = \"FERR\"\nnumber = 200\nname = \"Ferritin\"\ntype = \"numeric\"\n"
      "units = \"\xC2\xB5g/L\"\ndecimals = 1\n";
  const std::string range = "[[procedure.range]]\nlow = 30\nhigh = 400\n";
  // As exported: unchanged, and still the feed's.
  auto summary = update(ferritin + "from_feed = true\n" + range);
  ASSERT_TRUE(summary) << summary.message();
  EXPECT_EQ(summary->procedures_unchanged, 1u);
  EXPECT_TRUE(procedure("FERR").def.from_feed);
  // A person's change takes it over, even where the file still says it follows the feed.
  summary = update(ferritin + "from_feed = true\n" + "[[procedure.range]]\nlow = 20\nhigh = 400\n");
  ASSERT_TRUE(summary) << summary.message();
  // The feed mark is not reported as a change of its own here; it is cleared along with the change
  // of the range.
  EXPECT_THAT(summary->changes[0].what, ElementsAre("reference ranges"));
  EXPECT_FALSE(procedure("FERR").def.from_feed);
  // Once set by a person, a file cannot hand it back: nothing to change.
  summary = update(ferritin + "from_feed = true\n" + "[[procedure.range]]\nlow = 20\nhigh = 400\n");
  ASSERT_TRUE(summary) << summary.message();
  // The file and the catalogue now differ in the feed mark alone, and that difference does not
  // count.
  EXPECT_EQ(summary->procedures_unchanged, 1u);
  EXPECT_FALSE(procedure("FERR").def.from_feed);
}

TEST_F(CatalogueUpdate, LeavingOutTheFeedMarkTakesAProcedureOver) {
  const std::string before = tables();
  // The values are those the catalogue already has. Leaving out from_feed is the one difference,
  // and it is enough to take the procedure over.
  auto summary = update(
      "[[procedure]]\ncode = \"FERR\"\nname = \"Ferritin\"\ntype = \"numeric\"\n"
      "units = \"\xC2\xB5g/L\"\ndecimals = 1\n[[procedure.range]]\nlow = 30\nhigh = 400\n");
  ASSERT_TRUE(summary) << summary.message();
  EXPECT_THAT(summary->changes[0].what, ElementsAre("set by a person"));
  EXPECT_FALSE(procedure("FERR").def.from_feed);
  EXPECT_NE(tables(), before);

  // Without --update the same file is refused, and says how to change it.
  auto file = parse_catalogue_toml(exported(), "lab.toml");
  ASSERT_TRUE(file);
  services::CatalogueBatch feed;
  // Copies the definition without the ranges, so the file for FERR2 further down needs no range to
  // match it.
  services::ProcedureDef d = procedure("FERR").def;
  d.number = 210;
  d.code = "FERR2";
  d.from_feed = true;
  feed.procedures.push_back(d);
  ASSERT_TRUE(services::add_to_catalogue(feed));
  // No update option here: a plain import accepts entries that are already in the catalogue as
  // long as they are the same.
  auto unchanged = import_catalogue(*file);
  ASSERT_TRUE(unchanged) << unchanged.message();  // FERR2 is not in the file: left alone
  file = parse_catalogue_toml(
      "[[procedure]]\ncode = \"FERR2\"\nname = \"Ferritin\"\ntype = \"numeric\"\n"
      "units = \"\xC2\xB5g/L\"\ndecimals = 1\n",
      "lab.toml");
  ASSERT_TRUE(file);
  // FERR2 matches the file except for the feed mark, so the refusal can have no other cause.
  auto refused = import_catalogue(*file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(),
            "lab.toml:1:1: procedure \"FERR2\" is already in the catalogue, but it follows the "
            "feed; the import adds procedures and changes them only with --update");
}

TEST_F(CatalogueUpdate, TheCommandNamesWhatItChanged) {
  // Three things differ from the demo lab: potassium's decimals, 2 for 1, its high limit, 5.2 for
  // 5.1, and the text of answer NR.
  const auto file = write("k.toml",
                          "[[procedure]]\ncode = \"K\"\nname = \"Potassium\"\ntype = \"numeric\"\n"
                          "units = \"mmol/L\"\ndecimals = 2\n[[procedure.range]]\nlow = 3.5\n"
                          "high = 5.2\n[[answer]]\ncode = \"NR\"\ntext = \"Not reactive\"\n");
  testing::ProgramRun run = zelko({"catalogue", "import", file.string()});
  EXPECT_EQ(run.exit_status, 1);
  // The refusal names one difference, the decimals, although the range and the answer differ too.
  // The file's full path stands where the other tests have "lab.toml".
  EXPECT_EQ(run.err, "zelko catalogue import: " + file.string() +
                         ":1:1: procedure \"K\" is already in the catalogue, but it has 1 "
                         "decimals; the import adds procedures and changes them only with "
                         "--update\nNothing was added to the catalogue.\n");
  // The very same file passes once --update is given.
  run = zelko({"catalogue", "import", "--update", file.string()});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // The reference ranges in the first line belong to added procedures; potassium's new range
  // appears in the "Changed" line instead, after its code and number.
  EXPECT_EQ(run.out,
            "Procedures added:      0 (with 0 reference ranges, 0 panels)\n"
            "Procedures changed:    1\n"
            "Procedures unchanged:  0\n"
            "Answers added:         0\n"
            "Answers changed:       1\n"
            "Answers unchanged:     0\n"
            "Changed K (3): decimals, reference ranges\n");
}

}  // namespace
}  // namespace zelko::catalogue
