#include "tools/hl7/procedure_codes.h"

#include <algorithm>
#include <map>
#include <set>

#include "host/core/cp437.h"
#include "host/services/service_db.h"
#include "tools/hl7/values.h"

namespace zelko::hl7 {
namespace {

// The catalogue's limits.
using services::kCodeMax;
using services::kDecimalsMax;
using services::kNormalTextMax;
// A result entry keeps an answer number in a 32-bit float, exact up to 2^24.
constexpr int64_t kExactAnswerMax = int64_t{1} << 24;

using core::shown;

const char* type_name(int type) {
  switch (type) {
    case PROC_TYPE_NUMERIC:
      return "a numeric procedure";
    case PROC_TYPE_TEXT:
      return "a text procedure";
    case PROC_TYPE_CALCULATED:
      return "a calculated procedure";
    case PROC_TYPE_PANEL:
      return "a panel";
    default:
      return "a procedure of another type";
  }
}

// Whether a value of this kind can be stored as an entry of a procedure of this type.
bool suits(int type, ValueKind kind) {
  switch (kind) {
    case ValueKind::kNumeric:
      return type == PROC_TYPE_NUMERIC || type == PROC_TYPE_CALCULATED;
    case ValueKind::kText:
      return type == PROC_TYPE_TEXT;
    case ValueKind::kNone:
      return type != PROC_TYPE_PANEL;
  }
  return false;
}

Result<int64_t> max_of(db::Database& db, const char* sql) {
  services::CachedStatement s(db, sql);
  if (!s.ok()) return s.status();
  int64_t value = 0;
  if (s->step()) value = s->column_int(0);
  if (!s->error()) return s->error();
  return value;
}

struct NewProcedure {
  uint16_t number;
  int type;
};

}  // namespace

std::string procedure_name(const std::string& name) {
  if (name.size() <= PROC_NAME_LENGTH) return name;
  size_t cut = name.rfind(' ', PROC_NAME_LENGTH);
  if (cut == std::string::npos || cut < 10) cut = PROC_NAME_LENGTH;
  std::string out = name.substr(0, cut);
  while (!out.empty() && (out.back() == ' ' || out.back() == ',' || out.back() == '[' ||
                          out.back() == '(' || out.back() == '-')) {
    out.pop_back();
  }
  return out;
}

Result<ResolvedCatalogue> resolve_catalogue(db::Database& db, const OruMessage& message,
                                            bool add_procedures) {
  ResolvedCatalogue out;
  std::map<std::string, NewProcedure> new_procedures;
  std::map<std::string, int64_t> new_answers;
  std::vector<std::string> unknown;
  std::set<std::string> unknown_codes;
  int64_t next_procedure = -1, next_answer = -1;
  // Nothing is written before every code is resolved, so one reading serves the message.
  auto catalogue = services::CatalogueCodes::current();
  if (!catalogue) return catalogue.status();

  for (const Patient& patient : message.patients) {
    for (const Order& order : patient.orders) {
      for (const Observation& o : order.observations) {
        ResolvedObservation r;
        const std::string code_at = o.where + "-3";
        const services::ProcedureDef* found = catalogue->procedure(o.code);
        if (!found && !o.alternate_code.empty()) found = catalogue->procedure(o.alternate_code);
        int type = 0;
        std::string code = o.code;
        if (found) {
          const services::ProcedureDef& d = *found;
          type = d.type;
          code = d.code;
          r.proc_number = d.number;
          r.factor = d.factor;
          if (d.factor == 0 && o.kind == ValueKind::kNumeric) {
            return Status::error(code_at + ": procedure " + shown(d.code) +
                                 " has the factor 0, so no value can be stored for it");
          }
        } else if (auto it = new_procedures.find(o.code); it != new_procedures.end()) {
          type = it->second.type;
          r.proc_number = it->second.number;
        } else if (!add_procedures) {
          if (unknown_codes.insert(o.code).second)
            unknown.push_back(shown(o.code) + " (" + code_at + ")");
          continue;
        } else {
          if (o.kind == ValueKind::kNone) {
            return Status::error(o.where + "-2: no value type, so the type of the new procedure " +
                                 shown(o.code) + " is unknown; add it to the catalogue first");
          }
          if (o.code.size() > kCodeMax) {
            return Status::error(code_at + ": the code " + shown(o.code) + " has " +
                                 std::to_string(o.code.size()) +
                                 " characters; the catalogue holds " + std::to_string(kCodeMax));
          }
          if (o.units.size() > PROC_UNITS_LENGTH) {
            return Status::error(o.where + "-6: the units " + shown(o.units) + " have " +
                                 std::to_string(o.units.size()) +
                                 " characters; the catalogue holds 10 (add the procedure to the "
                                 "catalogue with shorter units first)");
          }
          if (next_procedure < 0) {
            auto max = max_of(db, "SELECT coalesce(max(proc_number), 0) FROM procedures");
            if (!max) return max.status();
            next_procedure = *max + 1;
          }
          if (next_procedure > 65535) {
            return Status::error(code_at + ": the catalogue has no procedure numbers left for " +
                                 shown(o.code));
          }
          services::ProcedureDef d;
          d.number = static_cast<uint16_t>(next_procedure++);
          d.code = o.code;
          d.name = procedure_name(o.name);
          d.type = o.kind == ValueKind::kNumeric ? PROC_TYPE_NUMERIC : PROC_TYPE_TEXT;
          d.units = o.units;
          d.decimals = std::min(o.number.decimals, kDecimalsMax);
          if (!o.range_text.empty()) {
            services::RangeDef range;
            range.proc_number = d.number;
            if (d.type == PROC_TYPE_NUMERIC) {
              const auto limits = parse_range_text(o.range_text);
              if (!limits) {
                return Status::error(o.where + "-7: the reference range " + shown(o.range_text) +
                                     " is not one the importer reads (such as \"4.3 to 6.2\", "
                                     "\"49 - 92\", \"70_105\", \"<9\" or \">=60\")");
              }
              range.low = limits->low;
              range.high = limits->high;
            } else {
              if (o.range_text.size() > kNormalTextMax) {
                return Status::error(o.where + "-7: the normal text " + shown(o.range_text) +
                                     " has " + std::to_string(o.range_text.size()) +
                                     " characters; the catalogue holds 15");
              }
              range.normal_text = o.range_text;
            }
            out.additions.ranges.push_back(range);
          }
          out.notes.push_back("added procedure " + shown(d.code) + " " + shown(d.name) +
                              " (number " + std::to_string(d.number) + ")");
          new_procedures[o.code] = {d.number, d.type};
          type = d.type;
          r.proc_number = d.number;
          out.additions.procedures.push_back(std::move(d));
        }
        if (type == PROC_TYPE_PANEL) {
          return Status::error(code_at + ": " + shown(code) +
                               " is a panel in the catalogue; a result entry needs one of its "
                               "tests");
        }
        if (!suits(type, o.kind)) {
          return Status::error(o.where + "-2: a value of type " + shown(o.value_type) +
                               " does not suit " + shown(code) + ", " + type_name(type) +
                               " in the catalogue");
        }
        if (o.kind == ValueKind::kText && o.has_value) {
          if (o.answer_code.size() > kCodeMax) {
            return Status::error(o.where + "-5: the coded value " + shown(o.answer_code) +
                                 " is longer than the " + std::to_string(kCodeMax) +
                                 " characters of an answer's code");
          }
          if (const services::AnswerDef* answer = catalogue->answer(o.answer_code)) {
            r.answer_number = answer->number;
          } else if (auto it = new_answers.find(o.answer_code); it != new_answers.end()) {
            r.answer_number = it->second;
          } else {
            if (next_answer < 0) {
              auto max = max_of(db, "SELECT coalesce(max(answer_number), 0) FROM answers");
              if (!max) return max.status();
              next_answer = *max + 1;
            }
            services::AnswerDef a;
            a.number = next_answer++;
            a.code = o.answer_code;
            a.text = o.answer_text;
            new_answers[a.code] = a.number;
            r.answer_number = a.number;
            out.notes.push_back("added answer " + std::to_string(a.number) + " " + shown(a.text));
            out.additions.answers.push_back(std::move(a));
          }
          if (r.answer_number > kExactAnswerMax) {
            return Status::error(o.where + "-5: answer number " + std::to_string(r.answer_number) +
                                 " is beyond what a result entry holds exactly (16777216)");
          }
        }
        out.observations.push_back(r);
      }
    }
  }
  if (!unknown.empty()) {
    std::string list;
    for (const std::string& u : unknown) list += (list.empty() ? "" : ", ") + u;
    return Status::error(
        std::string(unknown.size() == 1 ? "unknown procedure code " : "unknown procedure codes ") +
        list + "; add them to the catalogue, or import with --add-procedures");
  }
  return out;
}

}  // namespace zelko::hl7
