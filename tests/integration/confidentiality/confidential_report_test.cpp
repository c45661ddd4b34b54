// Confidential procedures in a whole report run: what each destination and technologist gets,
// and what a failing filter or set-up does to the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "host/services/technologists.h"
#include "tests/integration/report/report_fixture.h"
#include "tests/support/test_database.h"

namespace zelko::testing {
namespace {

using ::testing::HasSubstr;

// Runs the abnormal results report over a small lab and compares what comes out with and without
// the confidential right. SetUp stores the catalogue, sites, technologists and three patients'
// results; a test then signs somebody on or damages the data, calls Run and reads its Outcome:
// report text, logged errors, screen, tones and files. Listed reduces the report text to known
// names in print order, for comparison with kEverything or kWithheld. Sign-on and damage have to
// come before Run, because the filter is set up within the run.
class ConfidentialReportTest : public ReportTest {
 protected:
  void SetUp() override {
    services::CatalogueBatch batch;
    auto proc = [&](uint16_t number, const char* name, int type, uint32_t flags) {
      services::ProcedureDef def;
      def.number = number;
      def.code = "C" + std::to_string(number);
      def.name = name;
      def.type = type;
      def.flags = flags;
      batch.procedures.push_back(def);
    };
    proc(101, "Potassium", PROC_TYPE_NUMERIC, 0);
    proc(102, "Panel secret", PROC_TYPE_NUMERIC, PROC_CONFIDENTIAL);
    proc(103, "Panel plain", PROC_TYPE_NUMERIC, 0);
    proc(120, "HIV antibody", PROC_TYPE_NUMERIC, PROC_CONFIDENTIAL);
    proc(300, "Screening panel", PROC_TYPE_PANEL, 0);
    // 300 joins plain 101 and 103 with confidential 102, so that 101 can be seen to print for
    // ALPHA, who has no panel, and to vanish for CHARLIE.
    batch.panels = {{300, {101, 102, 103}}};
    Catalogue(batch);
    Site("Secure printer", SITE_TYPE_PRINTER, SITE_CONFIDENTIAL_OK);
    Site("Ward printer");
    Technologist("CONF", RIGHT_CONFIDENTIAL, false);
    Technologist("PLN", 0, false);

    const uint32_t day = fixed_day();
    // ALPHA mixes a plain and a confidential entry: a filtered report must keep the patient and
    // Potassium and drop the HIV antibody line alone.
    AddCase({.number = 1, .id = "P1", .last = "ALPHA"},
            {.patient = 1, .result = 11, .lab_number = "L1"},
            {.number = 11, .date = day + 1, .entries = {{101, 6, 0x80}, {120, 1, 0x80}}});
    // BRAVO has one entry and it is confidential, so once it is withheld the patient's name must
    // not print either.
    AddCase({.number = 2, .id = "P2", .last = "BRAVO"},
            {.patient = 2, .result = 12, .lab_number = "L2"},
            {.number = 12, .date = day + 2, .entries = {{120, 1, 0x80}}});
    // Member entries before and after the panel's own entry.
    AddCase({.number = 3, .id = "P3", .last = "CHARLIE"},
            {.patient = 3, .result = 13, .lab_number = "L3"},
            {.number = 13,
             .date = day + 3,
             .entries = {{103, 3, 0x80}, {300, 0, 0}, {101, 6, 0x80}, {102, 2, 0x80}}});
  }

