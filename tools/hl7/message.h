// One HL7 v2 message split into segments and fields with the message's own encoding
// characters. Fields are kept as sent; components, repetitions and subcomponents are cut out on
// demand and their escapes decoded only when text is asked for. Used by the ORU mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/hl7/refusal.h"

namespace zelko::hl7 {

// The separators of MSH-1 and MSH-2 (MSH-2's fifth, truncation character is not needed).
struct Delimiters {
  char field = '|';
  char component = '^';
  char repetition = '~';
  char escape = '\\';
  char subcomponent = '&';
};

// Decodes the escape sequences of a text: \F\ \S\ \T\ \R\ \E\ stand for the separators,
// \Xhh...\ for bytes, \.br\ and \.sp\ for line breaks; formatting escapes (\H\ \N\ \.in+2\ and
// the like) are dropped. A sequence without its closing escape character stays as sent.
std::string decode_escapes(std::string_view text, const Delimiters& delimiters);

// Piece number index (0-based) of text cut at separator; empty when there are fewer.
std::string_view piece(std::string_view text, char separator, int index);
// How many pieces the text has at separator (an empty text has 1).
int piece_count(std::string_view text, char separator);
// Every piece of text cut at separator, in one pass over it.
std::vector<std::string_view> pieces(std::string_view text, char separator);

class Segment {
 public:
  Segment(std::string text, const Delimiters& delimiters, size_t number);

  std::string_view id() const { return std::string_view(text_).substr(0, 3); }
  // Position of the segment in its message, counting from 1.
  size_t number() const { return number_; }
  std::string_view text() const { return text_; }
  const Delimiters& delimiters() const { return delimiters_; }

  // Highest field number present (MSH counts its field separator as field 1).
  int field_count() const;
  // Field n as sent (HL7 numbering from 1); empty when absent. MSH-1 is the field separator.
  std::string_view field(int n) const;
  int repetition_count(int n) const;
  // Every repetition of field n, as sent, cut in one pass: none when the field is empty. Loops
  // over repetitions use this, so that a field of many repetitions costs its length once.
  std::vector<std::string_view> repetitions(int n) const;
  // Repetition r (from 0) of field n, as sent.
  std::string_view repetition(int n, int r = 0) const;
  // Component c (from 1) of repetition r of field n, as sent.
  std::string_view component(int n, int c, int r = 0) const;
  // Subcomponent s (from 1) of that component, as sent.
  std::string_view subcomponent(int n, int c, int s, int r = 0) const;

  // Decoded text of a subcomponent; text(n) is the first subcomponent of the first component.
  std::string text(int n, int c = 1, int s = 1, int r = 0) const;
  // Decoded text of a whole repetition, separators inside it kept as characters.
  std::string repetition_text(int n, int r = 0) const;
  // Decoded text of subcomponent s of component c of a repetition given as sent.
  std::string text_of(std::string_view repetition, int c = 1, int s = 1) const;
  // Decoded text of a repetition given as sent, separators kept as characters.
  std::string decoded(std::string_view text) const;

 private:
  std::string text_;
  Delimiters delimiters_;
  size_t number_;
  std::vector<uint32_t> starts_;  // offset of each piece after a field separator
};

struct Message {
  Delimiters delimiters;
  std::vector<Segment> segments;   // segments[0] is the MSH
  std::vector<std::string> notes;  // characters read otherwise than sent, with their place

  const Segment& msh() const { return segments.front(); }
};

// The separators a message's MSH declares (MSH-1 and MSH-2), or why it declares none: no MSH at
// the start, a separator that is no punctuation, encoding characters that repeat one.
Refusable<Delimiters> header_delimiters(std::string_view text);
// The MSH of a message, split with its own separators, when it has a valid one; the rest of the
// message is not looked at. For answering a message that may not parse as a whole.
std::optional<Segment> read_header(std::string_view text);

// Splits one message whose segments end in carriage returns (the reader gives it so).
// Refuses a message that does not start with a valid MSH, has wrong encoding characters or a
// malformed segment name, naming the segment and field. A control character inside a segment is
// read as a blank, with a note.
Refusable<Message> parse_message(std::string_view text);

// A header that names no message type (MSH-9) or no message control id (MSH-10) is damaged:
// such a message can be neither routed nor told from another.
std::optional<Refusal> damaged_header(const Message& message);

// "segment 4 OBX-3" style location for messages.
std::string where(const Segment& segment, int field = 0, int component = 0);
std::string place_text(size_t segment, std::string_view id, int field, int component);

}  // namespace zelko::hl7
