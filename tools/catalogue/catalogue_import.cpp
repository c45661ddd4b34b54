#include "tools/catalogue/catalogue_import.h"

#include <map>
#include <set>

#include "host/core/cp437.h"
#include "host/services/catalogue.h"
#include "host/services/service_db.h"

namespace zelko::catalogue {
namespace {

std::string at(const CatalogueFile& f, const SourcePos& pos) { return at(f.source, pos); }

using core::shown;

services::RangeDef range_def(uint16_t number, const FileRange& r) {
  services::RangeDef d;
  d.proc_number = number;
  d.range_class = r.range_class;
  d.range_subclass = r.range_subclass;
  d.age_from = r.age_from;
  d.age_to = r.age_to;
  d.low = r.low;
  d.high = r.high;
  d.normal_text = r.normal_text;
  return d;
}

bool same_range(const services::ReferenceRange& a, const services::RangeDef& b) {
  return a.range_class == b.range_class && a.range_subclass == b.range_subclass &&
         a.age_from == b.age_from && a.age_to == b.age_to && a.low == b.low && a.high == b.high &&
         a.normal_text == b.normal_text;
}

// What differs between the catalogue's procedure and the file's; empty when nothing does.
std::string difference(const services::ProcedureInfo& have, const FileProcedure& want,
                       const std::vector<uint16_t>& want_members) {
  const services::ProcedureDef& d = have.def;
  if (d.name != want.name) return "its name is " + shown(d.name);
  if (d.type != want.type) return "its type is " + std::to_string(d.type);
  if (((d.flags & PROC_CONFIDENTIAL) != 0) != want.confidential) {
    return want.confidential ? "it is not confidential" : "it is confidential";
  }
  if (d.units != want.units) return "its units are " + shown(d.units);
  if (d.decimals != want.decimals) return "it has " + std::to_string(d.decimals) + " decimals";
  if (d.factor != want.factor) return "its factor is " + std::to_string(d.factor);
  if (have.ranges.size() != want.ranges.size()) {
    return "it has " + std::to_string(have.ranges.size()) + " reference ranges";
  }
  for (size_t i = 0; i < want.ranges.size(); ++i) {
    if (!same_range(have.ranges[i], range_def(d.number, want.ranges[i]))) {
      return "its reference range " + std::to_string(i + 1) + " differs";
    }
  }
  if (have.members != want_members) return "its panel members differ";
  return {};
}

Result<int64_t> max_answer_number(db::Database& db) {
  services::CachedStatement s(db, "SELECT coalesce(max(answer_number), 0) FROM answers");
  if (!s.ok()) return s.status();
  if (!s->step()) return s->error();
  return s->column_int(0);
}

Result<bool> answer_number_used(db::Database& db, int64_t number) {
  services::CachedStatement s(db, "SELECT 1 FROM answers WHERE answer_number = ?1");
  if (!s.ok()) return s.status();
  s->bind(1, number);
  if (s->step()) return true;
  if (!s->error()) return s->error();
  return false;
}

}  // namespace

Result<CatalogueImportSummary> import_catalogue(const CatalogueFile& f) {
  auto db = services::service_db();
  if (!db) return db.status();
  // Reads and writes in one transaction, so that no other writer slips in between.
  db::Database::Transaction tx(**db);
  if (!tx.begun()) return tx.begun();

  auto listed = services::list_procedures();
  if (!listed) return listed.status();
  std::map<std::string, const services::ProcedureInfo*> by_code;
  std::map<uint16_t, const services::ProcedureInfo*> by_number;
  uint32_t next_number = 1;
  for (const services::ProcedureInfo& p : *listed) {
    by_code[p.def.code] = &p;
    by_number[p.def.number] = &p;
    next_number = std::max<uint32_t>(next_number, p.def.number + 1u);
  }
  for (const FileProcedure& p : f.procedures) {
    if (p.number)
      next_number = std::max<uint32_t>(next_number, static_cast<uint32_t>(*p.number) + 1);
  }

  CatalogueImportSummary summary;
  services::CatalogueBatch batch;
  std::map<std::string, uint16_t> numbers;  // every procedure of the file, by code
  for (const FileProcedure& p : f.procedures) {
    auto known = by_code.find(p.code);
    if (known != by_code.end()) {
      const uint16_t have = known->second->def.number;
      if (p.number && *p.number != have) {
        return Status::error(at(f, p.at.count("number") ? p.at.at("number") : p.pos) +
                             "procedure " + shown(p.code) + " is number " + std::to_string(have) +
                             " in the catalogue");
      }
      numbers[p.code] = have;
      continue;
    }
    uint16_t number = 0;
    if (p.number) {
      number = static_cast<uint16_t>(*p.number);
      auto taken = by_number.find(number);
      if (taken != by_number.end()) {
        return Status::error(at(f, p.at.at("number")) + "procedure number " +
                             std::to_string(number) + " is already " +
                             shown(taken->second->def.code) + " in the catalogue");
      }
    } else {
      if (next_number > 65535) {
        return Status::error(at(f, p.pos) + "no procedure number is left for " + shown(p.code));
      }
      number = static_cast<uint16_t>(next_number++);
    }
    numbers[p.code] = number;
  }

  auto members_of = [&](const FileProcedure& p) -> Result<std::vector<uint16_t>> {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < p.members.size(); ++i) {
      const std::string& code = p.members[i];
      auto it = numbers.find(code);
      if (it != numbers.end()) {
        out.push_back(it->second);
        continue;
      }
      auto known = by_code.find(code);
      if (known == by_code.end()) {
        return Status::error(at(f, p.member_pos[i]) + "member " + shown(code) +
                             " is neither in this file nor in the catalogue");
      }
      if (known->second->def.type == PROC_TYPE_PANEL) {
        return Status::error(at(f, p.member_pos[i]) + "member " + shown(code) +
                             " is a panel itself");
      }
      out.push_back(known->second->def.number);
    }
    return out;
  };

