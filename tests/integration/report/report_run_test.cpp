// The report run end to end: the form filled, F2, the scan, the doctor sections, the file
// and where it went.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "tests/integration/report/report_fixture.h"
#include "tests/support/test_names.h"

namespace zelko::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kAbnormal = "Abnormal Results Report";
constexpr const char* kCritical = "Critical Results Report";
constexpr const char* kDates = "03/16/26 to 03/16/26";

// Abnormal bit 7 with the letter bit 0 (position 20, 'U' in the test's letter text).
constexpr uint16_t kHigh = 0x0081;

class ReportRunTest : public ReportTest {
 protected:
  void SetUp() override {
    services::CatalogueBatch batch;
    batch.procedures = {
        {.number = 101, .code = "K", .name = "Potassium", .units = "mmol/L", .decimals = 1},
        {.number = 102, .code = "NA", .name = "Sodium", .units = "mmol/L"},
    };
    batch.ranges = {Range(101, 3.5, 5.1), Range(102, 135, 145)};
    Catalogue(batch);
    Doctor("SMITH", "SMITH", "JANE");
    Doctor("JONES", "JONES", "PETER", "", "", "DR");
    // The letter of flag position p is character p + 1: position 0 is A, position 20 is U.
    lab().set_info("AbFlagText", "-ABCDEFGHIJKLMNOPQRSTU");
  }

  uint32_t day() const { return fixed_day(); }

  // One patient of SMITH with a high potassium on the test day.
  void AddAdams() {
    AddCase({.number = 1,
             .id = "P0001",
             .last = "ADAMS",
             .first = "JOHN",
             .initial = 'Q',
             .doctor = "SMITH"},
            {.patient = 1, .result = 11, .doctor = "SMITH", .lab_number = "L-1001"},
            {.number = 11, .date = day() + 3600, .entries = {{101, 6.2f, kHigh}}});
  }

  static std::string PatientLine(const std::string& name, const std::string& id,
                                 const std::string& lab_number) {
    return Padded(name, 32) + Padded(id, 22) + Padded(lab_number, 24) + "\n";
  }
};

