// Writes ORU^R01 messages into the current installation: patients, requests, results and
// result-index entries, with the procedures, coded answers, doctors and locations they need.
// Each message is all or nothing: a refused message changes nothing of the lab's records, and
// is kept whole for `zelko import problems` and `zelko import retry`; every refusal and every
// note also goes to the installation's error log. Used by `zelko import hl7`;
// tools/hl7/README.md documents every rule.
//
// A message is read and mapped with no transaction open, then written. import() writes one
// message in a transaction of its own, as a live listener needs before it acknowledges;
// a stream prepares messages first and writes them with write(), several in one transaction
// (each a savepoint), so that a large feed costs one commit per batch instead of one per
// message while other writers wait for milliseconds at most.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/status.h"
#include "tools/hl7/message_identity.h"
#include "tools/hl7/oru_mapping.h"
#include "tools/hl7/problem_queue.h"
#include "tools/hl7/reader.h"
#include "tools/hl7/refusal.h"

namespace zelko::hl7 {

struct ImportOptions {
  // Unknown procedure codes become procedures (name, units, type and range from the OBX)
  // instead of refusing the message, and the procedures the feed made follow it.
  bool add_procedures = false;
  // How long a batch that met a lost connection to the database server (a restart, a
  // failover) is written again, waiting longer each time, before the import gives up; and who
  // is told of each wait.
  std::chrono::milliseconds reconnect_for{std::chrono::minutes(2)};
  std::function<void(const std::string& why, std::chrono::milliseconds wait)> on_reconnect_wait{};
};

enum class Outcome { kImported, kAlreadyImported, kNotResults, kRefused };

struct MessageOutcome {
  Outcome outcome = Outcome::kRefused;
  Refusal refusal;         // why it was refused, with the segment and field at fault
  std::string type;        // MSH-9 of a message that is not a result
  std::string control_id;  // MSH-10, when the message has one
  // Procedures, answers, doctors and locations added, and what the feed's procedures learned.
  std::vector<std::string> added;
  // What was kept otherwise than sent, each with its place ("segment 6 OBX-5: ...").
  std::vector<std::string> notes;
  size_t noted_observations = 0;
  int64_t problem_id = 0;  // where a refused message is kept; 0 when it could not be kept

  std::string error() const { return refusal.text(); }
};

struct ImportCounts {
  size_t read = 0;
  size_t imported = 0;
  size_t already_imported = 0;
  size_t not_results = 0;
  size_t refused = 0;
  size_t not_kept = 0;  // of the refused: not kept either, the database having failed
  size_t patients_added = 0;
  size_t requests_added = 0;
  size_t entries_stored = 0;
  size_t unstored_observations = 0;  // no value a report can show (ED, RP, nowhere to go)
  size_t noted_observations = 0;     // observations kept with a note
  size_t notes = 0;
  size_t procedures_added = 0;
  size_t answers_added = 0;
  size_t doclocs_added = 0;
};

// A message read and mapped, with nothing written yet.
struct PreparedMessage {
  MessageSource source;
  std::string text;  // as read
  std::optional<Refusal> refusal;
  // Refused before it could be read as a message at all (its framing, its segments or its
  // header), which a listener answers with a rejection rather than an error.
  bool unreadable = false;
  std::string type;  // a message that is not a result: its MSH-9
  MessageKey key;
  std::string digest;
  std::optional<OruMessage> oru;
};

class Importer {
 public:
  // Writes into the current installation, which must stay open while the importer is used.
  explicit Importer(const ImportOptions& options);
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  // One message, read, mapped and then written in a transaction of its own and committed.
  MessageOutcome import(std::string_view bytes, const MessageSource& source);

  // Reads and maps a message of a stream; no transaction is open meanwhile.
  PreparedMessage prepare(RawMessage raw, MessageSource source) const;
  // Writes prepared messages in one transaction, each all or nothing, and commits; outcomes
  // gets theirs, in order. A transaction that met a lost connection is written again once the
  // connection is back (options' reconnect_for): nothing of it was stored, or, should its
  // commit have been cut off after it was made, each message is found already imported.
  // Should the transaction fail, none of them is stored, each outcome says so, and the status
  // says why.
  Status write(std::vector<PreparedMessage>& batch, std::vector<MessageOutcome>& outcomes);

  // Messages not written because an earlier write failed for `failure`: each outcome says so,
  // as write() would have, and the counts take them in.
  void unwritten(const std::vector<PreparedMessage>& batch, const Status& failure,
                 std::vector<MessageOutcome>& outcomes);

  const ImportCounts& counts() const { return counts_; }

 private:
  struct BatchTransaction;
  // One try at write(): why the transaction failed, if it did.
  Status write_batch(std::vector<PreparedMessage>& batch, std::vector<MessageOutcome>& outcomes);
  MessageOutcome write_one(PreparedMessage& m, BatchTransaction& batch);

  ImportOptions options_;
  ImportCounts counts_;
};

}  // namespace zelko::hl7