  for (const FileProcedure& p : f.procedures) {
    auto members = members_of(p);
    if (!members) return members.status();
    auto known = by_code.find(p.code);
    if (known != by_code.end()) {
      const std::string diff = difference(*known->second, p, *members);
      if (!diff.empty()) {
        return Status::error(at(f, p.pos) + "procedure " + shown(p.code) +
                             " is already in the catalogue, but " + diff +
                             "; the import adds procedures and never changes one");
      }
      ++summary.procedures_unchanged;
      continue;
    }
    const uint16_t number = numbers[p.code];
    services::ProcedureDef d;
    d.number = number;
    d.code = p.code;
    d.name = p.name;
    d.type = p.type;
    d.flags = p.confidential ? uint32_t{PROC_CONFIDENTIAL} : 0u;
    d.units = p.units;
    d.decimals = static_cast<int>(p.decimals);
    d.factor = p.factor;
    batch.procedures.push_back(d);
    for (const FileRange& r : p.ranges) batch.ranges.push_back(range_def(number, r));
    summary.ranges_added += p.ranges.size();
    if (p.type == PROC_TYPE_PANEL) {
      batch.panels.push_back({number, *members});
      ++summary.panels_added;
    }
    ++summary.procedures_added;
  }

  auto max_answer = max_answer_number(**db);
  if (!max_answer) return max_answer.status();
  int64_t next_answer = *max_answer + 1;
  for (const FileAnswer& a : f.answers) {
    if (a.number) next_answer = std::max(next_answer, *a.number + 1);
  }
  for (const FileAnswer& a : f.answers) {
    auto known = services::find_answer_by_code(a.code);
    if (!known) return known.status();
    if (*known) {
      if ((*known)->text != a.text || (a.number && *a.number != (*known)->number)) {
        return Status::error(at(f, a.pos) + "answer " + shown(a.code) +
                             " is already in the catalogue as number " +
                             std::to_string((*known)->number) + " with the text " +
                             shown((*known)->text) + "; the import never changes an answer");
      }
      ++summary.answers_unchanged;
      continue;
    }
    services::AnswerDef d;
    d.code = a.code;
    d.text = a.text;
    if (a.number) {
      auto used = answer_number_used(**db, *a.number);
      if (!used) return used.status();
      if (*used) {
        return Status::error(at(f, a.at.at("number")) + "answer number " +
                             std::to_string(*a.number) + " is already in the catalogue");
      }
      d.number = *a.number;
    } else {
      d.number = next_answer++;
    }
    batch.answers.push_back(d);
    ++summary.answers_added;
  }

  if (Status s = services::add_to_catalogue(batch); !s)
    return Status::error(f.source + ": " + s.message());
  if (Status s = tx.commit(); !s) return s;
  return summary;
}

}  // namespace zelko::catalogue
