// The acknowledgements a results listener answers a message with, in HL7 v2's conventions: an
// MSH with the sender and the receiver swapped and the message's own encoding characters,
// version and processing id; an MSA with the code and the message's control id; an ERR naming
// the segment, field and reason of a refusal. In the original mode (MSH-15 and MSH-16 empty)
// one acknowledgement, AA, AE or AR. In the enhanced mode a commit acknowledgement (CA, CE, CR)
// as MSH-15 asks, then an application acknowledgement (AA, AE, AR) as MSH-16 asks: AL always,
// NE never, ER on an error or a rejection, SU on success. An acknowledgement is never answered.
// Pure; used by the listener's connections.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/hl7/refusal.h"

namespace zelko::hl7 {

enum class AckCode {
  kAccepted,  // AA: stored, or stored already, or not results; CA: received and kept
  kError,     // AE: refused and kept; CE: not kept, to be sent again
  kRejected,  // AR: not readable as a message, or not kept; CR: not readable, or not taken
};

struct Answer {
  AckCode application = AckCode::kAccepted;
  AckCode commit = AckCode::kAccepted;
  std::optional<Refusal> refusal;  // what an error or rejection says in MSA-3 and ERR
};

struct AckSender {
  std::string time;                              // MSH-7 of the acknowledgements
  std::function<std::string()> next_control_id;  // MSH-10 of each
};

// The acknowledgements to send for a message (its segments ending in carriage returns), in
// order, each as segments ending in carriage returns, not framed.
std::vector<std::string> acknowledgements(std::string_view message, const Answer& answer,
                                          const AckSender& sender);

// A time as HL7 writes it, with its offset from UTC: "20260316103000+0100".
std::string hl7_time(time_t t);

}  // namespace zelko::hl7
