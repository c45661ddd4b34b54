// The text of a message's fields as the records keep it: escapes decoded, the message's
// character set turned into code page 437, on one line, without blanks around it, and HL7's
// null ("") read as empty. Used by the ORU and observation mappings.
#pragma once

#include <string>
#include <string_view>

#include "tools/hl7/charset.h"
#include "tools/hl7/message.h"

namespace zelko::hl7 {

class FieldText {
 public:
  explicit FieldText(Charset charset) : charset_(charset) {}

  // Subcomponent s of component c of repetition r of field n.
  std::string text(const Segment& s, int n, int c = 1, int sub = 1, int r = 0) const;
  // Subcomponent sub of component c of a repetition as sent (from Segment::repetitions).
  std::string of(const Segment& s, std::string_view repetition, int c = 1, int sub = 1) const;
  // A whole repetition as sent, its separators kept as characters.
  std::string whole(const Segment& s, std::string_view repetition) const;
  // Repetition r of field n, separators kept as characters.
  std::string repetition(const Segment& s, int n, int r = 0) const;

 private:
  std::string clean(std::string decoded) const;
  Charset charset_;
};

// Text without blanks at either end.
std::string trimmed(std::string_view text);
// Text in capitals (ASCII letters).
std::string upper(std::string text);
// Text shown in quotes, cut after 40 characters.
std::string quoted(const std::string& text);

}  // namespace zelko::hl7
