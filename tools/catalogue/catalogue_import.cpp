/*
 * Merges a catalogue file into the installation's catalogue inside one transaction. It plans
 * first: every procedure gets its number, member codes become numbers, and each item is sorted
 * into added, changed or unchanged. Conflicts found while planning return before the first write.
 * The writes then follow in an order that lets panels find their members, and the commit comes
 * last, so an early return commits nothing. The summary is counted during planning but handed out
 * only after the commit.
 */
#include "tools/catalogue/catalogue_import.h"

#include <algorithm>
#include <map>
#include <set>

#include "host/core/cp437.h"
#include "host/services/catalogue.h"
#include "host/services/service_db.h"

namespace zelko::catalogue {
namespace {

std::string at(const CatalogueFile& f, const SourcePos& pos) { return at(f.source, pos); }

// A value the file leaves out has no entry in the map, so messages about it point at the item.
template <typename Item>
SourcePos pos_of(const Item& item, const std::string& key) {
  auto it = item.at.find(key);
  return it == item.at.end() ? item.pos : it->second;
}

using core::shown;

// Serves both the comparison in differences and the definitions that are written, so a new range
// field has to be copied here to reach either. The procedure number comes from the caller, because
// a range in the file does not carry one.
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

struct Difference {
  const char* what;       // the attribute, for the summary
  std::string catalogue;  // how the catalogue has it, for a refusal
};

// What differs between the catalogue's procedure and the file's, in the order the file lists
// the attributes; empty when nothing does. A procedure that no longer follows the feed in the
// file differs; one the file says follows it, which a person has set since, does not: the
// import never hands a procedure back to the feed.
std::vector<Difference> differences(const services::ProcedureInfo& have, const FileProcedure& want,
                                    const std::vector<uint16_t>& want_members) {
  const services::ProcedureDef& d = have.def;
  // The order matters to the user: without --update, the refusal quotes the first entry only.
  std::vector<Difference> out;
  if (d.name != want.name) out.push_back({"name", "its name is " + shown(d.name)});
  if (d.type != want.type) out.push_back({"type", "its type is " + std::to_string(d.type)});
  // Only this one bit is compared. The file has no key for the other flags, so they never count as
  // a difference.
  if (((d.flags & PROC_CONFIDENTIAL) != 0) != want.confidential) {
    out.push_back(
        {"confidential", want.confidential ? "it is not confidential" : "it is confidential"});
  }
  if (d.units != want.units) out.push_back({"units", "its units are " + shown(d.units)});
  if (d.decimals != want.decimals) {
    out.push_back({"decimals", "it has " + std::to_string(d.decimals) + " decimals"});
  }
  // An exact comparison of doubles suits an exported file, since number_text writes digits that
  // read back as the same value.
  if (d.factor != want.factor) {
    out.push_back({"factor", "its factor is " + std::to_string(d.factor)});
  }
  // Ranges are compared position by position, so the same ranges in another order count as a
  // change. Comparing the sizes first keeps the index within have.ranges.
  bool same_ranges = have.ranges.size() == want.ranges.size();
  for (size_t i = 0; same_ranges && i < want.ranges.size(); ++i) {
    same_ranges = services::same_range(have.ranges[i], range_def(d.number, want.ranges[i]));
  }
  if (!same_ranges) {
    out.push_back({"reference ranges",
                   "it has " + std::to_string(have.ranges.size()) + " other reference ranges"});
  }
  // The order of members counts as well: 3, 5 differs from 5, 3.
  if (have.members != want_members) out.push_back({"members", "its panel members differ"});
  if (d.from_feed && !want.from_feed) {
    out.push_back({"set by a person", "it follows the feed"});
  }
  return out;
}

// The position a refused change of the procedure is best shown at: the value that cannot
// change, else the procedure.
SourcePos change_pos(const FileProcedure& p, const services::ProcedureDef& have) {
  if (have.type != p.type) return pos_of(p, "type");
  if (have.factor != p.factor) return pos_of(p, "factor");
  return p.pos;
}

// max() returns one row even for an empty table, and coalesce makes it 0, so the first answer is
// numbered 1. A step without a row is therefore an error.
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
  // step() gives false both when there is no row and when it fails. error() tells the two apart,
  // so that a failure is not taken for a free number.
  if (!s->error()) return s->error();
  return false;
}

// A catalogue write for one item of the file, its failure named by the item's place.
Status placed(const CatalogueFile& f, const SourcePos& pos, const Status& s) {
  return s.prefixed(at(f, pos));
}

}  // namespace

