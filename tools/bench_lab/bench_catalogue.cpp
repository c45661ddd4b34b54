/*
 * Holds the benchmark lab's catalogue as fixed tables and hands it out in two forms: as spans for
 * the generator, which draws orders and values from them, and as a CatalogueBatch for the host to
 * store. The tables refer to each other by number or code: panels name procedures, orders name
 * panels and procedures, and text procedures name answers. A number or code used in one table has
 * to exist in the one it refers to. The spans own nothing but point at arrays with static storage,
 * so they stay valid for the whole run.
 */
#include "tools/bench_lab/bench_catalogue.h"

#include <optional>
#include <vector>

#include "platform/catalogue.h"

namespace zelko::bench_lab {
namespace {

// Fills the limit columns of the table where a procedure has no such limit. It is copied
// unchanged, so a test with == finds it reliably.
constexpr double N = kNoLimit;
constexpr int kNumeric = PROC_TYPE_NUMERIC;
constexpr int kText = PROC_TYPE_TEXT;
constexpr int kCalculated = PROC_TYPE_CALCULATED;
constexpr int kPanel = PROC_TYPE_PANEL;

// Haemoglobin is stored in g/L and printed in g/dL; everything else is printed as stored.
const BenchProcedure kProcedures[] = {
    {1, "NA", "Sodium", kNumeric, false, "mmol/L", 0, 1.0, 136, 145, 120, 160, "", "", ""},
    {2, "K", "Potassium", kNumeric, false, "mmol/L", 1, 1.0, 3.5, 5.1, 2.5, 6.5, "", "", ""},
    {3, "CL", "Chloride", kNumeric, false, "mmol/L", 0, 1.0, 98, 107, 80, 120, "", "", ""},
    {4, "CO2", "Carbon dioxide", kNumeric, false, "mmol/L", 0, 1.0, 22, 29, 10, 40, "", "", ""},
    {5, "GLU", "Glucose", kNumeric, false, "mg/dL", 0, 1.0, 70, 99, 40, 500, "", "", ""},
    {6, "BUN", "Urea nitrogen", kNumeric, false, "mg/dL", 0, 1.0, 7, 20, N, 100, "", "", ""},
    {7, "CREA", "Creatinine", kNumeric, false, "mg/dL", 2, 1.0, 0.6, 1.3, N, 7.0, "", "", ""},
    {8, "CA", "Calcium", kNumeric, false, "mg/dL", 1, 1.0, 8.6, 10.2, 6.0, 13.0, "", "", ""},
    {9, "AGAP", "Anion gap", kCalculated, false, "mmol/L", 0, 1.0, 8, 16, N, N, "", "", ""},
    {20, "ALT", "Alanine aminotransferase", kNumeric, false, "U/L", 0, 1.0, 7, 56, N, 1000, "", "",
     ""},
    {21, "AST", "Aspartate aminotransferase", kNumeric, false, "U/L", 0, 1.0, 10, 40, N, 1000, "",
     "", ""},
    {22, "ALP", "Alkaline phosphatase", kNumeric, false, "U/L", 0, 1.0, 44, 147, N, N, "", "", ""},
    {23, "TBIL", "Bilirubin, total", kNumeric, false, "mg/dL", 1, 1.0, 0.1, 1.2, N, 15, "", "", ""},
    {24, "ALB", "Albumin", kNumeric, false, "g/dL", 1, 1.0, 3.5, 5.0, 1.5, N, "", "", ""},
    {25, "TP", "Protein, total", kNumeric, false, "g/dL", 1, 1.0, 6.0, 8.3, N, N, "", "", ""},
    {30, "HGB", "Hemoglobin", kNumeric, false, "g/dL", 1, 0.1, 120, 175, 70, 200, "", "", ""},
    {31, "WBC", "White blood cells", kNumeric, false, "10^3/uL", 1, 1.0, 4.0, 11.0, 1.0, 30.0, "",
     "", ""},
    {32, "PLT", "Platelets", kNumeric, false, "10^3/uL", 0, 1.0, 150, 400, 20, 1000, "", "", ""},
    {33, "HCT", "Hematocrit", kNumeric, false, "%", 1, 1.0, 36, 50, 20, 60, "", "", ""},
    {34, "MCV", "Mean cell volume", kNumeric, false, "fL", 0, 1.0, 80, 100, N, N, "", "", ""},
    {40, "CHOL", "Cholesterol", kNumeric, false, "mg/dL", 0, 1.0, N, 200, N, N, "", "", ""},
    {41, "TRIG", "Triglycerides", kNumeric, false, "mg/dL", 0, 1.0, N, 150, N, 1000, "", "", ""},
    {42, "HDL", "HDL cholesterol", kNumeric, false, "mg/dL", 0, 1.0, 40, N, N, N, "", "", ""},
    {43, "LDL", "LDL cholesterol", kNumeric, false, "mg/dL", 0, 1.0, N, 130, N, N, "", "", ""},
    {50, "PT", "Prothrombin time", kNumeric, false, "sec", 1, 1.0, 11.0, 13.5, N, 30, "", "", ""},
    {51, "INR", "Prothrombin time INR", kNumeric, false, "", 1, 1.0, 0.8, 1.2, N, 5.0, "", "", ""},
    {52, "APTT", "Partial thromboplastin time", kNumeric, false, "sec", 1, 1.0, 25, 35, N, 100, "",
     "", ""},
    {60, "TROP", "Troponin I", kNumeric, false, "ng/mL", 3, 1.0, N, 0.040, N, 0.5, "", "", ""},
    {61, "CRP", "C-reactive protein", kNumeric, false, "mg/L", 1, 1.0, N, 10.0, N, N, "", "", ""},
    {62, "TSH", "Thyroid stimulating hormone", kNumeric, false, "mIU/L", 2, 1.0, 0.4, 4.0, N, N, "",
     "", ""},
    {63, "HBA1C", "Hemoglobin A1c", kNumeric, false, "%", 1, 1.0, 4.0, 5.6, N, N, "", "", ""},
    {64, "LACT", "Lactate", kNumeric, false, "mmol/L", 1, 1.0, 0.5, 2.2, N, 4.0, "", "", ""},
    {65, "ETOH", "Ethanol", kNumeric, false, "mg/dL", 0, 1.0, N, N, N, 300, "", "", ""},
    {70, "CD4", "CD4 lymphocytes", kNumeric, true, "cells/uL", 0, 1.0, 500, 1500, 50, N, "", "",
     ""},
    {71, "HCG", "hCG, quantitative", kNumeric, true, "mIU/mL", 0, 1.0, N, 5, N, N, "", "", ""},
    {80, "UCUL", "Urine culture", kText, false, "", 0, 1.0, N, N, N, N, "No growth", "NOGROW",
     "ECOLI"},
    {81, "BCUL", "Blood culture", kText, false, "", 0, 1.0, N, N, N, N, "No growth", "NOGROW5",
     "GPC"},
    {82, "HBSAG", "Hepatitis B surface antigen", kText, false, "", 0, 1.0, N, N, N, N,
     "Non-reactive", "NR", "REACT"},
    {83, "HCV", "Hepatitis C antibody", kText, false, "", 0, 1.0, N, N, N, N, "Non-reactive", "NR",
     "REACT"},
    {84, "HIV", "HIV-1/2 antibody", kText, true, "", 0, 1.0, N, N, N, N, "Non-reactive", "NR",
     "REACT"},
    {85, "RPR", "Syphilis RPR", kText, true, "", 0, 1.0, N, N, N, N, "Non-reactive", "NR", "REACT"},
    {100, "BMP", "Basic metabolic panel", kPanel, false, "", 0, 1.0, N, N, N, N, "", "", ""},
    {101, "LFT", "Hepatic function panel", kPanel, false, "", 0, 1.0, N, N, N, N, "", "", ""},
    {102, "CBC", "Complete blood count", kPanel, false, "", 0, 1.0, N, N, N, N, "", "", ""},
    {103, "LIPID", "Lipid panel", kPanel, false, "", 0, 1.0, N, N, N, N, "", "", ""},
    {104, "COAG", "Coagulation panel", kPanel, false, "", 0, 1.0, N, N, N, N, "", "", ""},
    {105, "IDSCR", "Infectious disease screen", kPanel, false, "", 0, 1.0, N, N, N, N, "", "", ""},
    {106, "ELEC", "Electrolytes", kPanel, false, "", 0, 1.0, N, N, N, N, "", "", ""},
};

// Member lists, in the order their entries follow the panel's own in a result. Each number must be
// in kProcedures: the generator looks it up and uses the row without a null test.
constexpr uint16_t kBmp[] = {1, 2, 3, 4, 5, 6, 7};
constexpr uint16_t kLft[] = {20, 21, 22, 23, 24, 25};
constexpr uint16_t kCbc[] = {30, 31, 32, 33, 34};
constexpr uint16_t kLipid[] = {40, 41, 42, 43};
constexpr uint16_t kCoag[] = {50, 51, 52};
constexpr uint16_t kIdScreen[] = {82, 83, 84};  // HIV makes the whole screen confidential
constexpr uint16_t kElectrolytes[] = {1, 2, 3, 4, 9};

// Each panel number also needs a kPanel row in kProcedures, as the generator looks the panel up
// there like a single test.
const BenchPanel kPanels[] = {
    {100, kBmp},  {101, kLft},      {102, kCbc},          {103, kLipid},
    {104, kCoag}, {105, kIdScreen}, {106, kElectrolytes},
};

// Orders hold spans, so even a list of one panel needs a named array that outlives them.
constexpr uint16_t kBmpPanel[] = {100};
constexpr uint16_t kCbcPanel[] = {102};
constexpr uint16_t kLftPanel[] = {101};
constexpr uint16_t kLipidPanel[] = {103};
// Two panels in one order: 1 + 3 entries for coagulation and 1 + 5 for the blood count make 10.
constexpr uint16_t kCoagCbc[] = {104, 102};
constexpr uint16_t kElecCbc[] = {106, 102};
constexpr uint16_t kScreenPanel[] = {105};
// From here to kGeneral the numbers are single tests, which are entered without a panel entry of
// their own.
constexpr uint16_t kSepsis[] = {60, 61, 64};
constexpr uint16_t kChestPain[] = {60};
constexpr uint16_t kGlucose[] = {5};
constexpr uint16_t kDiabetes[] = {63, 62, 5};
constexpr uint16_t kCd4[] = {70, 61};
constexpr uint16_t kCultures[] = {80, 81};
constexpr uint16_t kPrenatal[] = {71, 85, 30, 31, 32};
// With the weights below, an average order has 8.28 entries, and 90 in 1000 orders hold a
// confidential test: the 40 with the screen, the 30 with CD4 and the 20 with the prenatal tests.
constexpr uint16_t kGeneral[] = {8, 24, 62, 65, 61, 7, 5, 51};

// Weights in parts of a thousand orders.
const BenchOrder kOrders[] = {
    {260, kBmpPanel, {}},          // 8 entries
    {120, kCbcPanel, kSepsis},     // 9
    {100, kLftPanel, kGlucose},    // 8
    {90, kLipidPanel, kDiabetes},  // 8
    {80, kCoagCbc, {}},            // 10
    {80, kBmpPanel, kChestPain},   // 9
    {70, kElecCbc, {}},            // 12
    {40, kScreenPanel, kGlucose},  // 5, confidential panel
    {30, {}, kCd4},                // 2, confidential single test
    {20, {}, kPrenatal},           // 5, two confidential single tests
    {60, kCbcPanel, kCultures},    // 8
    {50, {}, kGeneral},            // 8
};

// An answer's number is its place here counted from 1, in the batch below as in the generator, so
// NR is 5. A result stores that number as its value; a row put in the middle shifts the numbers of
// those after it.
const BenchAnswer kAnswers[] = {
    {"NOGROW", "No growth"},
    {"ECOLI", "E. coli >100,000 CFU/mL, see sensitivity"},
    {"NOGROW5", "No growth at 5 days"},
    {"GPC", "Gram-positive cocci in clusters"},
    {"NR", "Non-reactive"},
    {"REACT", "Reactive, sent for confirmation"},
};

// The host's ranges use an empty optional for an open side: cholesterol, with N and 200, gets no
// low and a high of 200.
std::optional<double> limit(double value) {
  return value == kNoLimit ? std::nullopt : std::optional<double>(value);
}

}  // namespace

std::span<const BenchProcedure> bench_procedures() { return kProcedures; }
std::span<const BenchPanel> bench_panels() { return kPanels; }
std::span<const BenchOrder> bench_orders() { return kOrders; }
std::span<const BenchAnswer> bench_answers() { return kAnswers; }

// A plain search through the table; the pointer is into static storage and must not be freed. A
// caller whose number may not be in the catalogue has to test for null.
const BenchProcedure* find_bench_procedure(uint16_t number) {
  for (const BenchProcedure& p : kProcedures) {
    if (p.number == number) return &p;
  }
  return nullptr;
}

std::span<const uint16_t> bench_panel_members(uint16_t panel) {
  for (const BenchPanel& p : kPanels) {
    if (p.panel == panel) return p.members;
  }
  return {};
}

// The critical limits and the usual and flagged answers are not passed on; they serve the
// generator.
services::CatalogueBatch bench_catalogue_batch() {
  services::CatalogueBatch batch;
  for (const BenchProcedure& p : kProcedures) {
    batch.procedures.push_back({p.number, p.code, p.name, p.type,
                                p.confidential ? uint32_t{PROC_CONFIDENTIAL} : 0u, p.units,
                                p.decimals, p.factor});
    // A panel has no value of its own and so gets no range.
    if (p.type == kPanel) continue;
    services::RangeDef range;
    range.proc_number = p.number;
    range.low = limit(p.low);
    range.high = limit(p.high);
    range.normal_text = p.normal_text;
    if (p.number == 7 || p.number == 30) {
      // Women (range class 2) have a lower upper limit; the table's range is the men's.
      services::RangeDef women = range;
      // For women creatinine becomes 0.6 to 1.1 and haemoglobin 120 to 155; the table's own range
      // then goes in as class 1. Other procedures keep the range class a new RangeDef has.
      women.range_class = 2;
      women.high = p.number == 7 ? 1.1 : 155.0;
      range.range_class = 1;
      batch.ranges.push_back(women);
    }
    batch.ranges.push_back(range);
  }
  for (const BenchPanel& p : kPanels) {
    batch.panels.push_back({p.panel, std::vector<uint16_t>(p.members.begin(), p.members.end())});
  }
  // Starting at 1 leaves 0 free, which is what the generator's lookup returns for a code it
  // doesn't find.
  int64_t number = 1;
  for (const BenchAnswer& a : kAnswers) batch.answers.push_back({number++, a.code, a.text});
  return batch;
}

}  // namespace zelko::bench_lab