TEST_F(ReportRunTest, WritesTheReportAndShowsItOnTheUsersScreen) {
  Heading({"CITY HOSPITAL LABORATORY", "", "Department of Pathology"});
  AddAdams();
  const Outcome out = Run({});

  const std::string expected =
      "<FS>"
      "<HD 4 0><FS>\n" +
      Padded("CITY HOSPITAL LABORATORY", 80) + "\n" + std::string(80, ' ') + "\n" +
      Padded("Department of Pathology", 80) + "\n" +
      "Date : 03/16/26 Time : 10:30  Test Laboratory" + std::string(23, ' ') + "Page 1\n" +
      "Abnormal Results Report for SMITH, JANE: 03/16/26 to 03/16/26\n"
      "\n"
      "---  Patient Name  ---------------  ID  ----------------  Lab No.  ------------\n"
      "\n"
      "ADAMS, JOHN Q.                  P0001                 L-1001                  \n"
      "    Potassium                       mmol/L         6.2 U   (   3.5 -    5.1)\n"
      "<NP>\n";
  EXPECT_EQ(out.report, expected);

  ASSERT_TRUE(out.shown.has_value()) << "a display site gets a file-list entry";
  EXPECT_STREQ(out.shown->group, "USER");
  EXPECT_STREQ(out.shown->application, "GENUSER");
  EXPECT_STREQ(out.shown->program, "TEXTDISP");
  EXPECT_EQ(out.shown->value, 0);
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%08X 4 ", lab().display_site());
  EXPECT_EQ(std::string(out.shown->arguments),
            prefix + out.files.at(0).string() + " \"Abnormal Results Report\"");
  EXPECT_TRUE(out.jobs.empty()) << "the display never touches the spooler";
  EXPECT_TRUE(out.errors.empty());

  const auto permissions = fs::status(out.files.at(0)).permissions();
  EXPECT_EQ(permissions, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(out.files.at(0).extension(), ".LST");
}

TEST_F(ReportRunTest, QueuesTheFileForAPrinterSiteAndStoresTheChoice) {
  const uint32_t printer = Site("Ward 4 printer");
  Technologist("TC1", 0, true);
  AddAdams();
  const Outcome out = Run({.critical = false, .site = "  Ward 4 printer"});

  EXPECT_THAT(out.screen, HasSubstr(Message(2)));
  EXPECT_FALSE(out.shown.has_value());
  ASSERT_EQ(out.files.size(), 1u) << "the file stays for the spooler";
  ASSERT_EQ(out.jobs.size(), 1u);
  const spool::SpoolJob& job = out.jobs[0];
  EXPECT_EQ(job.site, printer);
  EXPECT_EQ(job.kind, JOB_KIND_REPORT_FILE);
  EXPECT_EQ(job.path, out.files[0].string());
  EXPECT_EQ(job.title, kAbnormal);
  EXPECT_EQ(job.station, 1);
  EXPECT_EQ(job.tech_code, "TC1");
  auto header =
      lab().db().prepare("SELECT description, app_name, module_id, length(record) FROM spool_jobs");
  ASSERT_TRUE(header.is_ok());
  ASSERT_TRUE(header->step());
  EXPECT_EQ(header->column_text(0), "") << "16 blanks";
  std::string app_name(host_app_name(), 8);
  app_name.erase(app_name.find_last_not_of(' ') + 1);
  EXPECT_EQ(header->column_text(1), app_name);
  EXPECT_EQ(header->column_text(2), "Zelko");
  EXPECT_EQ(header->column_int(3), static_cast<int64_t>(sizeof(ReportFileJob)));
  EXPECT_THAT(out.report, HasSubstr("ADAMS, JOHN Q."));

  char id[16];
  std::snprintf(id, sizeof id, "%X", printer);
  EXPECT_EQ(lab().info("abnormal:parms"), "0");
  EXPECT_EQ(lab().info("abnormal_report 1"), id);
  EXPECT_EQ(lab().info("abnormal_report"), id);
}

// Sections in code order with case folded: no doctor first, each doctor on a new page, the
// page number running on; a code the directory does not know is "<no doctor>" too.
TEST_F(ReportRunTest, OneSectionPerDoctorInCodeOrder) {
  Heading({"CITY LAB"});
  AddCase({.number = 1, .id = "P1", .last = "ADAMS", .first = "JOHN", .doctor = "SMITH"},
          {.patient = 1, .result = 11, .doctor = "SMITH", .lab_number = "L1"},
          {.number = 11, .date = day() + 100, .entries = {{101, 6.2f, kHigh}}});
  AddCase({.number = 2, .id = "P2", .last = "BAKER", .first = "ANN"},
          {.patient = 2, .result = 12, .lab_number = "L2"},
          {.number = 12, .date = day() + 200, .entries = {{101, 6.3f, kHigh}}});
  AddCase({.number = 3, .id = "P3", .last = "CLARK", .first = "EVE", .doctor = "jones"},
          {.patient = 3, .result = 13, .doctor = "WHO", .lab_number = "L3"},
          {.number = 13, .date = day() + 300, .entries = {{101, 6.4f, kHigh}}});
  const Outcome out = Run({});

  const std::string potassium = "    Potassium                       mmol/L         ";
  const std::string range = " U   (   3.5 -    5.1)\n";
  std::string expected = "<FS>";
  expected += Page(std::string(kAbnormal) + " for <no doctor>: " + kDates, 1) + "\n" +
              PatientLine("BAKER, ANN", "P2", "L2") + potassium + "6.3" + range + "<NP>\n";
  expected += Page(std::string(kAbnormal) + " for JONES, PETER DR: " + kDates, 2) + "\n" +
              PatientLine("CLARK, EVE", "P3", "L3") + potassium + "6.4" + range + "<NP>\n";
  expected += Page(std::string(kAbnormal) + " for SMITH, JANE: " + kDates, 3) + "\n" +
              PatientLine("ADAMS, JOHN", "P1", "L1") + potassium + "6.2" + range + "<NP>\n";
  expected += Page(std::string(kAbnormal) + " for <no doctor>: " + kDates, 4) + "\n" +
              PatientLine("CLARK, EVE", "P3", "L3") + potassium + "6.4" + range + "<NP>\n";
  EXPECT_EQ(out.report, expected);
}

// What a case puts in DATA's heading file before the run.
using HeadingMaker = std::function<void(const fs::path& heading_file)>;

HeadingMaker heading_lines(std::vector<std::string> lines) {
  return [lines](const fs::path& file) {
    const Status written = install::write_report_heading(file, lines);
    ASSERT_TRUE(written.is_ok()) << written.message();
  };
}

HeadingMaker heading_bytes(std::string bytes) {
  return [bytes](const fs::path& file) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  };
}

