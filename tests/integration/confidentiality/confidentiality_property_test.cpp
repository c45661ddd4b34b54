// A property of whole report runs over generated labs: no confidential procedure, and no member
// of a panel that has a confidential member, ever appears in a result printed for a site or a
// technologist without the right, on any destination (a printer, a FAX site, the user's own
// screen with a technologist without the right or with nobody signed on). The labs have random
// procedures, panels, confidential flags, entry orders, procedure-0 entries and damaged entries
// (unknown procedures, counts past the entries stored). A site with the right is the control: it
// is shown confidential entries, so the property is not met by printing nothing.
//
// A fixed seed runs in `make test`; ZELKO_PROPERTY_SEED=random (or a number) runs another, and a
// failure names the seed that makes it again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "tests/integration/report/report_fixture.h"

namespace zelko::testing {
namespace {

constexpr uint64_t kFixedSeed = 20260316;
constexpr int kLabs = 48;
constexpr uint16_t kUnknownProcedure = 4000;  // never in a generated catalogue

uint64_t PropertySeed() {
  const char* text = std::getenv("ZELKO_PROPERTY_SEED");
  if (text == nullptr || *text == '\0') return kFixedSeed;
  if (std::string(text) == "random") return std::random_device{}() * 0x9E3779B97F4A7C15ull;
  return std::strtoull(text, nullptr, 10);
}

// The procedure's name in the report: unique, and no name holds another.
std::string Name(uint16_t number) {
  char text[8];
  std::snprintf(text, sizeof text, "PR%04u", number);
  return text;
}
std::string LabNumber(uint32_t result) { return "LR" + std::to_string(10000 + result); }

struct GeneratedLab {
  std::vector<services::ProcedureDef> procedures;
  std::map<uint16_t, std::vector<uint16_t>> panels;  // panel, its members
  std::set<uint16_t> confidential;
  struct Result {
    uint32_t number;
    uint32_t patient;
    std::vector<Entry> entries;
    int extra_count;  // entries past the stored ones that the count claims
  };
  std::vector<Result> results;
  bool critical = false;

