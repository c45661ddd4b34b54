// The report file: where it is made, what happens when it cannot be, and a path too long for
// the job record that hands it on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "tests/integration/report/report_fixture.h"

namespace zelko::testing {
namespace {

using ::testing::HasSubstr;

class ReportFileTest : public ReportTest {
 protected:
  void SetUp() override {
    services::CatalogueBatch batch;
    services::ProcedureDef def;
    def.number = 101;
    def.code = "K";
    def.name = "Potassium";
    batch.procedures = {def};
    Catalogue(batch);
    AddCase({.number = 1, .id = "P1", .last = "ADAMS", .doctor = ""},
            {.patient = 1, .result = 11, .lab_number = "L1"},
            {.number = 11, .date = fixed_day() + 5, .entries = {{101, 6.2f, 0x0080}}});
  }

  // The next n names the unique-name service will give, without using them up.
  std::vector<std::string> NextNames(int n) {
    auto next = lab().db().prepare("SELECT next FROM unique_names WHERE id = 1");
    EXPECT_TRUE(next.is_ok());
    EXPECT_TRUE(next->step());
    const int64_t saved = next->column_int(0);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
      char stem[16] = {};
      EXPECT_EQ(info_unique_name(stem), 0);
      names.push_back(std::string(stem) + ".LST");
    }
    Check(lab().db().exec("UPDATE unique_names SET next = " + std::to_string(saved)));
    return names;
  }

  void ExpectFileError(const Outcome& out, int error_number) {
    EXPECT_THAT(out.screen, HasSubstr(Message(6)));
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(out.errors[0].code, 0x80000000u | (100000000u + static_cast<uint32_t>(error_number)));
    EXPECT_EQ(out.errors[0].text, "unique filename");
    EXPECT_EQ(out.errors[0].source, std::string(lab().context()->names->module_name));
    EXPECT_FALSE(out.shown.has_value());
  }
};

TEST_F(ReportFileTest, MissingTempDirectoryIsLoggedWithTheSystemsErrorNumber) {
  fs::remove_all(TempDir());
  const Outcome out = Run({});
  ExpectFileError(out, ENOENT);
}

// An existing file is never overwritten; ten names taken in a row give up.
TEST_F(ReportFileTest, TakenNamesAreSkippedAtMostTenTimes) {
  const std::vector<std::string> names = NextNames(10);
  for (const std::string& name : names) std::ofstream(TempDir() / name) << "keep " << name;
  const Outcome out = Run({});
  ExpectFileError(out, EEXIST);
  for (const std::string& name : names) {
    EXPECT_EQ(TestInstallation::read_file(TempDir() / name), "keep " + name);
  }
}

TEST_F(ReportFileTest, TheTenthNameIsStillTried) {
  const std::vector<std::string> names = NextNames(10);
  for (int i = 0; i < 9; ++i) std::ofstream(TempDir() / names[i]) << "keep";
  Run({});
  const std::string report = TestInstallation::read_file(TempDir() / names[9]);
  EXPECT_THAT(Visible(report), HasSubstr("ADAMS"));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(TestInstallation::read_file(TempDir() / names[i]), "keep");
}

TEST_F(ReportFileTest, ALinkWhereTheFileWouldGoIsNeverFollowed) {
  const std::vector<std::string> names = NextNames(1);
  const fs::path target = lab().root() / "DATA" / "victim.txt";
  std::ofstream(target) << "untouched";
  fs::create_symlink(target, TempDir() / names[0]);
  const Outcome out = Run({});
  EXPECT_EQ(TestInstallation::read_file(target), "untouched");
  EXPECT_TRUE(out.shown.has_value()) << "the next name was used";
}

// With the installation reached through a long path, the report file's path does not fit the
// 80 bytes of the job record: the report is refused and nothing is deleted.
TEST_F(ReportFileTest, AccentedLettersOnControlBytesKeepTheLineWhole) {
  // Code page 437: 0x81 is u with umlaut, 0x82 e acute, 0x87 c cedilla, 0x94 o with umlaut.
  AddCase({.number = 2,
           .id = "P2",
           .last = "M\x81LLER",
           .first = "REN\x82"
                    "E",
           .doctor = ""},
          {.patient = 2, .result = 12, .lab_number = "FRAN\x87OIS"},
          {.number = 12, .date = fixed_day() + 6, .entries = {{101, 6.4f, 0x0080}}});
  AddCase({.number = 3, .id = "P3", .last = "M\x94LLER", .doctor = ""},
          {.patient = 3, .result = 13, .lab_number = "L3"},
          {.number = 13, .date = fixed_day() + 7, .entries = {{101, 6.6f, 0x0080}}});
  const Outcome out = Run({});
  EXPECT_THAT(out.report, HasSubstr("MuLLER, RENeE"));
  EXPECT_THAT(out.report, HasSubstr("FRANcOIS"));
  EXPECT_THAT(out.report, HasSubstr("M<x94>LLER")) << "letters off the control bytes stay";
  for (const char* name : {"MuLLER", "M<x94>LLER"}) {
    const size_t at = out.report.find(name);
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(at == 0 || out.report[at - 1] == '\n') << "the patient line starts with the name";
  }
}

TEST_F(ReportFileTest, ReportPathTooLongForTheJobRecordIsRefused) {
  Site("Ward printer");
  const fs::path link = lab().root().parent_path() / std::string(60, 'x');
  fs::create_directory_symlink(lab().root(), link);
  auto reached = db::Installation::open(link);
  ASSERT_TRUE(reached.is_ok()) << reached.message();
  db::set_current_installation(std::move(reached.value()));
  ASSERT_GE(std::string(host_data_path()).size() + std::strlen("TEMP/Z0001.LST"), 80u);

  for (const char* site : {"Ward printer", "Screen"}) {
    SCOPED_TRACE(site);
    const Outcome out = Run({.site = site});
    EXPECT_THAT(out.screen, HasSubstr(Message(6)));
    EXPECT_FALSE(out.shown.has_value());
    EXPECT_TRUE(out.jobs.empty());
    ASSERT_EQ(out.files.size(), 1u) << "the report stays where it was written";
    EXPECT_THAT(out.report, HasSubstr("ADAMS"));
    fs::remove(out.files[0]);
  }
}

}  // namespace
}  // namespace zelko::testing
