/*
 * Builds the answers to a received message from its MSH and the listener's Answer.
 * acknowledgements() decides which are due: a single application answer when MSH-15 and MSH-16 are
 * both blank, otherwise a commit and an application answer, each only if its mode asks for it.
 * acknowledgement() writes one of them as MSH and MSA, with an ERR when there is a refusal to
 * explain, shaped by the sender's delimiters, character set and version. Refusal texts pass
 * through encoded(); fields taken from the header go back as they came.
 */
#include "tools/hl7/listener/acknowledgement.h"

#include "host/core/cp437.h"
#include "tools/hl7/charset.h"
#include "tools/hl7/field_text.h"
#include "tools/hl7/message.h"

namespace zelko::hl7 {
namespace {

// What a message without a readable header is answered in.
constexpr const char* kDefaultVersion = "2.5.1";
// MSA-3 is 80 characters in the older versions.
constexpr size_t kMsaTextLength = 80;

// kApplicationError leaves the switch for the last return, which also serves a value outside the
// enumeration.
const char* code_text(ErrorCode code) {
  switch (code) {
    case ErrorCode::kSegmentSequence:
      return "Segment sequence error";
    case ErrorCode::kRequiredFieldMissing:
      return "Required field missing";
    case ErrorCode::kDataType:
      return "Data type error";
    case ErrorCode::kTableValueNotFound:
      return "Table value not found";
    case ErrorCode::kDuplicateKey:
      return "Duplicate key identifier";
    case ErrorCode::kApplicationError:
      break;
  }
  return "Application internal error";
}

// The version as major * 100 + minor ("2.3.1" is 203); 0 when unreadable. Read digit by digit:
// a sender's field may hold any number of them.
int version_number(std::string_view version) {
  // Takes a run of digits off the front of version. It fails on no digit or on a third one, so
  // value never exceeds 99.
  auto number = [&version](int& value) {
    size_t digits = 0;
    value = 0;
    while (digits < version.size() && version[digits] >= '0' && version[digits] <= '9') {
      if (digits == 2) return false;
      value = value * 10 + (version[digits] - '0');
      ++digits;
    }
    version.remove_prefix(digits);
    return digits > 0;
  };
  // "2" gives 200 and "2.5.1" gives 205, as what follows the minor part is not read; "2." and
  // "123" give 0.
  int major = 0, minor = 0;
  if (!number(major)) return 0;
  if (!version.empty() && version.front() == '.') {
    version.remove_prefix(1);
    if (!number(minor)) return 0;
  }
  return major * 100 + minor;
}

// Our own text (code page 437) in the message's character set, with its separators escaped
// and nothing that could end a segment.
std::string encoded(std::string_view cp437, const Delimiters& d, Charset charset) {
  std::string text;
  switch (charset) {
    case Charset::kUtf8:
      text = core::cp437_to_utf8(one_line(cp437));
      break;
    case Charset::kLatin1:
    case Charset::kAscii:
      for (char c : one_line(cp437)) {
        const char32_t u = core::cp437_to_unicode(static_cast<unsigned char>(c));
        const bool fits = u < 0x80 || (charset == Charset::kLatin1 && u <= 0xFF);
        // An e with acute accent, 0x82 in code page 437, is U+00E9: it goes out as the byte E9 in
        // Latin-1 and as a question mark in ASCII.
        text.push_back(fits ? static_cast<char>(u) : '?');
      }
      break;
  }
  std::string out;
  out.reserve(text.size());
  // One pass over the converted text, so the escape characters written here are not escaped again.
  // With the usual delimiters, a|b becomes a\F\b.
  for (char c : text) {
    if (c == d.field) {
      out += {d.escape, 'F', d.escape};
    } else if (c == d.component) {
      out += {d.escape, 'S', d.escape};
    } else if (c == d.repetition) {
      out += {d.escape, 'R', d.escape};
    } else if (c == d.subcomponent) {
      out += {d.escape, 'T', d.escape};
    } else if (c == d.escape) {
      out += {d.escape, 'E', d.escape};
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// How often a segment of this name comes in the message up to its nth segment: the "segment
// sequence" by which HL7 places an error.
int occurrence(std::string_view message, size_t nth, std::string_view id) {
  // Segments count from 1. For MSH, PID, OBX, OBX with nth 4, OBX gives 2; an nth past the end
  // counts the whole message, and 0 gives 0.
  int seen = 0;
  size_t start = 0;
  for (size_t number = 1; number <= nth && start < message.size(); ++number) {
    size_t end = message.find('\r', start);
    if (end == std::string_view::npos) end = message.size();
    if (message.substr(start, end - start).substr(0, 3) == id) ++seen;
    start = end + 1;
  }
  return seen;
}

enum class When { kAlways, kNever, kOnError, kOnSuccess };

// An acknowledgement mode of MSH-15 or MSH-16; one the listener does not know asks for an
// answer, since silence would leave the sender waiting.
When mode(std::string_view field, When unvalued) {
  const std::string m = upper(trimmed(field));
  if (m.empty()) return unvalued;
  if (m == "NE") return When::kNever;
  if (m == "ER") return When::kOnError;
  if (m == "SU") return When::kOnSuccess;
  return When::kAlways;
}

bool due(When when, AckCode code) {
  switch (when) {
    case When::kAlways:
      return true;
    case When::kNever:
      return false;
    case When::kOnError:
      // A rejection counts as an error here, like anything else that is not accepted.
      return code != AckCode::kAccepted;
    case When::kOnSuccess:
      return code == AckCode::kAccepted;
  }
  return true;
}

// One acknowledgement. header: the message's MSH, when it has a readable one.
std::string acknowledgement(std::string_view message, const std::optional<Segment>& header,
                            bool commit, AckCode code, const std::optional<Refusal>& refusal,
                            const AckSender& sender) {
  // Without a readable header the answer falls back to default delimiters, empty fields, ASCII,
  // processing id P and the default version.
  const Delimiters d = header ? header->delimiters() : Delimiters{};
  auto field = [&](int n) { return header ? std::string(header->field(n)) : std::string(); };
  const std::string version = header && !header->component(12, 1).empty()
                                  ? std::string(header->component(12, 1))
                                  : std::string(kDefaultVersion);
  const int v = version_number(version);
  Charset charset = Charset::kAscii;
  if (header) {
    if (auto declared = charset_named(header->text(18, 1))) charset = *declared;
  }
  const char f = d.field;

  // MSH-2 as sent keeps a fifth, truncation character.
  std::string msh = "MSH";
  msh += f;
  msh += header ? field(2) : std::string{d.component, d.repetition, d.escape, d.subcomponent};
  std::string type = "ACK";
  const std::string event = header ? std::string(header->component(9, 2)) : std::string();
  // From 2.3 the type carries the event, ACK^R01, and from 2.4 the structure too, ACK^R01^ACK. An
  // older or unreadable version gets plain ACK.
  if (v >= 203 && !event.empty()) type += d.component + event;
  if (v >= 204 && !event.empty()) type += d.component + std::string("ACK");
  // The values of MSH-3 to MSH-12 in order. Sender and receiver change places: fields 5 and 6 of
  // the message become 3 and 4 of the answer, and the reverse. Each acknowledgement takes a
  // control id of its own.
  for (const std::string& value :
       {field(5), field(6), field(3), field(4), sender.time, std::string(), type,
        sender.next_control_id(), header ? field(11) : std::string("P"),
        header ? field(12) : version}) {
    msh += f + value;
  }
  // Six separators lead from MSH-12 to MSH-18, leaving the fields between empty.
  if (!field(18).empty()) msh += std::string(6, f) + field(18);
  msh += '\r';

  // Indexed by the value of AckCode, which must therefore run accept, error, reject from 0: a
  // commit answer with value 1 is CE.
  static constexpr const char* kCodes[2][3] = {{"AA", "AE", "AR"}, {"CA", "CE", "CR"}};
  std::string msa = std::string("MSA") + f + kCodes[commit][static_cast<int>(code)] + f + field(10);
  if (code == AckCode::kAccepted || !refusal) return msh + msa + '\r';
  // Cut before encoding, so that no escape sequence is split; the encoded text may come out longer
  // than the limit.
  msa += f + encoded(refusal->text().substr(0, kMsaTextLength), d, charset);
  msa += '\r';

  // Where: the segment by its name and its occurrence, the field and component.
  std::string id, sequence, field_number, component;
  if (!refusal->segment_id.empty()) {
    id = refusal->segment_id;
    sequence = std::to_string(occurrence(message, refusal->segment, refusal->segment_id));
    if (refusal->field > 0) field_number = std::to_string(refusal->field);
    if (refusal->field > 0 && refusal->component > 0) {
      component = std::to_string(refusal->component);
    }
  }
  // Empty parts at the end leave no separator, but one in the middle keeps its place: OBX, 2, 5
  // and two empty parts give OBX^2^5, and with 1 as the last part OBX^2^5^^1.
  auto joined = [](char separator, const std::vector<std::string>& parts) {
    size_t n = parts.size();
    while (n > 0 && parts[n - 1].empty()) --n;
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? std::string(1, separator) : "") + parts[i];
    return out;
  };
  const std::string number = std::to_string(static_cast<int>(refusal->code));
  std::string err = std::string("ERR") + f;
  // An unreadable version, 0, gets the newer layout as well.
  if (v != 0 && v < 205) {
    // ERR-1 of the older versions: segment, sequence, field and the code, in one field.
    err += joined(d.component,
                  {id, sequence, field_number,
                   joined(d.subcomponent, {number, code_text(refusal->code), "HL70357"})});
  } else {
    // ERR-1 stays empty; then come the place in ERR-2, the code in ERR-3 and the severity in
    // ERR-4. Four separators lead on to ERR-8, which has the whole text that MSA-3 may cut short.
    err += f + joined(d.component, {id, sequence, field_number, std::string(), component}) + f +
           joined(d.component, {number, code_text(refusal->code), "HL70357"}) + f + "E" +
           std::string(4, f) + encoded(refusal->text(), d, charset);
  }
  return msh + msa + err + '\r';
}

}  // namespace

std::vector<std::string> acknowledgements(std::string_view message, const Answer& answer,
                                          const AckSender& sender) {
  const std::optional<Segment> header = read_header(message);
  // An acknowledgement is not answered, or two systems could go on answering each other.
  if (header && upper(trimmed(header->component(9, 1))) == "ACK") return {};
  const std::string_view accept = header ? header->field(15) : std::string_view();
  const std::string_view application = header ? header->field(16) : std::string_view();
  std::vector<std::string> out;
  if (trimmed(accept).empty() && trimmed(application).empty()) {
    out.push_back(
        acknowledgement(message, header, false, answer.application, answer.refusal, sender));
    return out;
  }
  // Once either field is valued, a blank one means never: AL in MSH-15 alone brings just the
  // commit answer. NE in both leaves the list empty.
  if (due(mode(accept, When::kNever), answer.commit)) {
    out.push_back(acknowledgement(message, header, true, answer.commit, answer.refusal, sender));
  }
  if (due(mode(application, When::kNever), answer.application)) {
    out.push_back(
        acknowledgement(message, header, false, answer.application, answer.refusal, sender));
  }
  return out;
}

// Local time to the second with its offset from UTC, such as +0100. localtime_r fills the caller's
// own struct, so threads share no buffer.
std::string hl7_time(time_t t) {
  struct tm local {};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S%z", &local);
  return text;
}

}  // namespace zelko::hl7