  // What a result printed without the right may never show.
  std::set<std::string> Forbidden(const Result& r) const {
    std::set<std::string> names;
    for (uint16_t p : confidential) names.insert(Name(p));
    for (const Entry& e : r.entries) {
      auto panel = panels.find(e.proc);
      if (panel == panels.end()) continue;
      bool secret = false;
      for (uint16_t m : panel->second) secret = secret || confidential.count(m) != 0;
      if (!secret) continue;
      for (uint16_t m : panel->second) names.insert(Name(m));
    }
    return names;
  }
};

GeneratedLab Generate(std::mt19937_64& random) {
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
  GeneratedLab lab;
  lab.critical = chance(0.3);
  std::set<uint16_t> numbers;
  while (numbers.size() < static_cast<size_t>(pick(6, 16))) {
    numbers.insert(static_cast<uint16_t>(pick(1, 3000)));
  }
  std::vector<uint16_t> singles;
  for (uint16_t n : numbers) {
    services::ProcedureDef def;
    def.number = n;
    def.code = "C" + std::to_string(n);
    def.name = Name(n);
    def.type = chance(0.8) ? PROC_TYPE_NUMERIC : PROC_TYPE_CALCULATED;
    if (chance(0.3)) {
      def.flags = PROC_CONFIDENTIAL;
      lab.confidential.insert(n);
    }
    lab.procedures.push_back(def);
    singles.push_back(n);
  }
  const int panel_count = pick(1, 4);
  for (int k = 0; k < panel_count; ++k) {
    uint16_t number = 0;
    while (number == 0 || numbers.count(number)) number = static_cast<uint16_t>(pick(1, 3000));
    numbers.insert(number);
    services::ProcedureDef def;
    def.number = number;
    def.code = "C" + std::to_string(number);
    def.name = Name(number);
    def.type = PROC_TYPE_PANEL;
    if (chance(0.3)) def.flags = PROC_CONFIDENTIAL;  // a panel's own bit is not consulted
    lab.procedures.push_back(def);
    std::set<uint16_t> members;
    const int count = pick(1, 5);
    while (members.size() < static_cast<size_t>(std::min<int>(count, singles.size()))) {
      members.insert(singles[static_cast<size_t>(pick(0, static_cast<int>(singles.size()) - 1))]);
    }
    lab.panels[number] = std::vector<uint16_t>(members.begin(), members.end());
  }
  std::vector<uint16_t> all(numbers.begin(), numbers.end());
  // One confidential procedure at least, and a panel with it among its members, so that every
  // lab puts the property to the test.
  if (lab.confidential.empty()) {
    lab.confidential.insert(singles.front());
    lab.procedures.front().flags = PROC_CONFIDENTIAL;
  }
  const uint16_t secret = *lab.confidential.begin();
  std::vector<uint16_t>& first_panel = lab.panels.begin()->second;
  if (std::find(first_panel.begin(), first_panel.end(), secret) == first_panel.end()) {
    first_panel.push_back(secret);
  }

  const uint16_t flags[] = {0x0080, 0x0040, 0x0800, 0x0840, 0x4000, 0x0001, 0x0000};
  const int patients = pick(3, 10);
  uint32_t result_number = 0;
  for (int p = 1; p <= patients; ++p) {
    for (int r = pick(1, 2); r > 0; --r) {
      GeneratedLab::Result result{++result_number, static_cast<uint32_t>(p), {}, 0};
      const int entries = pick(1, 24);
      for (int e = 0; e < entries; ++e) {
        Entry entry;
        const int kind = pick(0, 9);
        if (kind == 0) {
          entry.proc = 0;
        } else if (kind == 1 && chance(0.3)) {
          entry.proc = kUnknownProcedure;  // damaged: the filter cannot read it
        } else {
          entry.proc = all[static_cast<size_t>(pick(0, static_cast<int>(all.size()) - 1))];
        }
        entry.value = static_cast<float>(pick(1, 999)) / 10.0f;
        entry.flags = flags[pick(0, 6)];
        entry.status = static_cast<uint8_t>(chance(0.9) ? ENTRY_STATUS_REPORTABLE : pick(0, 15));
        result.entries.push_back(entry);
      }
      if (chance(0.15)) result.extra_count = pick(1, 5);  // read as procedure-0 entries
      lab.results.push_back(result);
    }
  }
  // And one result where a procedure-0 entry stands before them.
  const uint16_t panel = lab.panels.begin()->first;
  const uint16_t member = lab.panels.begin()->second.front();
  lab.results.push_back(
      {++result_number,
       1,
       {{0, 0, 0}, {secret, 7.5f, 0x0840}, {0, 0, 0}, {panel, 0, 0}, {member, 8.5f, 0x0840}},
       0});
  return lab;
}

class ConfidentialityPropertyTest : public ReportTest, public ::testing::WithParamInterface<int> {
 protected:
  void Build(const GeneratedLab& generated) {
    services::CatalogueBatch batch;
    batch.procedures = generated.procedures;
    for (const auto& [panel, members] : generated.panels) batch.panels.push_back({panel, members});
    Catalogue(batch);
    const char* doctors[] = {"", "ADAMS", "BAKER"};
    Doctor("ADAMS", "ADAMS", "ANN");
    Doctor("BAKER", "BAKER", "BOB");
    std::set<uint32_t> patients;
    for (const GeneratedLab::Result& r : generated.results) {
      if (patients.insert(r.patient).second) {
        Add(Patient{.number = r.patient,
                    .id = "P" + std::to_string(r.patient),
                    .last = "PATIENT",
                    .doctor = doctors[r.patient % 3]});
      }
      Add(Request{.patient = r.patient,
                  .result = r.number,
                  .doctor = doctors[r.number % 3],
                  .lab_number = LabNumber(r.number)});
      Add(LabResult{.number = r.number, .date = fixed_day() + r.number, .entries = r.entries});
      if (r.extra_count > 0) {
        Check(lab().db().exec("UPDATE results SET entry_count = entry_count + " +
                              std::to_string(r.extra_count) +
                              " WHERE result_number = " + std::to_string(r.number)));
      }
    }
    Site("Ward printer");
    Site("Ward FAX", SITE_TYPE_FAX);
    Site("Secure printer", SITE_TYPE_PRINTER, SITE_CONFIDENTIAL_OK);
    Technologist("PLN", 0, false);
  }