  // The report's patient and procedure names, in order.
  static std::vector<std::string> Listed(const Outcome& out) {
    std::vector<std::string> listed;
    std::istringstream in(out.report);
    for (std::string line; std::getline(in, line);) {
      for (const char* name : {"ALPHA", "BRAVO", "CHARLIE", "Potassium", "Panel secret",
                               "Panel plain", "HIV antibody"}) {
        // A name is added once for each line it stands in. Names outside the list, such as DELTA
        // or the panel's own, are passed over, so a test that adds a patient sees just the
        // procedures here.
        if (line.find(name) != std::string::npos) listed.push_back(name);
      }
    }
    return listed;
  }
};

using Names = std::vector<std::string>;
// Entries print in stored order: CHARLIE's 103, 101 and 102 give Panel plain, Potassium and Panel
// secret.
const Names kEverything = {"ALPHA",   "Potassium",   "HIV antibody", "BRAVO",       "HIV antibody",
                           "CHARLIE", "Panel plain", "Potassium",    "Panel secret"};
// CHARLIE loses 102 and with it 101 and 103, since all three are members of panel 300, which
// stands in the same result.
const Names kWithheld = {"ALPHA", "Potassium"};

TEST_F(ConfidentialReportTest, PrinterThatMayReceiveThem) {
  // NOTE is given no rights, so the full list has to come from the site's SITE_CONFIDENTIAL_OK.
  Technologist("NOTE", 0, true);
  EXPECT_EQ(Listed(Run({.site = "Secure printer"})), kEverything);
}

TEST_F(ConfidentialReportTest, PrinterThatMayNotWhoeverIsSignedOn) {
  // CONF holds the right, yet a printer is judged by its own attributes, so this sign-on must
  // change nothing.
  lab().sign_on("CONF");
  EXPECT_EQ(Listed(Run({.site = "Ward printer"})), kWithheld);
}

TEST_F(ConfidentialReportTest, OwnScreenOfATechnologistWithTheRight) {
  // The sign-on that makes no difference at the ward printer opens the full list here, because the
  // screen is judged by its user.
  lab().sign_on("CONF");
  EXPECT_EQ(Listed(Run({.site = "Screen"})), kEverything);
}

TEST_F(ConfidentialReportTest, OwnScreenOfATechnologistWithout) {
  lab().sign_on("PLN");
  EXPECT_EQ(Listed(Run({.site = "Screen"})), kWithheld);
}

TEST_F(ConfidentialReportTest, OwnScreenWithNobodySignedOn) {
  EXPECT_EQ(Listed(Run({.site = "Screen"})), kWithheld);
}

// Procedure-0 entries are passed over: the HIV result after one never reaches a printer that may
// not receive it, and the entries around it are printed as usual.
TEST_F(ConfidentialReportTest, AProcedureZeroEntryNeverEndsTheFilter) {
  // 103 prints here although CHARLIE loses it, since this result has no entry for panel 300. The
  // second zero entry stands between 120 and 103, so a filter that ended there would show up in
  // the lines after it.
  AddCase({.number = 4, .id = "P4", .last = "DELTA"},
          {.patient = 4, .result = 14, .lab_number = "L4"},
          {.number = 14,
           .date = fixed_day() + 4,
           .entries = {{101, 6, 0x80}, {0, 0, 0}, {120, 1, 0x80}, {0, 0, 0}, {103, 3, 0x80}}});
  const Outcome out = Run({.site = "Ward printer"});
  auto line = [](const std::string& name, const std::string& value) {
    // Callers pass the value already right-aligned to six characters, as in "     6".
    return "    " + Padded(name, 30) + std::string(14, ' ') + value + " H \n";
  };
  auto patient = [](const std::string& name, const std::string& number) {
    // The comma counts towards the 32 characters of the name, so the lab number starts at offset
    // 32 + 22 = 54.
    return Padded(name + ",", 32) + Padded("P" + number, 22) + Padded("L" + number, 24) + "\n";
  };
  // The whole text is compared, so a stray blank line or a heading for BRAVO or CHARLIE fails as
  // surely as a leaked value.
  EXPECT_EQ(out.report,
            "<FS>" + Page("Abnormal Results Report for <no doctor>: 03/16/26 to 03/16/26", 1) +
                "\n" + patient("ALPHA", "1") + line("Potassium", "     6") + "\n" +
                patient("DELTA", "4") + line("Potassium", "     6") +
                line("Panel plain", "     3") + "<NP>\n");
  for (const fs::path& file : out.files) fs::remove(file);
  EXPECT_EQ(Listed(Run({.site = "Secure printer"})),
            (Names{"ALPHA", "Potassium", "HIV antibody", "BRAVO", "HIV antibody", "CHARLIE",
                   "Panel plain", "Potassium", "Panel secret", "Potassium", "HIV antibody",
                   "Panel plain"}))
      << "a site with the right gets it";
}

// A result the filter cannot work through is logged and skipped; the scan goes on.
TEST_F(ConfidentialReportTest, AnInvalidPanelMemberSkipsThatResultOnly) {
  // Panel 301 is first stored through the catalogue with a valid member, 103; the bad member is
  // then written straight into the table.
  services::CatalogueBatch batch;
  services::ProcedureDef panel;
  panel.number = 301;
  panel.code = "P301";
  panel.name = "Damaged panel";
  panel.type = PROC_TYPE_PANEL;
  batch.procedures = {panel};
  batch.panels = {{301, {103}}};
  Catalogue(batch);
  // A member the catalogue does not have.
  Check(testing::without_reference_checks(lab().db()));
  Check(
      lab().db().exec("INSERT INTO panel_members (panel, position, member) VALUES (301, 9, 777)"));
  // The record carries result number 11, ALPHA's from SetUp, so the scan still counts three
  // results. It is zeroed first so that fields and entries not set below hold no stray bytes.
  ResultRecord alpha;
  std::memset(&alpha, 0, sizeof alpha);
  alpha.result_number = 11;
  alpha.entry_count = 3;
  alpha.entries[0] = {301, 16, 0, 0, 0, {}};
  alpha.entries[1] = {101, 16, 0, 6, 0x80, {}};
  alpha.entries[2] = {103, 16, 0, 3, 0x80, {}};
  {
    records::LabWriter writer(lab().db());
    Check(writer.put(alpha));
    Check(writer.commit());
  }
  const Outcome out = Run({.site = "Ward printer"});
  EXPECT_EQ(Listed(out), Names{}) << "ALPHA's result skipped; BRAVO's and CHARLIE's withheld";
  ASSERT_EQ(out.errors.size(), 1u);
  EXPECT_EQ(out.errors[0].code, 0x85F5E100u);
  // The number is logged in hexadecimal: 777 is 3 * 256 + 9, hence 309.
  EXPECT_EQ(out.errors[0].text, "ModifyResultRecord(): proclist contains invalid procno [309]");
  EXPECT_THAT(out.screen, HasSubstr(Message(15))) << "the scan went on to the end";
  EXPECT_EQ(out.scanned, "3");
  const StationProfile& station = lab().session().station();
  // Stops the test if the tone is switched off, as its pitch could not then be expected among the
  // tones played.
  ASSERT_TRUE(station.tone1_enabled);
  EXPECT_NE(std::find(out.tones.begin(), out.tones.end(), int{station.tone1_pitch}),
            out.tones.end())
      << "message 8 with tone 1";
}

// An entry starts with its procedure number, low byte first, so E7 03 is 0x03E7, or 999. BRAVO is
// missing from the filtered list in any case, so it is the logged error that shows the damaged
// entry was met.
TEST_F(ConfidentialReportTest, AnUnknownProcedureSkipsThatResultOnly) {
  // BRAVO's entry becomes procedure 999.
  Check(SetEntries(12, [](std::string& entries) { entries.replace(0, 2, "\xE7\x03", 2); }));
  const Outcome out = Run({.site = "Ward printer"});
  EXPECT_EQ(Listed(out), kWithheld);
  ASSERT_EQ(out.errors.size(), 1u);
  EXPECT_EQ(out.errors[0].code, 0x85F5E100u);
  EXPECT_EQ(out.errors[0].text, "ModifyResultRecord(): Invalid Procno [3E7]");
  EXPECT_EQ(out.jobs.size(), 1u);
}

TEST_F(ConfidentialReportTest, AFailedSetUpScansNothing) {
  lab().sign_on("PLN");
  // Removing PLN after the sign-on leaves the session with a code that the lookup can no longer
  // find.
  Check(services::remove_technologist(lab().db(), "PLN"));
  const Outcome out = Run({.site = "Screen"});
  ASSERT_EQ(out.errors.size(), 1u);
  EXPECT_EQ(out.errors[0].code, 0x85F5E100u);
  EXPECT_EQ(out.errors[0].text, "SetConCheckInfo(): Invalid tech code");
  EXPECT_EQ(out.errors[0].source, std::string(lab().context()->names->module_name));
  EXPECT_THAT(out.screen, HasSubstr(Message(8)));
  // The count stays empty, where the run over a damaged panel reports 3, because the scan never
  // started.
  EXPECT_EQ(out.scanned, "");
  EXPECT_TRUE(out.files.empty());
}

TEST_F(ConfidentialReportTest, TraceLinesOnlyFromTraceLevelTwo) {
  const fs::path trace = lab().root() / "DATA" / "trace.log";
  // Level 1 has to run first: both runs use the same trace file, and lines left by level 2 would
  // fail the check for an empty one.
  lab().session().options().trace_level = 1;
  Run({.site = "Ward printer"});
  EXPECT_FALSE(fs::exists(trace) && fs::file_size(trace) > 0);
  lab().session().options().trace_level = 2;
  Run({.site = "Ward printer"});
  EXPECT_THAT(TestInstallation::read_file(trace), HasSubstr("removePanel(): Panel Procs List"));
}

}  // namespace
}  // namespace zelko::testing
