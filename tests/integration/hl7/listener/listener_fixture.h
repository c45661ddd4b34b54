// What the listener's integration tests share: the running listener and its acknowledgements'
// fields (tests/support/running_listener.h), and a result message to send it.
#pragma once

#include <string>

#include "tests/support/running_listener.h"
#include "tests/support/waiting.h"

namespace zelko::hl7_testing {

using testing::ack_field;
using testing::ack_segment;
using testing::eventually;
using testing::RunningListener;

// An ORU^R01 with one glucose result of the value under the control id, its patient and lab
// number made of the control id; more OBX lines can follow.
inline std::string glucose_message(const std::string& control_id, const std::string& value = "6.8",
                                   const std::string& more = "") {
  return "MSH|^~\\&|ANALYSER|NORTH|ZELKO|LAB|20240301120000||ORU^R01|" + control_id +
         "|P|2.5\rPID|1||MRN-" + control_id + "||Doe^Ann||19700101|F\rOBR|1||LN-" + control_id +
         "|GLU|||20240301080000\rOBX|1|NM|GLU^Glucose||" + value + "|mmol/L|3.9-6.1|H|||F\r" + more;
}

}  // namespace zelko::hl7_testing
