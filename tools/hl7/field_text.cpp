/*
 * Fetches pieces of a segment and turns them into the form the records keep. The accessors of
 * FieldText differ only in which piece they ask the Segment for; each passes the decoded bytes
 * through clean(), so all of them follow the same rules. The free functions below work on plain
 * strings and know nothing of character sets.
 */
#include "tools/hl7/field_text.h"

#include <cctype>

namespace zelko::hl7 {

std::string trimmed(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  size_t e = s.size();
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string quoted(const std::string& s) {
  return "\"" + (s.size() > 40 ? s.substr(0, 40) + "..." : s) + "\"";
}

std::string FieldText::clean(std::string decoded) const {
  bool plain = true;  // ASCII without control characters: nothing to convert
  for (char c : decoded) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) {
      plain = false;
      break;
    }
  }
  // Conversion comes before trimming, so a blank it leaves at either end goes too.
  std::string out = plain ? std::move(decoded) : one_line(to_cp437(decoded, charset_));
  size_t end = out.size();
  while (end > 0 && out[end - 1] == ' ') --end;
  size_t begin = 0;
  while (begin < end && out[begin] == ' ') ++begin;
  // The tail goes first: end counts from the start of the string, and erasing the front would
  // shift it.
  out.erase(end);
  out.erase(0, begin);
  if (out == "\"\"") out.clear();  // HL7's explicit null
  return out;
}

std::string FieldText::text(const Segment& s, int n, int c, int sub, int r) const {
  return clean(s.text(n, c, sub, r));
}

std::string FieldText::of(const Segment& s, std::string_view repetition, int c, int sub) const {
  return clean(s.text_of(repetition, c, sub));
}

std::string FieldText::whole(const Segment& s, std::string_view repetition) const {
  return clean(s.decoded(repetition));
}

std::string FieldText::repetition(const Segment& s, int n, int r) const {
  return clean(s.repetition_text(n, r));
}

}  // namespace zelko::hl7
