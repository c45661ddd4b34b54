/*
 * Splits a message in two stages: parse_message() takes the separators from the MSH, cuts the text
 * at carriage returns and checks each segment's name, and each Segment then records where its
 * fields start. Repetitions, components and subcomponents are cut on request as views into the
 * segment's text, valid only as long as that text. Escapes are decoded last, on the piece asked
 * for, so an escaped separator cannot split anything. Failures come back as a Refusal naming the
 * segment and, where known, the field.
 */
#include "tools/hl7/message.h"

#include <cctype>
#include <cstdio>

namespace zelko::hl7 {
namespace {

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Appends the meaning of one escape sequence's content; false when it is not one we know, so
// that the caller keeps it as sent.
bool decode_sequence(std::string_view seq, const Delimiters& d, std::string& out) {
  if (seq.size() == 1) {
    switch (seq[0]) {
      case 'F':
        out.push_back(d.field);
        return true;
      case 'S':
        out.push_back(d.component);
        return true;
      case 'T':
        out.push_back(d.subcomponent);
        return true;
      case 'R':
        out.push_back(d.repetition);
        return true;
      case 'E':
        out.push_back(d.escape);
        return true;
      case 'H':
      case 'N':
        return true;  // highlighting on and off
      default:
        return false;
    }
  }
  if (seq.empty()) return false;
  if (seq[0] == 'X') {
    const std::string_view hex = seq.substr(1);
    if (hex.empty() || hex.size() % 2 != 0) return false;
    // All digits are checked before a byte is written, so a false return leaves out untouched.
    for (char c : hex) {
      if (!is_hex(c)) return false;
    }
    for (size_t i = 0; i < hex.size(); i += 2) {
      out.push_back(static_cast<char>(hex_value(hex[i]) * 16 + hex_value(hex[i + 1])));
    }
    return true;
  }
  // Character set switches only matter for multi-byte sets, which the importer refuses.
  if (seq[0] == 'C' || seq[0] == 'M' || seq[0] == 'Z') return true;
  if (seq[0] == '.') {
    const std::string_view cmd = seq.substr(1);
    if (cmd == "br" || cmd.substr(0, 2) == "sp") {
      out.push_back('\n');
      return true;
    }
    if (cmd.substr(0, 2) == "in" || cmd.substr(0, 2) == "ti" || cmd.substr(0, 2) == "sk" ||
        cmd == "ce" || cmd == "fi" || cmd == "nf") {
      return true;
    }
  }
  return false;
}

// Since letters, digits, blanks and control characters fail here, a separator cannot be confused
// with a segment name, and the blanking of control characters in parse_message() never hits one.
bool valid_delimiter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7F && std::isalnum(u) == 0;
}

std::string quoted_byte(char c) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string decode_escapes(std::string_view text, const Delimiters& d) {
  if (d.escape == 0 || text.find(d.escape) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != d.escape || d.escape == 0) {
      out.push_back(c);
      ++i;
      continue;
    }
    const size_t end = text.find(d.escape, i + 1);
    if (end == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    if (!decode_sequence(text.substr(i + 1, end - i - 1), d, out)) {
      out.append(text.substr(i, end - i + 1));
    }
    i = end + 1;
  }
  return out;
}

// Skips index separators, then takes the text up to the next one: index 1 of a^b^c starts at
// offset 2 and ends before 3, giving b. A separator of 0 cuts nothing, so index 0 is the whole
// text.
std::string_view piece(std::string_view text, char separator, int index) {
  if (index < 0) return {};
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    const size_t next = separator ? text.find(separator, start) : std::string_view::npos;
    if (next == std::string_view::npos) return {};
    start = next + 1;
  }
  const size_t end = separator ? text.find(separator, start) : std::string_view::npos;
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// An empty text gives one empty piece and a~~b gives three, the same count as piece_count(). The
// views point into text.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    const size_t next = separator ? text.find(separator, start) : std::string_view::npos;
    if (next == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, next - start));
    start = next + 1;
  }
}

int piece_count(std::string_view text, char separator) {
  int n = 1;
  if (separator == 0) return n;
  for (char c : text) {
    if (c == separator) ++n;
  }
  return n;
}

Segment::Segment(std::string text, const Delimiters& delimiters, size_t number)
    : text_(std::move(text)), delimiters_(delimiters), number_(number) {
  // These are offsets, not views, so they stay right when the segment is copied or moved. PID|1||X
  // gives 4, 6 and 7.
  for (size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] == delimiters_.field) starts_.push_back(static_cast<uint32_t>(i + 1));
  }
}