HeadingMaker no_heading_file() {
  return [](const fs::path& file) { fs::remove(file); };
}

struct PageBreakCase {
  std::string what;
  HeadingMaker heading;
  std::vector<std::string> printed_heading;  // the heading lines each page begins with
  int body_lines;                            // the lines of a page after its heading block
};

class ReportPageBreak : public ReportRunTest,
                        public ::testing::WithParamInterface<PageBreakCase> {};

// A page holds its heading block and 54 - h body lines, h being the heading lines printed; the
// next page repeats the title with the next page number.
TEST_P(ReportPageBreak, ThePageHoldsItsHeadingAndTheRestOfItsLines) {
  const PageBreakCase& c = GetParam();
  c.heading(HeadingFile());
  LabResult result{.number = 11, .date = day() + 60, .entries = {}};
  for (int i = 0; i < 60; ++i) result.entries.push_back({101, 6.0f, kHigh});
  AddCase({.number = 1, .id = "P", .last = "LONG", .first = "LIST", .doctor = "SMITH"},
          {.patient = 1, .result = 11, .doctor = "SMITH", .lab_number = "L"}, result);
  const Outcome out = Run({});

  const std::string title = std::string(kAbnormal) + " for SMITH, JANE: " + kDates;
  const std::string line =
      "    Potassium                       mmol/L         6.0 U   (   3.5 -    5.1)\n";
  std::string expected = "<FS>" + HeadingBlock(c.printed_heading, title, 1) + "\n" +
                         PatientLine("LONG, LIST", "P", "L");
  for (int i = 0; i < c.body_lines - 2; ++i) expected += line;
  expected += "<NP>\n" + HeadingBlock(c.printed_heading, title, 2);
  for (int i = c.body_lines - 2; i < 60; ++i) expected += line;
  expected += "<NP>\n";
  EXPECT_EQ(out.report, expected);
}

// Two bytes and 100 characters: line 1 and the first 20 characters of line 2.
std::string short_heading_file() {
  std::string bytes = "\x02";
  bytes += '\0';
  return bytes + std::string(80, 'A') + std::string(20, 'B');
}

INSTANTIATE_TEST_SUITE_P(
    Headings, ReportPageBreak,
    ::testing::Values(
        // Trailing blank lines are not printed.
        PageBreakCase{"with a blank line inside the heading",
                      heading_lines({"LINE ONE", "", "LINE THREE", "", ""}),
                      {"LINE ONE", "", "LINE THREE"},
                      51},
        PageBreakCase{"with an empty heading", heading_lines({"", ""}), {}, 54},
        PageBreakCase{"without heading file", no_heading_file(), {}, 54},
        PageBreakCase{"with a short heading file",
                      heading_bytes(short_heading_file()),
                      {std::string(80, 'A'), std::string(20, 'B')},
                      52}),
    [](const ::testing::TestParamInfo<PageBreakCase>& info) { return test_name(info.param.what); });

TEST_F(ReportRunTest, HeadingFileOfTwoBytesOrLessIsBlank) {
  for (const char* bytes : {"", "\x01"}) {
    std::ofstream(HeadingFile(), std::ios::binary | std::ios::trunc) << bytes;
    AddAdams();
    const Outcome out = Run({});
    EXPECT_THAT(out.report, ::testing::StartsWith("<FS><HD 4 0><FS>\nDate : 03/16/26"));
    for (const fs::path& file : out.files) fs::remove(file);
    Check(
        lab().db().exec("DELETE FROM patients; DELETE FROM requests; DELETE FROM results; "
                        "DELETE FROM result_index"));
  }
}