// Expects a file that has passed check_catalogue_file: numbers are narrowed here without a range
// test, and codes or numbers given twice in the file are not looked for.
Result<CatalogueImportSummary> import_catalogue(const CatalogueFile& f,
                                                const CatalogueImportOptions& options) {
  auto db = services::service_db();
  if (!db) return db.status();
  // Reads and writes in one transaction, so that no other writer slips in between.
  db::Database::Transaction tx(**db);
  if (!tx.begun()) return tx.begun();

  auto listed = services::list_procedures();
  if (!listed) return listed.status();
  // Both maps point into listed, which has to stay alive and unchanged until the last write has
  // used them.
  std::map<std::string, const services::ProcedureInfo*> by_code;
  std::map<uint16_t, const services::ProcedureInfo*> by_number;
  // Kept in 32 bits so that the number after 65535 is 65536 and not 0. It starts above the highest
  // number in use, and gaps below that are not filled.
  uint32_t next_number = 1;
  for (const services::ProcedureInfo& p : *listed) {
    by_code[p.def.code] = &p;
    by_number[p.def.number] = &p;
    next_number = std::max<uint32_t>(next_number, p.def.number + 1u);
  }
  // Numbers the file gives count too, so that an automatic number cannot collide with one given
  // further down. With 120 as the highest in the catalogue and 200 in the file, the first
  // automatic number is 201.
  for (const FileProcedure& p : f.procedures) {
    if (p.number)
      next_number = std::max<uint32_t>(next_number, static_cast<uint32_t>(*p.number) + 1);
  }

  CatalogueImportSummary summary;
  std::map<std::string, uint16_t> numbers;  // every procedure of the file, by code
  for (const FileProcedure& p : f.procedures) {
    // A procedure is recognised by its code and keeps the number it has in the catalogue. A number
    // in the file may only confirm it.
    auto known = by_code.find(p.code);
    if (known != by_code.end()) {
      const uint16_t have = known->second->def.number;
      if (p.number && *p.number != have) {
        return Status::conflict(at(f, pos_of(p, "number")) + "procedure " + shown(p.code) +
                                " is number " + std::to_string(have) +
                                " in the catalogue; a procedure's number never changes");
      }
      numbers[p.code] = have;
      continue;
    }
    uint16_t number = 0;
    if (p.number) {
      number = static_cast<uint16_t>(*p.number);
      auto taken = by_number.find(number);
      if (taken != by_number.end()) {
        return Status::conflict(at(f, p.at.at("number")) + "procedure number " +
                                std::to_string(number) + " is already " +
                                shown(taken->second->def.code) + " in the catalogue");
      }
    } else {
      // The counter reaches 65536 once 65535 is taken, by the catalogue or by the file, and from
      // then on only procedures that bring their own number can be added.
      if (next_number > 65535) {
        return Status::invalid(at(f, p.pos) + "no procedure number is left for " + shown(p.code));
      }
      number = static_cast<uint16_t>(next_number++);
    }
    numbers[p.code] = number;
  }

  // Turns member codes into numbers, keeping their order. It runs after the loop above has
  // numbered the whole file, so a panel may name a new procedure listed after it.
  auto members_of = [&](const FileProcedure& p) -> Result<std::vector<uint16_t>> {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < p.members.size(); ++i) {
      const std::string& code = p.members[i];
      auto it = numbers.find(code);
      // The file goes before the catalogue because it may change the type of a procedure.
      // check_catalogue_file has already refused members that are panels in the file.
      if (it != numbers.end()) {
        out.push_back(it->second);
        continue;
      }
      auto known = by_code.find(code);
      if (known == by_code.end()) {
        return Status::invalid(at(f, p.member_pos[i]) + "member " + shown(code) +
                               " is neither in this file nor in the catalogue");
      }
      // For a member found only in the catalogue, this is the first place where its type is known.
      if (known->second->def.type == PROC_TYPE_PANEL) {
        return Status::invalid(at(f, p.member_pos[i]) + "member " + shown(code) +
                               " is a panel itself");
      }
      out.push_back(known->second->def.number);
    }
    return out;
  };

  // A new procedure waiting to be written. The panel is kept apart from the batch because its
  // members are written in a later pass, and it stays empty for other types.
  struct Added {
    const FileProcedure* file;
    services::CatalogueBatch batch;  // the procedure and its ranges
    services::PanelDef panel;
  };
  // A known procedure with differences. The catalogue's version is kept so that change_pos can
  // tell, if the write fails, whether type or factor was to change.
  struct Changed {
    const FileProcedure* file;
    const services::ProcedureInfo* have;
    services::ProcedureUpdate update;
  };
  std::vector<Added> added;
  std::vector<Changed> changed;
  for (const FileProcedure& p : f.procedures) {
    auto members = members_of(p);
    if (!members) return members.status();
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
    // What the import writes, a person has set.
    d.from_feed = false;
    std::vector<services::RangeDef> ranges;
    for (const FileRange& r : p.ranges) ranges.push_back(range_def(number, r));

    auto known = by_code.find(p.code);
    if (known != by_code.end()) {
      const std::vector<Difference> diff = differences(*known->second, p, *members);
      // Equal procedures are passed over even with --update, so importing the same file again does
      // not write them.
      if (diff.empty()) {
        ++summary.procedures_unchanged;
        continue;
      }
      if (!options.update) {
        return Status::conflict(at(f, p.pos) + "procedure " + shown(p.code) +
                                " is already in the catalogue, but " + diff.front().catalogue +
                                "; the import adds procedures and changes them only with --update");
      }
      // Flags the file does not describe stay as they are.
      d.flags |= known->second->def.flags & ~uint32_t{PROC_CONFIDENTIAL};
      ProcedureChange note{p.code, number, {}};
      for (const Difference& one : diff) note.what.push_back(one.what);
      summary.changes.push_back(std::move(note));
      changed.push_back({&p, known->second, {d, std::move(ranges), *members}});
      ++summary.procedures_changed;
      continue;
    }
    Added item{&p, {}, {}};
    item.batch.procedures.push_back(d);
    item.batch.ranges = std::move(ranges);
    // Counts the ranges of new procedures only; for a known procedure they appear as a change to
    // its reference ranges.
    summary.ranges_added += p.ranges.size();
    if (p.type == PROC_TYPE_PANEL) {
      item.panel = {number, *members};
      ++summary.panels_added;
    }
    added.push_back(std::move(item));
    ++summary.procedures_added;
  }

  auto max_answer = max_answer_number(**db);
  if (!max_answer) return max_answer.status();
  // As with procedures, automatic numbers start above both the catalogue's highest and those given
  // in the file.
  int64_t next_answer = *max_answer + 1;
  for (const FileAnswer& a : f.answers) {
    if (a.number) next_answer = std::max(next_answer, *a.number + 1);
  }
  std::vector<std::pair<const FileAnswer*, services::AnswerDef>> new_answers, changed_answers;
  for (const FileAnswer& a : f.answers) {
    auto known = services::find_answer_by_code(a.code);
    // Only "not found" means a new answer. Another failure ends the import, since the answer might
    // exist after all.
    if (!known && !known.is_not_found()) return known.status();
    if (known) {
      const services::AnswerDef& have = *known;
      if (a.number && *a.number != have.number) {
        return Status::conflict(at(f, pos_of(a, "number")) + "answer " + shown(a.code) +
                                " is number " + std::to_string(have.number) +
                                " in the catalogue; an answer's number never changes, since stored "
                                "results hold it");
      }
      // The code has matched and the number cannot change, so the text is all that is left to
      // differ.
      if (have.text == a.text) {
        ++summary.answers_unchanged;
        continue;
      }
      if (!options.update) {
        return Status::conflict(at(f, a.pos) + "answer " + shown(a.code) +
                                " is already in the catalogue as number " +
                                std::to_string(have.number) + " with the text " + shown(have.text) +
                                "; the import changes an answer only with --update");
      }
      changed_answers.push_back({&a, {have.number, a.code, a.text}});
      ++summary.answers_changed;
      continue;
    }
    services::AnswerDef d;
    d.code = a.code;
    d.text = a.text;
    if (a.number) {
      // A given number may lie below the highest one and still be taken, so the table has to be
      // asked. Automatic numbers lie above all others and need no such query.
      auto used = answer_number_used(**db, *a.number);
      if (!used) return used.status();
      if (*used) {
        return Status::conflict(at(f, a.at.at("number")) + "answer number " +
                                std::to_string(*a.number) + " is already in the catalogue");
      }
      d.number = *a.number;
    } else {
      d.number = next_answer++;
    }
    new_answers.push_back({&a, d});
    ++summary.answers_added;
  }

  // New procedures first, so that a changed panel may take them as members; changed
  // procedures that are no panels before the panels, so that a panel may take a member that
  // stops being a panel; the new panels' members last.
  for (const Added& item : added) {
    // Each item is written in a batch of its own, so that a failure can be reported at that item's
    // place in the file.
    if (Status s = placed(f, item.file->pos, services::add_to_catalogue(item.batch)); !s) return s;
  }
  // Sorted by the type the procedure is to have, not the one it had, so a former panel goes into
  // the first group. Within both groups the order of the file is kept.
  std::stable_partition(changed.begin(), changed.end(),
                        [](const Changed& c) { return c.update.def.type != PROC_TYPE_PANEL; });
  for (const Changed& c : changed) {
    if (Status s =
            placed(f, change_pos(*c.file, c.have->def), services::update_procedures({c.update}));
        !s) {
      return s;
    }
  }
  // By now all procedures, new and changed, have been written, so each member number refers to one
  // that exists with its final type.
  for (const Added& item : added) {
    if (item.file->type != PROC_TYPE_PANEL) continue;
    services::CatalogueBatch panel;
    panel.panels.push_back(item.panel);
    if (Status s = placed(f, pos_of(*item.file, "members"), services::add_to_catalogue(panel)); !s)
      return s;
  }
  for (const auto& [file, def] : new_answers) {
    services::CatalogueBatch answer;
    answer.answers.push_back(def);
    if (Status s = placed(f, file->pos, services::add_to_catalogue(answer)); !s) return s;
  }
  for (const auto& [file, def] : changed_answers) {
    if (Status s = placed(f, file->pos, services::update_answers({def})); !s) return s;
  }
  // A failed commit returns its status in place of the counts, which would describe changes that
  // were not made.
  if (Status s = tx.commit(); !s) return s;
  return summary;
}

}  // namespace zelko::catalogue
