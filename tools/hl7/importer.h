// Writes ORU^R01 messages into the current installation: patients, requests, results and
// result-index entries, with the procedures, coded answers, doctors and locations they need.
// Each message is all or nothing: a message that is refused changes nothing. Used by
// `zelko import hl7`; tools/hl7/README.md documents every rule.
//
// Messages are written as savepoints of a transaction that is committed every few hundred
// messages or a fraction of a second, and whenever the caller commits; a large feed thus
// costs one commit per batch instead of one per message. A message counts as imported when it
// is written; should the commit fail, the messages since the last one are counted as refused.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/db/database.h"
#include "host/records/lab_writer.h"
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
  // Set when the batch this message closed could not be committed (see Importer).
  std::string commit_error;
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
  // Messages not committed by commit() are rolled back: none of them stays half-written, and
  // being unrecorded they import again on the next run.
  ~Importer();
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  MessageOutcome import(const RawMessage& raw);
  // Commits the messages written since the last commit; on failure they are counted as
  // refused and the status says why.
  Status commit();
  const ImportCounts& counts() const { return counts_; }

 private:
  MessageOutcome import_one(const RawMessage& raw);
  Status commit_if_due();

  ImportOptions options_;
  ImportCounts counts_;
  ImportCounts committed_counts_;  // as they were at the last commit
  // The batch's transaction, with the statements its records are written by.
  std::unique_ptr<records::LabWriter> batch_;
  size_t batch_messages_ = 0;
  std::chrono::steady_clock::time_point batch_started_;
};

}  // namespace zelko::hl7
