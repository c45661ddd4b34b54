// The procedure catalogue as the host's own code uses it: adding procedures, reference ranges,
// panels and coded answers in one transaction (demo data, importers, tests), changing them
// (`zelko catalogue import --update`), and reading the catalogue the stations serve. Texts are
// code page 437.
//
// The proc_ operations serve the catalogue from memory: it is loaded once per installation and
// kept. A handle opened while another is open costs no SQL at all, which is the case of every
// per-record open during a report; the outermost open compares the catalogue's version
// counter, one read of a one-row table, and reloads when a writer (this process or another)
// changed the catalogue since. Once the station has waited for the user, the next open or
// select moves the open handles to a changed catalogue too, so that a form kept open sees it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/status.h"
#include "platform/catalogue.h"

namespace zelko::services {

inline constexpr float kNoLowLimit = -1000000.0f;  // reported for an unset low limit
inline constexpr float kNoHighLimit = 1000000.0f;  // and for an unset high limit

struct ReferenceRange {
  int64_t range_id = 0;
  std::optional<int> range_class, range_subclass;
  std::optional<int64_t> age_from, age_to;  // seconds
  std::optional<double> low, high;
  std::string normal_text;
};

// Which of a procedure's reference ranges applies to a patient (proc_get_range,
// proc_get_normal_text): the applying range, or null when none does.
//
// A range matches when its range class is unset or equals the patient's, its subclass is unset
// or equals the patient's, and the patient's age lies in [age_from, age_to) for each limit that
// is set. An unknown age (-1) matches only ranges without age limits. Among the matching
// ranges the most specific wins: a set class counts more than a set subclass, which counts more
// than age limits; ties go to the lowest range id.
//
// The age is read as unsigned 32-bit seconds, so that patients older than 68 years, whose age
// no longer fits a signed value, still find their range; only -1 means unknown.
const ReferenceRange* choose_range(const std::vector<ReferenceRange>& ranges, int range_class,
                                   int range_subclass, int32_t age_seconds);

struct ProcedureDef {
  uint16_t number = 0;  // 1 to 65535
  std::string code;     // the lab's test code, as feeds send it
  std::string name;     // at most 30 characters
  int type = PROC_TYPE_NUMERIC;
  uint32_t flags = 0;      // PROC_CONFIDENTIAL
  std::string units;       // at most 10 characters
  int decimals = 0;        // 0 to 9
  double factor = 1.0;     // stored values are the measured ones divided by it
  bool from_feed = false;  // made by a feed import, and follows the feed until a person sets it
};

// A reference range of a procedure; unset fields mean any (class, subclass, age) or no limit.
struct RangeDef {
  uint16_t proc_number = 0;
  std::optional<int> range_class, range_subclass;  // 0 to 255
  std::optional<int64_t> age_from, age_to;         // seconds, age_from <= age < age_to
  std::optional<double> low, high;
  std::string normal_text;  // text procedures, at most 15 characters
};

// The members of a panel (a procedure of type 6), in catalogue order. Replaces the panel's
// members; at most 1000, none of them a panel itself.
struct PanelDef {
  uint16_t panel = 0;
  std::vector<uint16_t> members;
};

// A coded answer of text procedures; numbered across the catalogue.
struct AnswerDef {
  int64_t number = 0;  // 0 to 2147483647
  std::string code;
  std::string text;  // at most 40 characters
};

struct CatalogueBatch {
  std::vector<ProcedureDef> procedures;
  std::vector<RangeDef> ranges;
  std::vector<PanelDef> panels;
  std::vector<AnswerDef> answers;
};

// What the catalogue holds at most.
inline constexpr size_t kPanelMembersMax = 1000;
inline constexpr size_t kCodeMax = 64;        // characters of a procedure or answer code
inline constexpr size_t kNormalTextMax = 15;  // characters of a range's normal text
inline constexpr int kDecimalsMax = 9;

// Adds everything in one transaction: either all of it is stored or nothing is. Refused,
// naming the item and the fault: a number or code already used, a text over its width, a range
// of a procedure that does not exist or with limits the wrong way round, a panel member that is
// unknown, repeated or a panel.
Status add_to_catalogue(const CatalogueBatch& batch);

// A procedure as the stations serve it, with its ranges (by range id) and panel members.
struct ProcedureInfo {
  ProcedureDef def;
  std::vector<ReferenceRange> ranges;
  std::vector<uint16_t> members;
};

// "numeric", "text", "calculated" or "panel"; empty for the other types.
std::string_view procedure_type_name(int type);

// Whether a stored range is the one described.
bool same_range(const ReferenceRange& have, const RangeDef& want);

// An existing procedure set anew, every attribute at once: def (its number names it, and its
// code must be the one stored), its reference ranges, which replace the ones it has, and a
// panel's members, which replace its members.
struct ProcedureUpdate {
  ProcedureDef def;
  std::vector<RangeDef> ranges;   // their proc_number is def.number
  std::vector<uint16_t> members;  // a panel's; empty for every other type
};

// Changes stored procedures in one transaction (or the caller's): all of them or none. Only
// what differs is written, so an update that changes nothing leaves the catalogue and its
// version alone. Refused, naming the procedure: one the catalogue does not have, a code that
// differs, the checks add_to_catalogue makes, a change of type or factor while results of the
// procedure are stored (values are stored divided by the factor, and a text procedure's values
// are answer numbers), a procedure that becomes a panel while it is a member of one.
Status update_procedures(const std::vector<ProcedureUpdate>& updates);

// Changes the texts of stored answers, named by their numbers, in one transaction; numbers and
// codes stay. Refused: an answer the catalogue does not have, a code that differs, a text over
// its width.
Status update_answers(const std::vector<AnswerDef>& answers);

// How many result entries with a value the lab's records hold for the procedure.
Result<int64_t> stored_result_count(uint16_t number);

// By number or by code; not found when the catalogue has none.
Result<ProcedureInfo> find_procedure(uint16_t number);
Result<ProcedureInfo> find_procedure_by_code(std::string_view code);
// Every procedure in number order.
Result<std::vector<ProcedureInfo>> list_procedures();
// Not found when no answer has the code.
Result<AnswerDef> find_answer_by_code(std::string_view code);
// Every answer in number order.
Result<std::vector<AnswerDef>> list_answers();

struct CatalogueSnapshot;

// Look-ups by code in one reading of the catalogue, for a caller asking many in a row: the
// version is checked once, when it is made, and nothing is copied.
class CatalogueCodes {
 public:
  static Result<CatalogueCodes> current();
  const ProcedureDef* procedure(std::string_view code) const;  // null when unknown
  const AnswerDef* answer(std::string_view code) const;        // null when unknown

 private:
  explicit CatalogueCodes(std::shared_ptr<const CatalogueSnapshot> snapshot);
  std::shared_ptr<const CatalogueSnapshot> snapshot_;
};

}  // namespace zelko::services
