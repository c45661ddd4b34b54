// What the procedure catalogue makes of a message's observations: the procedure each one is
// stored under and how (a number, a coded answer, no value), the coded answers and, with
// --add-procedures, the procedures to add and what the feed's own procedures learn. Every
// look-up happens before the importer writes anything of the message, so that the catalogue
// held in memory never sees a change the transaction may roll back.
//
// A code has one procedure, and may have two companions for values of the other kind: "CODE
// (text)", a text procedure for the texts of a numeric code, and "CODE (number)", a numeric
// procedure for the numbers of a text code. So a comment sent under a numeric code, or a count
// under a code first seen with a text, is stored under a procedure whose type fits it, and the
// report prints each as it was sent.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/db/database.h"
#include "host/services/catalogue.h"
#include "tools/hl7/oru_mapping.h"
#include "tools/hl7/procedure_learning.h"
#include "tools/hl7/refusal.h"

namespace zelko::hl7 {

// The companion procedure codes of a code.
std::string text_companion(const std::string& code);
std::string number_companion(const std::string& code);

// The catalogue's procedures of each code looked up, from one reading of the catalogue and
// kept with it: a feed sends the same few codes again and again. Valid while nobody changes the
// catalogue, as while a transaction holds the write lock and adds nothing to it.
class CodeLookup {
 public:
  static Result<CodeLookup> current();

  // A code's procedure and its companions; null for none.
  struct Procedures {
    const services::ProcedureDef* main = nullptr;
    const services::ProcedureDef* text = nullptr;
    const services::ProcedureDef* number = nullptr;
  };
  const Procedures& of(const std::string& code);
  const services::AnswerDef* answer(std::string_view code) const;

 private:
  explicit CodeLookup(services::CatalogueCodes catalogue) : catalogue_(std::move(catalogue)) {}
  services::CatalogueCodes catalogue_;
  std::map<std::string, Procedures, std::less<>> cache_;
};

struct ResolvedObservation {
  bool stored = true;  // false: no value, and no procedure to keep the entry under
  uint16_t proc_number = 0;
  // The procedures of the observation's code (the procedure and its companions): a later
  // result of any of them replaces an earlier one. Unused places are 0.
  std::array<uint16_t, 3> family{};
  void add_to_family(uint16_t number) {
    for (uint16_t& f : family) {
      if (f == 0 || f == number) {
        f = number;
        return;
      }
    }
  }
  bool of_family(uint16_t number) const {
    return number != 0 && std::find(family.begin(), family.end(), number) != family.end();
  }
  bool as_number = false;      // stores the number; else the answer, when there is a value
  double factor = 1.0;         // the stored value is the reported one divided by it
  int64_t answer_number = -1;  // text values
};

struct ResolvedCatalogue {
  // One per observation, in message order (patients, their orders, their observations).
  std::vector<ResolvedObservation> observations;
  services::CatalogueBatch additions;  // empty unless something is new
  std::vector<uint16_t> new_procedures;
  std::vector<Lesson> lessons;     // with --add-procedures
  std::vector<std::string> added;  // "added procedure ...", "added answer ..."
  std::vector<std::string> notes;  // values kept otherwise than sent, with their place
  size_t noted_observations = 0;   // observations the notes are about (not noted before)
};

// A procedure name that fits the catalogue's 30 characters: cut at the last blank that keeps
// at least ten characters, else at 30.
std::string procedure_name(const std::string& name);

// Refuses unknown codes (naming them all) unless add_procedures, a code that is a panel, a
// value no procedure of its code can hold without add_procedures, and catalogues that are full.
// catalogue: one reading of the catalogue as the transaction sees it.
Refusable<ResolvedCatalogue> resolve_catalogue(db::Database& db, CodeLookup& catalogue,
                                               const OruMessage& message, bool add_procedures);

}  // namespace zelko::hl7