  // The procedure names printed for each result, by its lab number.
  static std::map<std::string, std::set<std::string>> Printed(const Outcome& out) {
    std::map<std::string, std::set<std::string>> printed;
    std::istringstream in(out.report);
    std::string current;
    for (std::string line; std::getline(in, line);) {
      if (line.size() >= 61 && line.compare(54, 2, "LR") == 0) {
        current = line.substr(54, 7);
        printed[current];
      } else if (line.compare(0, 6, "    PR") == 0 && !current.empty()) {
        printed[current].insert(line.substr(4, 6));
      }
    }
    return printed;
  }

  std::map<std::string, std::set<std::string>> RunTo(const std::string& site, bool critical) {
    const Outcome out = Run({.start = "", .end = "", .critical = critical, .site = site});
    for (const fs::path& file : out.files) fs::remove(file);
    return Printed(out);
  }
};

// Each lab is a case of its own, on an installation of its own, generated from the seed and its
// number.
TEST_P(ConfidentialityPropertyTest, NothingConfidentialReachesADestinationWithoutTheRight) {
  const uint64_t seed = PropertySeed();
  SCOPED_TRACE("ZELKO_PROPERTY_SEED=" + std::to_string(seed) + " makes this lab again");
  std::mt19937_64 random(seed + static_cast<uint64_t>(GetParam()) * 0x9E3779B97F4A7C15ull);
  const GeneratedLab generated = Generate(random);
  Build(generated);

  const auto control = RunTo("Secure printer", generated.critical);
  std::map<std::string, std::map<std::string, std::set<std::string>>> restricted;
  restricted["a printer without the right"] = RunTo("Ward printer", generated.critical);
  restricted["a FAX site without the right"] = RunTo("Ward FAX", generated.critical);
  restricted["the screen, nobody signed on"] = RunTo("Screen", generated.critical);
  lab().sign_on("PLN");
  restricted["the screen, a technologist without the right"] = RunTo("Screen", generated.critical);

  int forbidden_shown_to_the_control = 0;
  for (const GeneratedLab::Result& r : generated.results) {
    const std::set<std::string> forbidden = generated.Forbidden(r);
    const std::string lab_number = LabNumber(r.number);
    const auto with_right = control.find(lab_number);
    if (with_right != control.end()) {
      for (const std::string& name : with_right->second) {
        forbidden_shown_to_the_control += static_cast<int>(forbidden.count(name));
      }
    }
    for (const auto& [destination, printed] : restricted) {
      auto found = printed.find(lab_number);
      if (found == printed.end()) continue;
      for (const std::string& name : found->second) {
        EXPECT_EQ(forbidden.count(name), 0u)
            << name << " of result " << r.number << " reached " << destination;
      }
      ASSERT_NE(with_right, control.end())
          << "result " << r.number << " is printed only without the right";
      for (const std::string& name : found->second) {
        EXPECT_EQ(with_right->second.count(name), 1u)
            << name << " of result " << r.number << " is not in the report with the right";
      }
    }
  }
  EXPECT_GT(forbidden_shown_to_the_control, 0) << "the lab never put the property to the test";
}

INSTANTIATE_TEST_SUITE_P(GeneratedLabs, ConfidentialityPropertyTest, ::testing::Range(0, kLabs),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Lab" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace zelko::testing
