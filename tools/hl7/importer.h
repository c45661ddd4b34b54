// Writes ORU^R01 messages into the current installation: patients, requests, results and
// result-index entries, with the procedures, coded answers, doctors and locations they need.
// Each message is one transaction: a message that is refused changes nothing. Used by
// `zelko import hl7`; tools/hl7/README.md documents every rule.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/hl7/reader.h"

namespace zelko::hl7 {

struct ImportOptions {
  // Unknown procedure codes become procedures (name, units, type and range from the OBX)
  // instead of refusing the message.
  bool add_procedures = false;
};

enum class Outcome { kImported, kAlreadyImported, kNotResults, kRefused };

struct MessageOutcome {
  Outcome outcome = Outcome::kRefused;
  std::string error;               // why it was refused, naming segment and field
  std::string type;                // MSH-9 of a message that is not a result
  std::string control_id;          // MSH-10, when the message has one
  std::vector<std::string> notes;  // procedures, answers, doctors and locations added
};

struct ImportCounts {
  size_t read = 0;
  size_t imported = 0;
  size_t already_imported = 0;
  size_t not_results = 0;
  size_t refused = 0;
  size_t patients_added = 0;
  size_t requests_added = 0;
  size_t entries_stored = 0;
  size_t unstored_observations = 0;  // ED and RP observations
  size_t procedures_added = 0;
  size_t answers_added = 0;
  size_t doclocs_added = 0;
};

class Importer {
 public:
  // Writes into the current installation, which must stay open while the importer is used.
  explicit Importer(const ImportOptions& options);

  MessageOutcome import(const RawMessage& raw);
  const ImportCounts& counts() const { return counts_; }

 private:
  ImportOptions options_;
  ImportCounts counts_;
};

}  // namespace zelko::hl7
