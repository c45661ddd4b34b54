// The catalogue held in memory: every procedure with its ranges and members, and every coded
// answer, loaded in one go and replaced whole when the installation or the catalogue's version
// counter changes. Handles keep the snapshot they were opened on.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/core/status.h"
#include "host/db/database.h"
#include "host/services/catalogue.h"

namespace zelko::services {

struct CataloguedProcedure {
  ProcedureInfo info;
  std::string padded_name;   // 30 characters
  std::string padded_units;  // 10 characters
};

struct CataloguedAnswer {
  AnswerDef def;
  std::string padded_text;  // 40 characters
};

struct CatalogueSnapshot {
  int64_t version = 0;
  std::vector<CataloguedProcedure> procedures;  // in number order
  std::vector<int32_t> by_number;               // 65536 positions, -1 for none
  std::unordered_map<std::string, int32_t> by_code;
  std::map<int64_t, CataloguedAnswer> answers;
  std::unordered_map<std::string, int64_t> answer_by_code;

  const CataloguedProcedure* find(uint16_t number) const {
    const int32_t at = by_number.empty() ? -1 : by_number[number];
    return at < 0 ? nullptr : &procedures[static_cast<size_t>(at)];
  }
  const CataloguedAnswer* answer(int64_t number) const {
    auto it = answers.find(number);
    return it == answers.end() ? nullptr : &it->second;
  }
  const CataloguedProcedure* find_code(std::string_view code) const {
    auto it = by_code.find(std::string(code));
    return it == by_code.end() ? nullptr : &procedures[static_cast<size_t>(it->second)];
  }
  const CataloguedAnswer* find_answer_code(std::string_view code) const {
    auto it = answer_by_code.find(std::string(code));
    return it == answer_by_code.end() ? nullptr : answer(it->second);
  }
};

// The columns of a procedure and of a reference range, in the order the readers below take
// them, so that every reading of the catalogue's tables agrees.
inline constexpr const char* kProcedureColumns =
    "proc_number, code, name, proc_type, flags, units, decimals, factor, from_feed";
inline constexpr const char* kRangeColumns =
    "range_id, range_class, range_subclass, age_from, age_to, low, high, normal_text";
// The procedure whose kProcedureColumns are the statement's first columns.
ProcedureDef procedure_from_row(db::Statement& s);
// The range whose kRangeColumns begin at column first.
ReferenceRange range_from_row(db::Statement& s, int first);

// The current installation's catalogue, loaded on first use. With verify, the version counter
// is read first and a changed catalogue is loaded again; without, no SQL runs unless the
// installation changed.
Result<std::shared_ptr<const CatalogueSnapshot>> catalogue_snapshot(bool verify);

}  // namespace zelko::services
