// A small lab for whole report runs: patients 1 to n of doctor SMITH, each with one high
// potassium (result 10 + n) on the test day, in index order, and the lines each of them prints.
#pragma once

#include <string>

#include "tests/integration/report/report_fixture.h"

namespace zelko::testing {

class PotassiumLabTest : public ReportTest {
 protected:
  static constexpr const char* kTitle =
      "Abnormal Results Report for SMITH, JANE: 03/16/26 to 03/16/26";

  void SetUp() override {
    services::CatalogueBatch batch;
    batch.procedures = {
        {.number = 101, .code = "K", .name = "Potassium", .units = "mmol/L", .decimals = 1}};
    batch.ranges = {Range(101, 3.5, 5.1)};
    Catalogue(batch);
    Doctor("SMITH", "SMITH", "JANE");
    // The letter of flag position p is character p + 1: position 20 is U.
    lab().set_info("AbFlagText", "-ABCDEFGHIJKLMNOPQRSTU");
  }

  void AddPatients(uint32_t n) {
    for (uint32_t p = 1; p <= n; ++p) {
      AddCase({.number = p, .id = Id(p), .last = Name(p), .first = "ANN", .doctor = "SMITH"},
              {.patient = p, .result = 10 + p, .doctor = "SMITH", .lab_number = "L" + Id(p)},
              {.number = 10 + p, .date = fixed_day() + p, .entries = {{101, 6.2f, 0x0081}}});
    }
  }
  static std::string Id(uint32_t p) { return (p < 10 ? "P0" : "P") + std::to_string(p); }
  static std::string Name(uint32_t p) {
    return (p < 10 ? "PATIENT0" : "PATIENT") + std::to_string(p);
  }

  // Patient p's lines in the report: the empty line, the patient line, the potassium.
  static std::string Block(uint32_t p, const std::string& value = "6.2") {
    return "\n" + Padded(Name(p) + ", ANN", 32) + Padded(Id(p), 22) + Padded("L" + Id(p), 24) +
           "\n    Potassium                       mmol/L         " + value +
           " U   (   3.5 -    5.1)\n";
  }
  static std::string Blocks(uint32_t from, uint32_t to) {
    std::string out;
    for (uint32_t p = from; p <= to; ++p) out += Block(p);
    return out;
  }
};

}  // namespace zelko::testing
