// The benchmark lab's procedure catalogue and the orders its results are made of: panels and
// single tests with their reference ranges and critical limits, confidential ones among them,
// and the mix of orders a general hospital's lab receives (about 8 entries a result).
#pragma once

#include <cstdint>
#include <span>

#include "host/services/catalogue.h"

namespace zelko::bench_lab {

inline constexpr double kNoLimit = 1e300;

// A procedure with what the generator needs to make its values: the normal range and the
// critical limits, in stored units.
struct BenchProcedure {
  uint16_t number;
  const char* code;
  const char* name;
  int type;  // PROC_TYPE_*
  bool confidential;
  const char* units;
  int decimals;
  double factor;
  double low, high;                    // kNoLimit: none
  double critical_low, critical_high;  // kNoLimit: none
  const char* normal_text;             // text procedures
  const char* normal_answer;           // text procedures: the code of the usual answer
  const char* abnormal_answer;         // text procedures: the code of the flagged answer
};

struct BenchPanel {
  uint16_t panel;
  std::span<const uint16_t> members;
};

// An order: panels (each its own entry followed by its members' entries) and single tests.
struct BenchOrder {
  int weight;
  std::span<const uint16_t> panels;
  std::span<const uint16_t> singles;
};

struct BenchAnswer {
  const char* code;
  const char* text;
};

std::span<const BenchProcedure> bench_procedures();
std::span<const BenchPanel> bench_panels();
std::span<const BenchOrder> bench_orders();
std::span<const BenchAnswer> bench_answers();

// The procedure with that number; null when the catalogue has none.
const BenchProcedure* find_bench_procedure(uint16_t number);
// The members of a panel; empty when the number is no panel.
std::span<const uint16_t> bench_panel_members(uint16_t panel);

// The catalogue as the host stores it: procedures, one range each (two by sex for creatinine
// and haemoglobin), panels and answers numbered from 1 in table order.
services::CatalogueBatch bench_catalogue_batch();

}  // namespace zelko::bench_lab
