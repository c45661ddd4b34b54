// Writes one mapped message into the lab's records, inside the caller's transaction: the
// patients (details from the newest message about them), their requests, results and
// result-index entries, and the doctors and locations they name. A request already stored (the
// same lab number) is updated: each observation replaces the entry of the same procedure or
// joins the result. Used by the importer.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "host/db/database.h"
#include "host/records/lab_writer.h"
#include "tools/hl7/oru_mapping.h"
#include "tools/hl7/procedure_codes.h"
#include "tools/hl7/refusal.h"

namespace zelko::hl7 {

struct RecordsWritten {
  size_t patients_added = 0;
  size_t requests_added = 0;
  size_t entries_stored = 0;
  size_t doclocs_added = 0;
};

// Directory codes of providers, by kind and the identifier the directory knows them by.
using ProviderCodes = std::map<std::string, std::string>;

// Writes the message; catalogue holds one resolved observation per observation, in order.
// known: the codes the transaction has found already; the codes this message finds or adds go
// to found (kept by the caller once the message is stored). Doctors and locations added are
// said in added. A lab number of another patient refuses the message.
Refusable<RecordsWritten> write_records(db::Database& db, records::LabWriter& writer,
                                        const OruMessage& message,
                                        const ResolvedCatalogue& catalogue,
                                        const ProviderCodes& known, ProviderCodes& found,
                                        std::vector<std::string>& added);

}  // namespace zelko::hl7
