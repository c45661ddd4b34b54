// The character sets an HL7 message may declare in MSH-18, and the conversion of its text to
// the code page 437 the installation stores. Used by the ORU mapping.
#pragma once

#include <string>
#include <string_view>

#include "host/core/status.h"

namespace zelko::hl7 {

enum class Charset {
  kAscii,   // nothing declared, or ASCII: 8-bit bytes are read as UTF-8 when they form it,
            // else as Latin-1, since senders that declare nothing send either
  kLatin1,  // 8859/1
  kUtf8,    // UNICODE UTF-8
};

// The character set named by MSH-18's first repetition; an error for any other set.
Result<Charset> charset_named(std::string_view name);

// Text in the message's character set as code page 437; characters it cannot show become '?'.
std::string to_cp437(std::string_view text, Charset charset);

// Line breaks, tabs and other control characters become blanks, for one-line fields.
std::string one_line(std::string_view text);

}  // namespace zelko::hl7