int Segment::field_count() const {
  const int pieces = static_cast<int>(starts_.size());
  return id() == "MSH" ? pieces + 1 : pieces;
}

std::string_view Segment::field(int n) const {
  if (n < 1) return {};
  const bool msh = id() == "MSH";
  if (msh && n == 1) return std::string_view(text_).substr(3, 1);
  // In an MSH the piece after the first separator is field 2, so the index is one lower: MSH-3 is
  // starts_[1]. Elsewhere field n is starts_[n - 1].
  const size_t index = static_cast<size_t>(msh ? n - 2 : n - 1);
  if (index >= starts_.size()) return {};
  const size_t start = starts_[index];
  // A field ends one before the next start, at the separator: with starts 4, 6 and 7, field 2 runs
  // from 6 to 6 and is empty. The last field runs to the end of the text.
  const size_t end = index + 1 < starts_.size() ? starts_[index + 1] - 1 : text_.size();
  return std::string_view(text_).substr(start, end - start);
}

int Segment::repetition_count(int n) const {
  const std::string_view f = field(n);
  // An empty field counts as no repetitions, though piece_count() would say 1.
  return f.empty() ? 0 : piece_count(f, delimiters_.repetition);
}

std::vector<std::string_view> Segment::repetitions(int n) const {
  const std::string_view f = field(n);
  if (f.empty()) return {};
  return pieces(f, delimiters_.repetition);
}

std::string_view Segment::repetition(int n, int r) const {
  return piece(field(n), delimiters_.repetition, r);
}

std::string_view Segment::component(int n, int c, int r) const {
  // Components count from 1 and repetitions from 0, so only c is shifted; c = 0 becomes index -1,
  // which piece() answers with nothing.
  return piece(repetition(n, r), delimiters_.component, c - 1);
}

std::string_view Segment::subcomponent(int n, int c, int s, int r) const {
  return piece(component(n, c, r), delimiters_.subcomponent, s - 1);
}

std::string Segment::text(int n, int c, int s, int r) const {
  // In A\S\B^C component 1 is cut as A\S\B and reads A^B; decoding before the cut would end it at
  // A.
  return decode_escapes(subcomponent(n, c, s, r), delimiters_);
}

std::string Segment::repetition_text(int n, int r) const {
  return decode_escapes(repetition(n, r), delimiters_);
}

std::string Segment::text_of(std::string_view repetition, int c, int s) const {
  return decode_escapes(
      piece(piece(repetition, delimiters_.component, c - 1), delimiters_.subcomponent, s - 1),
      delimiters_);
}

std::string Segment::decoded(std::string_view text) const {
  return decode_escapes(text, delimiters_);
}

std::string place_text(size_t segment, std::string_view id, int field, int component) {
  std::string out = "segment " + std::to_string(segment);
  if (!id.empty()) out += " " + std::string(id);
  if (field > 0) out += "-" + std::to_string(field);
  if (field > 0 && component > 0) out += "." + std::to_string(component);
  return out;
}

std::string where(const Segment& segment, int field, int component) {
  return place_text(segment.number(), segment.id(), field, component);
}

std::optional<Refusal> damaged_header(const Message& message) {
  const Segment& msh = message.msh();
  auto blank = [](std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
  };
  if (blank(msh.component(9, 1))) {
    return refusal_at(msh, 9, "no message type: the header is damaged")
        .coded(ErrorCode::kRequiredFieldMissing);
  }
  if (blank(msh.field(10))) {
    return refusal_at(msh, 10, "no message control id: the header is damaged")
        .coded(ErrorCode::kRequiredFieldMissing);
  }
  return std::nullopt;
}