// The form's code keeps the rows of that code, found through the patient's or the request's
// doctor, case ignored; under the patient's own doctor every request is listed, under the
// request's doctor only that doctor's requests.
TEST_F(ReportRunTest, DoctorFilterThroughThePatientsOrTheRequestsDoctor) {
  Site("Ward printer");
  Add({.number = 1, .id = "P1", .last = "OWN", .first = "DOCTOR", .doctor = "SMITH"});
  Add({.number = 2, .id = "P2", .last = "REQUEST", .first = "DOCTOR", .doctor = "JONES"});
  Add({.number = 3, .id = "P3", .last = "OTHER", .first = "DOCTOR", .doctor = "JONES"});
  Add({.patient = 1, .result = 11, .doctor = "JONES", .lab_number = "L11"});
  Add({.patient = 2, .result = 12, .doctor = "Smith", .lab_number = "L12"});
  Add({.patient = 2, .result = 13, .doctor = "JONES", .lab_number = "L13"});
  Add({.patient = 3, .result = 14, .doctor = "JONES", .lab_number = "L14"});
  for (uint32_t r : {11, 12, 13, 14}) {
    Add({.number = r, .date = day() + r, .entries = {{101, 6.2f, kHigh}}});
  }
  const Outcome out = Run({.code = "  smith", .site = "Ward printer"});
  EXPECT_EQ(out.code, "smith   ") << "the code is left-justified in the form itself";
  EXPECT_EQ(out.scanned, "4");
  EXPECT_EQ(out.printed, "2");
  const std::string line =
      "    Potassium                       mmol/L         6.2 U   (   3.5 -    5.1)\n";
  EXPECT_EQ(out.report, "<FS>" + Page(std::string(kAbnormal) + " for SMITH, JANE: " + kDates, 1) +
                            "\n" + PatientLine("OWN, DOCTOR", "P1", "L11") + line + "\n" +
                            PatientLine("REQUEST, DOCTOR", "P2", "L12") + line + "<NP>\n");
}

TEST_F(ReportRunTest, APatientWithTwoDoctorsIsListedUnderBoth) {
  AddCase({.number = 1, .id = "P1", .last = "TWO", .first = "DOCTORS", .doctor = "SMITH"},
          {.patient = 1, .result = 11, .doctor = "JONES", .lab_number = "L11"},
          {.number = 11, .date = day() + 1, .entries = {{101, 6.2f, kHigh}}});
  // Found again through a second result: still one row per doctor.
  Add({.patient = 1, .result = 12, .doctor = "JONES", .lab_number = "L12"});
  Add({.number = 12, .date = day() + 2, .entries = {{101, 6.3f, kHigh}}});
  const Outcome out = Run({});
  const std::string body =
      "\n" + PatientLine("TWO, DOCTORS", "P1", "L11") +
      "    Potassium                       mmol/L         6.2 U   (   3.5 -    5.1)\n" + "\n" +
      PatientLine("TWO, DOCTORS", "P1", "L12") +
      "    Potassium                       mmol/L         6.3 U   (   3.5 -    5.1)\n";
  EXPECT_EQ(out.report,
            "<FS>" + Page(std::string(kAbnormal) + " for JONES, PETER DR: " + kDates, 1) + body +
                "<NP>\n" + Page(std::string(kAbnormal) + " for SMITH, JANE: " + kDates, 2) + body +
                "<NP>\n");
}

