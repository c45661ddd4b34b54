// What the procedure catalogue makes of a message's observations: the procedure of each
// OBX-3 code and the coded answer of each text value, and, with --add-procedures, the
// procedures and answers to add. Every look-up happens before the importer writes anything,
// so that the catalogue held in memory never sees a change the transaction may roll back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/db/database.h"
#include "host/services/catalogue.h"
#include "tools/hl7/oru_mapping.h"

namespace zelko::hl7 {

struct ResolvedObservation {
  uint16_t proc_number = 0;
  double factor = 1.0;         // the stored value is the reported one divided by it
  int64_t answer_number = -1;  // text values
};

struct ResolvedCatalogue {
  // One per observation, in message order (patients, their orders, their observations).
  std::vector<ResolvedObservation> observations;
  services::CatalogueBatch additions;  // empty unless something is new
  std::vector<std::string> notes;
};

// A procedure name that fits the catalogue's 30 characters: cut at the last blank that keeps
// at least ten characters, else at 30.
std::string procedure_name(const std::string& name);

// Refuses unknown codes (naming them all) unless add_procedures, values whose type does not
// suit their procedure, and texts the catalogue cannot hold.
Result<ResolvedCatalogue> resolve_catalogue(db::Database& db, const OruMessage& message,
                                            bool add_procedures);

}  // namespace zelko::hl7