Refusable<Delimiters> header_delimiters(std::string_view text) {
  auto header = [](int field, std::string reason) {
    return Refusal{1, "MSH", field, 0, std::move(reason), ErrorCode::kDataType};
  };
  if (text.size() < 3 || text.substr(0, 3) != "MSH") {
    const std::string_view first = text.substr(0, text.find('\r'));
    Refusal r{
        1, {}, 0, 0, "no MSH segment at the start of the message", ErrorCode::kSegmentSequence};
    if (first.size() >= 3 && std::isupper(static_cast<unsigned char>(first[0]))) {
      r.reason =
          "no MSH segment (the message starts with \"" + std::string(first.substr(0, 3)) + "\")";
    }
    return r;
  }
  if (text.size() < 4 || !valid_delimiter(text[3])) {
    return header(1, text.size() < 4 ? "no field separator"
                                     : "field separator " + quoted_byte(text[3]) +
                                           " is not a punctuation character");
  }
  Delimiters d;
  d.field = text[3];
  // Stops at the carriage return as well, so the encoding characters cannot run on into the next
  // segment.
  const size_t enc_end = text.find_first_of(std::string{d.field, '\r'}, 4);
  const std::string_view enc =
      text.substr(4, enc_end == std::string_view::npos ? std::string_view::npos : enc_end - 4);
  // A fifth character is accepted and checked like the others, but not stored.
  if (enc.size() < 4 || enc.size() > 5) {
    return header(2, "encoding characters \"" + std::string(enc) +
                         "\" must be 4 (component, repetition, escape, subcomponent)");
  }
  for (size_t i = 0; i < enc.size(); ++i) {
    if (!valid_delimiter(enc[i])) {
      return header(
          2, "encoding character " + quoted_byte(enc[i]) + " is not a punctuation character");
    }
    // find() gives the first place of a character, so a later one with the same value fails: in
    // ^~\^ the last has i = 3 but is found at 0.
    if (enc[i] == d.field || enc.find(enc[i]) != i) {
      return header(2, "encoding characters \"" + std::string(enc) + "\" repeat a separator");
    }
  }
  d.component = enc[0];
  d.repetition = enc[1];
  d.escape = enc[2];
  d.subcomponent = enc[3];
  if (enc_end == std::string_view::npos || text[enc_end] != d.field) {
    return header(0, "the segment ends after its encoding characters");
  }
  return d;
}

// Control characters stay as sent here; parse_message() is what blanks them.
std::optional<Segment> read_header(std::string_view text) {
  auto d = header_delimiters(text);
  if (!d) return std::nullopt;
  return Segment(std::string(text.substr(0, text.find('\r'))), *d, 1);
}

Refusable<Message> parse_message(std::string_view text) {
  auto delimiters = header_delimiters(text);
  if (!delimiters) return delimiters.refusal();
  Message message;
  message.delimiters = *delimiters;
  const Delimiters& d = message.delimiters;
  size_t start = 0;
  size_t number = 0;
  while (start < text.size()) {
    size_t end = text.find('\r', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view seg = text.substr(start, end - start);
    start = end + 1;
    // Empty segments, as two carriage returns in a row leave, are passed over without a number, so
    // places count only segments with content.
    if (seg.empty()) continue;
    ++number;
    // A capital, then two capitals or digits, then a separator or the end: PV1| passes, and a line
    // feed left before PID fails.
    const bool id_ok = seg.size() >= 3 && std::isupper(static_cast<unsigned char>(seg[0])) &&
                       (std::isupper(static_cast<unsigned char>(seg[1])) ||
                        std::isdigit(static_cast<unsigned char>(seg[1]))) &&
                       (std::isupper(static_cast<unsigned char>(seg[2])) ||
                        std::isdigit(static_cast<unsigned char>(seg[2]))) &&
                       (seg.size() == 3 || seg[3] == d.field);
    if (!id_ok) {
      std::string shown;
      for (char c : seg.substr(0, 10)) {
        shown += (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
                     ? std::string(1, c)
                     : "\\x" + quoted_byte(c).substr(2);
      }
      return Refusal{number,
                     {},
                     0,
                     0,
                     "\"" + shown + "\" does not start with a segment name",
                     ErrorCode::kSegmentSequence};
    }
    if (number > 1 && seg.substr(0, 3) == "MSH") {
      return Refusal{
          number, "MSH", 0, 0, "a second MSH inside one message", ErrorCode::kSegmentSequence};
    }
    std::string kept(seg);
    // Counts separators to name the field being read: in PID|1|A two have passed at the A, so
    // damage there is reported as PID-2.
    int field = number == 1 ? 1 : 0;  // MSH counts its field separator as field 1
    for (size_t i = 0; i < kept.size(); ++i) {
      const auto u = static_cast<unsigned char>(kept[i]);
      if (kept[i] == d.field) ++field;
      // Tabs and bytes from 0x80 up are kept. The blank has the same length, so field positions do
      // not shift.
      if ((u < 0x20 && u != '\t') || u == 0x7F) {
        // Damage to one character of a text, not to where the message belongs: a blank
        // stands in for it, and a note says so.
        message.notes.push_back(place_text(number, kept.substr(0, 3), field, 0) +
                                ": control character " + quoted_byte(kept[i]) + " read as a blank");
        kept[i] = ' ';
      }
    }
    // The first segment added is certain to be the MSH, since header_delimiters() found it at the
    // start; msh() relies on that.
    message.segments.emplace_back(std::move(kept), d, number);
  }
  return message;
}

}  // namespace zelko::hl7
