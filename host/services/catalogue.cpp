// Adding to the procedure catalogue, reading it as the stations serve it, and the reference
// range that applies to a patient.
#include "host/services/catalogue.h"

#include "host/core/cp437.h"
#include "host/services/catalogue_snapshot.h"
#include "host/services/catalogue_write.h"
#include "host/services/service_db.h"

namespace zelko::services {

Status add_to_catalogue(const CatalogueBatch& batch) {
  auto db = service_db();
  if (!db) return db.status();
  db::Database::Transaction tx(**db);
  if (!tx.begun()) return tx.begun();
  // Procedures go in first, because ranges and panels name them by number; a batch can therefore
  // define a procedure together with its ranges and the panel it belongs to. A failing item
  // returns before the commit, so the earlier ones are not kept.
  for (const ProcedureDef& p : batch.procedures) {
    if (Status s = add_procedure(**db, p); !s) return s;
  }
  for (const RangeDef& r : batch.ranges) {
    if (Status s = add_range(**db, r); !s) return s;
  }
  for (const PanelDef& p : batch.panels) {
    if (Status s = set_panel(**db, p); !s) return s;
  }
  for (const AnswerDef& a : batch.answers) {
    if (Status s = add_answer(**db, a); !s) return s;
  }
  return tx.commit();
}

Result<ProcedureInfo> find_procedure(uint16_t number) {
  // Passing true asks for the check against the stored catalogue version, so a change made by
  // another process is seen. The result is a copy and stays valid after the snapshot is released.
  auto snap = catalogue_snapshot(true);
  if (!snap) return snap.status();
  const CataloguedProcedure* p = (*snap)->find(number);
  if (!p) return Status::not_found(proc_label(number) + " is not in the catalogue");
  return p->info;
}

Result<ProcedureInfo> find_procedure_by_code(std::string_view code) {
  auto snap = catalogue_snapshot(true);
  if (!snap) return snap.status();
  const CataloguedProcedure* p = (*snap)->find_code(code);
  if (!p) return Status::not_found("no procedure has the code " + core::shown(code));
  return p->info;
}

Result<std::vector<ProcedureInfo>> list_procedures() {
  auto snap = catalogue_snapshot(true);
  if (!snap) return snap.status();
  std::vector<ProcedureInfo> all;
  all.reserve((*snap)->procedures.size());
  for (const CataloguedProcedure& p : (*snap)->procedures) all.push_back(p.info);
  return all;
}

Result<AnswerDef> find_answer_by_code(std::string_view code) {
  auto snap = catalogue_snapshot(true);
  if (!snap) return snap.status();
  const CataloguedAnswer* a = (*snap)->find_answer_code(code);
  if (!a) return Status::not_found("no answer has the code " + core::shown(code));
  return a->def;
}

Result<std::vector<AnswerDef>> list_answers() {
  auto snap = catalogue_snapshot(true);
  if (!snap) return snap.status();
  std::vector<AnswerDef> all;
  for (const auto& [number, answer] : (*snap)->answers) all.push_back(answer.def);
  return all;
}

CatalogueCodes::CatalogueCodes(std::shared_ptr<const CatalogueSnapshot> snapshot)
    : snapshot_(std::move(snapshot)) {}

Result<CatalogueCodes> CatalogueCodes::current() {
  auto snap = catalogue_snapshot(true);
  if (!snap) return snap.status();
  return CatalogueCodes(std::move(*snap));
}

// The pointer leads into the snapshot this object shares, so it must not be used once the last
// owner of that snapshot is gone.
const ProcedureDef* CatalogueCodes::procedure(std::string_view code) const {
  const CataloguedProcedure* p = snapshot_->find_code(code);
  return p ? &p->info.def : nullptr;
}

const AnswerDef* CatalogueCodes::answer(std::string_view code) const {
  const CataloguedAnswer* a = snapshot_->find_answer_code(code);
  return a ? &a->def : nullptr;
}

const ReferenceRange* choose_range(const std::vector<ReferenceRange>& ranges, int range_class,
                                   int range_subclass, int32_t age_seconds) {
  const bool age_known = age_seconds != -1;
  // Seventy years is about 2209032000 seconds, which arrives as the negative number -2085935296;
  // the cast to unsigned restores it, and 64 bits hold it for the comparisons.
  const int64_t age = static_cast<uint32_t>(age_seconds);
  const ReferenceRange* best = nullptr;
  int best_rank = -1;
  for (const ReferenceRange& r : ranges) {
    if (r.range_class && *r.range_class != range_class) continue;
    if (r.range_subclass && *r.range_subclass != range_subclass) continue;
    const bool limited = r.age_from || r.age_to;
    if (limited) {
      if (!age_known) continue;
      if (r.age_from && age < *r.age_from) continue;
      // The upper limit is exclusive, so of two ranges meeting at the same age only the one that
      // starts there matches.
      if (r.age_to && age >= *r.age_to) continue;
    }
    // The weights 4, 2 and 1 make each criterion outweigh all lesser ones together: a range with
    // only a class ranks 4 and beats one with a subclass and age limits, which ranks 3. A range
    // with nothing set ranks 0 and still beats the starting -1.
    const int rank = (r.range_class ? 4 : 0) + (r.range_subclass ? 2 : 0) + (limited ? 1 : 0);
    // Equal ranks are settled by the lower id, so the order of the list does not matter. best is
    // not null in that comparison, as no range ranks -1.
    if (rank > best_rank || (rank == best_rank && r.range_id < best->range_id)) {
      best = &r;
      best_rank = rank;
    }
  }
  return best;
}

}  // namespace zelko::services