TEST_F(ReportRunTest, DateRangeEdges) {
  Site("Ward printer");
  struct Entry_ {
    const char* lab_number;
    uint32_t date;
    uint8_t kind, state;
  } entries[] = {
      {"BEFORE", day() - 1, 2, 2},    {"FIRST", day(), 2, 2},       {"LAST", day() + 86399, 2, 2},
      {"AFTER", day() + 86400, 2, 2}, {"KIND 3", day() + 10, 3, 2}, {"STATE 1", day() + 10, 2, 1},
  };
  uint32_t n = 1;
  for (const Entry_& e : entries) {
    AddCase({.number = n, .id = "P", .last = e.lab_number, .doctor = "SMITH"},
            {.patient = n, .result = n, .doctor = "SMITH", .lab_number = e.lab_number},
            {.number = n,
             .date = e.date,
             .entries = {{101, 6.2f, kHigh}},
             .index_kind = e.kind,
             .index_state = e.state});
    ++n;
  }
  auto listed = [&](const Form& form) {
    const Outcome out = Run(form);
    std::vector<std::string> found;
    for (const Entry_& e : entries) {
      if (out.report.find(Padded(e.lab_number, 24)) != std::string::npos) {
        found.push_back(e.lab_number);
      }
    }
    for (const fs::path& file : out.files) fs::remove(file);
    return found;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(listed({.site = "Ward printer"}), (Names{"FIRST", "LAST"}));
  EXPECT_EQ(listed({.start = "", .end = "", .site = "Ward printer"}),
            (Names{"BEFORE", "FIRST", "LAST", "AFTER"}));
  EXPECT_EQ(listed({.start = "03/17/26", .end = "", .site = "Ward printer"}), (Names{"AFTER"}));
  EXPECT_EQ(listed({.start = "", .end = "03/15/2026", .site = "Ward printer"}), (Names{"BEFORE"}));
}

TEST_F(ReportRunTest, ABlankDateFieldPrintsAsItStandsInTheTitle) {
  AddAdams();
  const Outcome out = Run({.start = "", .end = "3/16/26"});
  EXPECT_THAT(out.report, HasSubstr("\nAbnormal Results Report for SMITH, JANE:  to 3/16/26\n"));
}

// Every check runs and the cursor goes to the last field that failed.
TEST_F(ReportRunTest, ValidationFocusesTheLastFailingField) {
  AddAdams();
  struct Case {
    Form form;
    int field;
  } cases[] = {
      {{.code = "NOBODY"}, FIELD_CODE},
      {{.start = "13/45/26"}, FIELD_START_DATE},
      {{.end = "02/30/26"}, FIELD_END_DATE},
      {{.start = "03/17/26", .end = "03/16/26"}, FIELD_END_DATE},
      {{.start = "garbage", .end = "03/15/26"}, FIELD_START_DATE},  // range not compared
      {{.site = "Nowhere"}, FIELD_SITE},
      {{.code = "NOBODY", .start = "xx", .site = "Nowhere"}, FIELD_SITE},
      {{.code = "NOBODY", .end = "xx"}, FIELD_END_DATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form.code + "|" + c.form.start + "|" + c.form.end + "|" + c.form.site);
    const Outcome out = Run(c.form);
    EXPECT_EQ(out.field, c.field);
    EXPECT_THAT(out.screen, HasSubstr(Message(8)));
    EXPECT_TRUE(out.files.empty());
    EXPECT_EQ(out.scanned, "");
  }
  EXPECT_FALSE(lab().info("abnormal:parms").has_value()) << "a refused run stores nothing";
  EXPECT_FALSE(lab().info("abnormal_report 1").has_value());
}

TEST_F(ReportRunTest, NothingFoundLeavesNoFileAndGoesToTheFirstField) {
  AddCase({.number = 1, .id = "P1", .last = "NORMAL", .doctor = "SMITH"},
          {.patient = 1, .result = 11, .doctor = "SMITH", .lab_number = "L1"},
          {.number = 11, .date = day() + 5, .entries = {{101, 4.0f, 0x000F}}});
  const Outcome out = Run({.site = "Screen"});
  EXPECT_THAT(out.screen, HasSubstr(Message(15)));
  EXPECT_EQ(out.field, FIELD_CODE);
  EXPECT_EQ(out.scanned, "1");
  EXPECT_TRUE(out.files.empty());
  EXPECT_FALSE(out.shown.has_value());
}

// A row whose patient has no request of the listed kind prints nothing: the file goes.
TEST_F(ReportRunTest, NothingPrintedDeletesTheFile) {
  AddCase({.number = 1, .id = "P1", .last = "OTHER", .first = "KIND", .doctor = "SMITH"},
          {.patient = 1, .result = 11, .doctor = "SMITH", .lab_number = "L1", .kind = 2},
          {.number = 11, .date = day() + 5, .entries = {{101, 6.2f, kHigh}}});
  const Outcome out = Run({});
  EXPECT_THAT(out.screen, HasSubstr(Message(13)));
  EXPECT_EQ(out.printed, "1");
  EXPECT_TRUE(out.files.empty());
  EXPECT_FALSE(out.shown.has_value());
}

// A page filled to the limit ends with its page break; the next doctor's break then stands
// alone, and so does the one after the last page.
TEST_F(ReportRunTest, BreaksWithNoLineBetweenThemStandAlone) {
  LabResult full{.number = 11, .date = day() + 1, .entries = {}};
  for (int i = 0; i < 52; ++i) full.entries.push_back({101, 6.0f, kHigh});  // 54 body lines
  AddCase({.number = 1, .id = "P1", .last = "FULL", .first = "PAGE", .doctor = "JONES"},
          {.patient = 1, .result = 11, .doctor = "JONES", .lab_number = "L1"}, full);
  LabResult second = full;
  second.number = 12;
  second.date = day() + 2;
  AddCase({.number = 2, .id = "P2", .last = "NEXT", .first = "DOCTOR", .doctor = "SMITH"},
          {.patient = 2, .result = 12, .doctor = "SMITH", .lab_number = "L2"}, second);
  const Outcome out = Run({});

  const std::string line =
      "    Potassium                       mmol/L         6.0 U   (   3.5 -    5.1)\n";
  std::string lines;
  for (int i = 0; i < 52; ++i) lines += line;
  EXPECT_EQ(out.report, "<FS>" +
                            Page(std::string(kAbnormal) + " for JONES, PETER DR: " + kDates, 1) +
                            "\n" + PatientLine("FULL, PAGE", "P1", "L1") + lines + "<NP>\n<NP>\n" +
                            Page(std::string(kAbnormal) + " for SMITH, JANE: " + kDates, 3) + "\n" +
                            PatientLine("NEXT, DOCTOR", "P2", "L2") + lines + "<NP>\n<NP>\n");
}

class ReportEscapeTest : public ReportRunTest {
 protected:
  // Fifteen patients of SMITH, each with a high potassium, the result numbers in index order.
  void AddFifteen() {
    for (uint32_t n = 1; n <= 15; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "PATIENT%02u", n);
      AddCase({.number = n, .id = "P", .last = name, .doctor = "SMITH"},
              {.patient = n, .result = n, .doctor = "SMITH", .lab_number = "L"},
              {.number = n, .date = day() + n, .entries = {{101, 6.2f, kHigh}}});
    }
  }
  static int Listed(const Outcome& out) {
    int listed = 0;
    for (size_t at = out.report.find("PATIENT"); at != std::string::npos;
         at = out.report.find("PATIENT", at + 1)) {
      ++listed;
    }
    return listed;
  }
};

