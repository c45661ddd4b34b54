// Damaged records and settings never crash the run or read past a buffer: what cannot be read
// is left out and the rest of the report goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/integration/report/report_fixture.h"

namespace zelko::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class DamagedInputTest : public ReportTest {
 protected:
  void SetUp() override {
    services::CatalogueBatch batch;
    for (uint16_t n : {101, 102, 103}) {
      services::ProcedureDef def;
      def.number = n;
      def.code = "C" + std::to_string(n);
      def.name = "Test " + std::to_string(n);
      batch.procedures.push_back(def);
    }
    Catalogue(batch);
    Site("Ward printer", SITE_TYPE_PRINTER, SITE_CONFIDENTIAL_OK);
    AddCase({.number = 1, .id = "P1", .last = "ADAMS"},
            {.patient = 1, .result = 11, .lab_number = "L1"},
            {.number = 11,
             .date = fixed_day() + 1,
             .entries = {{101, 1, 0x80}, {102, 2, 0x80}, {103, 3, 0x80}}});
  }

  std::string Lines() {
    const Outcome out = Run({.site = "Ward printer"});
    std::string tests;
    for (const char* name : {"Test 101", "Test 102", "Test 103"}) {
      if (out.report.find(name) != std::string::npos) tests += name + std::string(";");
    }
    for (const fs::path& file : out.files) fs::remove(file);
    return tests;
  }
};

TEST_F(DamagedInputTest, EntriesBlobShorterThanItsCount) {
  Check(lab().db().exec("UPDATE results SET entries = substr(entries, 1, 15)"));
  EXPECT_EQ(Lines(), "Test 101;");
  Check(lab().db().exec("UPDATE results SET entries = substr(entries, 1, 22)"));
  EXPECT_EQ(Lines(), "Test 101;") << "a part entry reads as zeros after its bytes";
  Check(lab().db().exec("UPDATE results SET entries = substr(entries, 1, 0)"));
  EXPECT_EQ(Lines(), "");
}

TEST_F(DamagedInputTest, EntriesBlobLongerThanItsCount) {
  Check(lab().db().exec("UPDATE results SET entry_count = 2"));
  EXPECT_EQ(Lines(), "Test 101;Test 102;");
  Check(SetEntries(0, [](std::string& entries) { entries.assign(20000, '\0'); }));
  Check(lab().db().exec("UPDATE results SET entry_count = 300"));
  EXPECT_EQ(Lines(), "");
}

TEST_F(DamagedInputTest, RecordsThatPointNowhere) {
  // An index entry without its result is passed over as a result that is not there; a result
  // without its request, or whose request names no patient, is logged once in the run (the
  // second index entry of result 12 adds nothing) and left out.
  Index(99, fixed_day() + 2);
  Add({.number = 12, .date = fixed_day() + 3, .entries = {{101, 1, 0x80}}});
  Add({.patient = 77, .result = 13, .lab_number = "L13"});
  Add({.number = 13, .date = fixed_day() + 4, .entries = {{101, 1, 0x80}}});
  Index(12, fixed_day() + 5);
  const Outcome out = Run({.site = "Ward printer"});
  EXPECT_EQ(out.scanned, "5");
  EXPECT_EQ(out.printed, "1");
  EXPECT_THAT(out.report, HasSubstr("ADAMS"));
  EXPECT_THAT(out.report, Not(HasSubstr("L13")));
  EXPECT_EQ(out.jobs.size(), 1u) << "the report is whole: nothing it should hold was unreadable";
  ASSERT_EQ(out.errors.size(), 2u);
  EXPECT_EQ(out.errors[0].code, 0x80007539u);
  EXPECT_EQ(out.errors[0].text, "Result 12 has no request; it is left out of the report");
  EXPECT_EQ(out.errors[1].code, 0x80007539u);
  EXPECT_EQ(out.errors[1].text,
            "Result 13: its patient 77 is missing; it is left out of the report");
  EXPECT_EQ(out.errors[1].source, std::string(lab().context()->names->module_name));
}

TEST_F(DamagedInputTest, DefaultScreenSettingThatIsNoSiteId) {
  for (uint32_t n = 2; n <= 12; ++n) {
    AddCase({.number = n, .id = "P", .last = "MORE"},
            {.patient = n, .result = 100 + n, .lab_number = "L"},
            {.number = 100 + n, .date = fixed_day() + 10 + n, .entries = {{101, 1, 0x80}}});
  }
  for (const char* value : {"", "not a number", "G00"}) {
    SCOPED_TRACE(value);
    lab().set_info("default_screen:", value);
    lab().set_info("default_screen: 1", value);
    const Outcome out = Run({.site = "Ward printer"}, {'x', KEY_ESC});
    EXPECT_THAT(out.screen, HasSubstr(Message(13)));
    EXPECT_TRUE(out.files.empty());
    EXPECT_FALSE(out.shown.has_value());
  }
}

}  // namespace
}  // namespace zelko::testing
