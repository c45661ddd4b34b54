// What tells one message from another: the de-duplication key of MSH-3, MSH-4 and MSH-10, and a
// digest of the message's content apart from MSH-7, so that a message sent again (the same
// content at another time) is told from a message id reused for other content. The table
// hl7_messages keeps both for every message stored. Used by the importer and the problem queue.
#pragma once

#include <string>
#include <string_view>

#include "host/core/status.h"
#include "host/db/database.h"

namespace zelko::hl7 {

struct MessageKey {
  std::string sending_application, sending_facility, control_id;  // as sent
};

// A digest of the message (segments ending in carriage returns) without MSH-7 and without the
// empty fields that end a segment: 16 bytes.
std::string content_digest(std::string_view message);

// The text itself when it has at most max characters; else its beginning followed by "#" and
// a digest of the whole, max characters in all, so that two long texts stay two keys.
std::string fitting_key(std::string_view text, size_t max);

enum class Seen { kNew, kSame, kOtherContent };

// Whether a message with this key was stored already, and with the same content.
Result<Seen> seen_before(db::Database& db, const MessageKey& key, std::string_view digest);
// Records a message as stored.
Status remember(db::Database& db, const MessageKey& key, std::string_view digest);

}  // namespace zelko::hl7