// The keyboard is read on every tenth record: the first key read is dropped, ESC on the
// eleventh record ends the scan with ten patients found, and they go to the station's screen.
TEST_F(ReportEscapeTest, EscapeDuringTheScanShowsWhatWasFoundOnTheScreen) {
  Site("Ward printer");
  AddFifteen();
  const Outcome out = Run({.site = "Ward printer"}, {'x', KEY_ESC});
  EXPECT_EQ(Listed(out), 10);
  ASSERT_TRUE(out.shown.has_value()) << "the default screen site takes the place of the printer";
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%08X 4 ", lab().display_site());
  EXPECT_THAT(std::string(out.shown->arguments), ::testing::StartsWith(prefix));
  EXPECT_TRUE(out.jobs.empty());
}

TEST_F(ReportEscapeTest, EscapeWithoutADefaultScreenSiteDeletesTheFile) {
  Site("Ward printer");
  AddFifteen();
  lab().set_info("default_screen:", "");
  const Outcome out = Run({.site = "Ward printer"}, {'x', KEY_ESC});
  EXPECT_THAT(out.screen, HasSubstr(Message(13)));
  EXPECT_EQ(out.scanned, "10");
  EXPECT_EQ(out.printed, "10");
  EXPECT_TRUE(out.files.empty());
  EXPECT_TRUE(out.jobs.empty());
  EXPECT_FALSE(out.shown.has_value());
}

// The printing pass polls on the same count: five records scanned, ESC read at the sixth row.
TEST_F(ReportEscapeTest, EscapeWhilePrintingStopsTheRows) {
  Site("Ward printer");
  for (uint32_t n = 1; n <= 5; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "PATIENT%02u", n);
    AddCase({.number = n, .id = "P", .last = name, .doctor = "SMITH"},
            {.patient = n, .result = n, .doctor = "JONES", .lab_number = "L"},
            {.number = n, .date = day() + n, .entries = {{101, 6.2f, kHigh}}});
  }
  const Outcome out = Run({.site = "Ward printer"}, {'x', KEY_ESC});
  EXPECT_EQ(Listed(out), 5) << "the five JONES rows, not the SMITH ones";
  EXPECT_THAT(out.report, Not(HasSubstr("SMITH, JANE")));
  ASSERT_TRUE(out.shown.has_value());
}

TEST_F(ReportEscapeTest, EscapeBeforeAnythingWasFoundMakesNoFile) {
  AddFifteen();
  const Outcome out = Run({}, {KEY_ESC});
  EXPECT_THAT(out.screen, HasSubstr(Message(15)));
  EXPECT_EQ(out.scanned, "");
  EXPECT_TRUE(out.files.empty());
}

TEST_F(ReportEscapeTest, KeysOtherThanEscapeAreDropped) {
  Site("Ward printer");
  AddFifteen();
  const Outcome out = Run({.site = "Ward printer"}, {'x', 'y', KEY_ENTER});
  EXPECT_EQ(Listed(out), 15);
  EXPECT_EQ(out.jobs.size(), 1u);
}

}  // namespace
}  // namespace zelko::testing
