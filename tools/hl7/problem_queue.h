// Refused messages, kept whole in the database (table hl7_problems) with when, where from, their
// MSH-10 and why, until they are imported again (`zelko import retry` once the cause is mended,
// or the same message sent or imported again) or a person clears old ones (`zelko import
// problems --purge-before`). A message refused
// again with the same content keeps its one row. Used by the importer and `zelko import`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/status.h"
#include "host/db/database.h"
#include "tools/hl7/message_identity.h"
#include "tools/hl7/refusal.h"

namespace zelko::hl7 {

// Where a message came from.
struct MessageSource {
  std::string name;        // "feed.hl7", "(standard input)"
  size_t number = 0;       // the message's number in its source, from 1
  size_t line = 0;         // the line of the source it starts on; 0 when there is none
  int64_t problem_id = 0;  // set when the message is a kept problem imported again

  // "feed.hl7: message 3 (line 41)"
  std::string text() const;
};

struct Problem {
  int64_t id = 0;
  uint32_t refused_at = 0;  // host clock
  int64_t times = 1;
  MessageSource source;
  MessageKey key;
  Refusal refusal;
  std::string message;  // as read, segments ending in carriage returns; empty unless asked
};

// Keeps a refused message and returns its problem number. A retried problem (source.problem_id)
// and a message with the same key and content as a kept one update that row.
Result<int64_t> keep_problem(db::Database& db, const MessageSource& source, const MessageKey& key,
                             std::string_view digest, const Refusal& refusal,
                             std::string_view message);
// Removes a problem, once its message is stored.
Status forget_problem(db::Database& db, int64_t id);
// Removes the problem kept for a message with this key and content, once the message is stored
// by another way than a retry (the feed sent again, the file imported again).
Status forget_problem_of(db::Database& db, const MessageKey& key, std::string_view digest);

// Every kept problem, oldest first; with_messages also reads the messages.
Result<std::vector<Problem>> list_problems(db::Database& db, bool with_messages);
// The problem with its message; not found ("there is no problem N") when none is kept so.
Result<Problem> find_problem(db::Database& db, int64_t id);
// Removes the problems last refused before the clock value; returns how many.
Result<int64_t> purge_problems(db::Database& db, uint32_t before);

}  // namespace zelko::hl7
