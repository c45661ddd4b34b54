// The demo lab as `zelko init --demo` makes it: what it holds, and that both reports run on it
// through the module give what the demo promises (several doctors, a section without doctor
// first, a location over more than one page, a patient under two doctors, confidential results
// only for a technologist allowed them).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "host/services/catalogue.h"
#include "host/services/file_list.h"
#include "host/services/sites.h"
#include "host/services/technologists.h"
#include "platform/keys.h"
#include "platform/lab_records.h"
#include "platform/record_manager.h"
#include "tests/support/test_installation.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zelko::testing::TestInstallation;
using zelko::testing::TestInstallationOptions;

TestInstallationOptions demo() {
  TestInstallationOptions options;
  options.demo = true;
  return options;
}

// One page of a report file: its lines, control bytes left out.
using Page = std::vector<std::string>;

std::vector<Page> pages_of(const std::string& bytes) {
  std::vector<Page> pages(1);
  std::string line;
  for (unsigned char c : bytes) {
    if (c == 129) {
      pages.back().push_back(line);
      line.clear();
    } else if (c == 130) {
      pages.emplace_back();
    } else if (c < 128) {
      line.push_back(static_cast<char>(c));
    }
  }
  while (!pages.empty() && pages.back().empty()) pages.pop_back();
  return pages;
}

// The title line of a page ("Abnormal Results Report for NAME: FROM to TO").
std::string title_of(const Page& page) {
  for (const std::string& line : page) {
    if (line.find(" Results Report for ") != std::string::npos) return line;
  }
  return "";
}

std::string section_of(const Page& page) {
  const std::string title = title_of(page);
  const size_t from = title.find(" for ") + 5;
  return title.substr(from, title.find(':', from) - from);
}

// Runs the report of the stored kind to the screen and returns the report file's pages.
std::vector<Page> run_report(TestInstallation& lab) {
  lab.screen().push_keys({KEY_F2});
  lab.run_module();
  std::optional<FileListEntry> shown = zelko::services::take_next_program();
  EXPECT_TRUE(shown.has_value()) << "the report was not handed to the display";
  if (!shown) return {};
  EXPECT_EQ(zelko::services::program_of(*shown).program, "TEXTDISP");
  const std::vector<std::filesystem::path> files = lab.temp_files();
  EXPECT_EQ(files.size(), 1u);
  if (files.empty()) return {};
  std::vector<Page> pages = pages_of(TestInstallation::read_file(files.back()));
  std::filesystem::remove(files.back());
  return pages;
}

// Whether a page of the section whose name begins with `section` has a line holding the text.
bool shows(const std::vector<Page>& pages, const std::string& section, const std::string& text) {
  for (const Page& page : pages) {
    if (section_of(page).rfind(section, 0) != 0) continue;
    for (const std::string& line : page) {
      if (line.find(text) != std::string::npos) return true;
    }
  }
  return false;
}

TEST(DemoLab, SitesTechnologistsAndStoredSettings) {
  TestInstallation lab(demo());
  auto sites = zelko::services::list_sites();
  ASSERT_TRUE(sites) << sites.message();
  std::map<uint8_t, int> by_type;
  int confidential_printers = 0;
  for (const auto& site : *sites) {
    ++by_type[site.type];
    if (site.type == SITE_TYPE_PRINTER && (site.flags & SITE_CONFIDENTIAL_OK)) {
      ++confidential_printers;
    }
  }
  EXPECT_EQ(by_type[SITE_TYPE_DISPLAY], 1);
  EXPECT_GE(by_type[SITE_TYPE_PRINTER], 2);
  EXPECT_GE(by_type[SITE_TYPE_FAX], 1);
  EXPECT_EQ(confidential_printers, 1);

  auto techs = zelko::services::list_technologists(lab.db());
  ASSERT_TRUE(techs) << techs.message();
  bool all_rights = false, without_dos = false;
  for (const auto& t : *techs) {
    all_rights |= (t.rights & RIGHT_CONFIDENTIAL) && (t.rights & RIGHT_DOS_SHELL);
    without_dos |= !(t.rights & RIGHT_DOS_SHELL);
    auto signed_on =
        zelko::services::check_signon(lab.db(), t.signon_name, zelko::testing::kDemoPassword);
    EXPECT_TRUE(signed_on) << t.signon_name << ": " << signed_on.message();
  }
  EXPECT_TRUE(all_rights);
  EXPECT_TRUE(without_dos);

  const std::string screen_id = *lab.info("default_screen:");
  EXPECT_EQ(lab.info("abnormal_report"), screen_id);
  EXPECT_EQ(lab.info("default_site:"), screen_id);
  EXPECT_EQ(lab.info("abnormal:parms"), "0");
  const std::string letters = lab.info("AbFlagText").value_or("");
  ASSERT_GE(letters.size(), 22u);
  // The letter of position p stands at index p + 1: high (position 9), low (8), critical (10).
  EXPECT_EQ(letters[10], 'H');
  EXPECT_EQ(letters[9], 'L');
  EXPECT_EQ(letters[11], 'C');
}

TEST(DemoLab, CatalogueHasEveryKindOfProcedureAndRange) {
  TestInstallation lab(demo());
  auto procs = zelko::services::list_procedures();
  ASSERT_TRUE(procs) << procs.message();
  std::set<int> types;
  std::set<std::string> shapes;
  bool confidential = false, normal_text = false, confidential_member = false;
  std::map<uint16_t, uint32_t> flags;
  for (const auto& p : *procs) flags[p.def.number] = p.def.flags;
  for (const auto& p : *procs) {
    types.insert(p.def.type);
    confidential |= (p.def.flags & PROC_CONFIDENTIAL) != 0;
    for (const auto& r : p.ranges) {
      shapes.insert(std::string(r.low ? "low" : "") + (r.high ? "high" : ""));
      normal_text |= !r.normal_text.empty();
    }
    for (uint16_t m : p.members) confidential_member |= (flags[m] & PROC_CONFIDENTIAL) != 0;
  }
  EXPECT_TRUE(types.count(PROC_TYPE_NUMERIC) && types.count(PROC_TYPE_TEXT) &&
              types.count(PROC_TYPE_PANEL));
  EXPECT_EQ(shapes, (std::set<std::string>{"", "low", "high", "lowhigh"}));
  EXPECT_TRUE(confidential);
  EXPECT_TRUE(normal_text);
  EXPECT_TRUE(confidential_member);
}

TEST(DemoLab, ResultsOfTheLastWeeksCarryEveryFlag) {
  TestInstallation lab(demo());
  ResultIndexRecord entry{};
  ResultRecord result{};
  result_index_bind(&entry);
  result_bind(&result);
  uint8_t key[6] = {2, 2, 0, 0, 0, 0};
  uint16_t flags_seen = 0;
  uint32_t first = UINT32_MAX, last = 0;
  int entries = 0;
  for (int32_t s = result_index_call(RM_GET_GE, key, 2);
       s == 0 && entry.index_kind == 2 && entry.index_state == 2;
       s = result_index_call(RM_GET_NEXT, key, 2)) {
    ++entries;
    const uint32_t date = entry.index_date;  // a packed field: read by value
    first = std::min(first, date);
    last = std::max(last, date);
    uint32_t number = entry.result_number;
    ASSERT_EQ(result_call(RM_GET_EQUAL, &number, 0), 0);
    for (int i = 0; i < result.entry_count; ++i) {
      const uint16_t flags = result.entries[i].flag_word;
      flags_seen |= flags;
    }
  }
  result_index_bind(nullptr);
  result_bind(nullptr);
  EXPECT_GE(entries, 50);
  EXPECT_GE(last - first, 21u * zelko::testing::kDay);
  EXPECT_LE(last, zelko::testing::fixed_day() + zelko::testing::kDay);
  // Every bit that has a letter in the report.
  for (uint16_t bit : {0x0001, 0x0040, 0x0080, 0x0100, 0x0200, 0x0400, 0x0800, 0x4000, 0x8000}) {
    EXPECT_TRUE(flags_seen & bit) << std::hex << bit;
  }
}

TEST(DemoLab, TodaysAbnormalReportShowsWhatTheDemoPromises) {
  TestInstallation lab(demo());
  const std::vector<Page> pages = run_report(lab);
  ASSERT_FALSE(pages.empty());
  std::vector<std::string> sections;
  std::map<std::string, int> pages_per_section;  // a location's name ends in a comma
  for (const Page& page : pages) {
    EXPECT_THAT(title_of(page), HasSubstr("Abnormal Results Report for "));
    const std::string s = section_of(page);
    if (sections.empty() || sections.back() != s) sections.push_back(s);
    ++pages_per_section[s];
  }
  ASSERT_GE(sections.size(), 6u);
  EXPECT_THAT(sections.front(), HasSubstr("<no doctor>"));
  EXPECT_GE(pages_per_section["Intensive Care Unit,"], 2);
  EXPECT_TRUE(shows(pages, "Emergency Department", "Johansson, Erik"));
  EXPECT_TRUE(shows(pages, "Ramirez-Castillo", "Johansson, Erik"));
  EXPECT_TRUE(shows(pages, "<no doctor>", "Brennan, Siobhan"));
  EXPECT_TRUE(shows(pages, "Emergency Department", "(none)"));
  // A patient whose only abnormal result is still waiting or normal is not listed.
  EXPECT_FALSE(shows(pages, "Chen", "Rossi, Marco"));
  // The screen with nobody signed on receives no confidential results: the screen panel with
  // its confidential member goes whole, the confidential CD4 count too.
  EXPECT_FALSE(shows(pages, "Okafor", "Hepatitis B"));
  EXPECT_FALSE(shows(pages, "Oncology Clinic", "CD4"));
  EXPECT_TRUE(shows(pages, "Oncology Clinic", "White blood cells"));
}

TEST(DemoLab, ConfidentialResultsForTheSupervisorAndTheCriticalReport) {
  TestInstallation lab(demo());
  lab.sign_on("SUPV");
  const std::vector<Page> supervisor = run_report(lab);
  EXPECT_TRUE(shows(supervisor, "Okafor", "Hepatitis B"));
  EXPECT_TRUE(shows(supervisor, "Oncology Clinic", "CD4"));

  lab.set_info("abnormal:parms", "1");
  const std::vector<Page> critical = run_report(lab);
  ASSERT_FALSE(critical.empty());
  for (const Page& page : critical) {
    EXPECT_THAT(title_of(page), HasSubstr("Critical Results Report for "));
  }
  EXPECT_TRUE(shows(critical, "Intensive Care Unit", "Potassium"));
  EXPECT_TRUE(shows(critical, "Adams", "Troponin I"));
  EXPECT_FALSE(shows(critical, "Adams", "HDL cholesterol"));
  EXPECT_LT(critical.size(), supervisor.size());
}

}  // namespace
