/*
 * Checks the parser that cuts a message into segments, fields, repetitions, components and
 * subcomponents, and what it does with damaged text. Most tests go through parse_ok and then look
 * at the Message it returns; refusals are read from parse_message directly, with their full text.
 * Decoding of escapes and the small functions that split text are also tried on their own.
 */
#include "tools/hl7/message.h"

#include <gtest/gtest.h>

#include <string>

namespace zelko::hl7 {
namespace {

// Parses text that is expected to be good. ASSERT needs a function returning void, so a refusal is
// reported with EXPECT and an empty Message is handed back.
Message parse_ok(const std::string& text) {
  auto m = parse_message(text);
  // The refusal is read only when the check fails, since gtest evaluates what is streamed only
  // then.
  EXPECT_TRUE(m) << m.refusal().text();
  return m ? std::move(*m) : Message{};
}

// text() takes field, component, subcomponent and repetition. The first three count from 1 and the
// repetition from 0, so text(3, 1, 1, 1) is B2, the second repetition of PID-3.
TEST(Hl7Message, FieldsComponentsRepetitionsSubcomponents) {
  const Message m = parse_ok(
      "MSH|^~\\&|LAB|FAC|||20240101||ORU^R01|42|P|2.5\r"
      "PID|1||A1^^^MRN&1.2&ISO~B2||Doe^John^Q\r");
  ASSERT_EQ(m.segments.size(), 2u);
  const Segment& msh = m.msh();
  EXPECT_EQ(msh.field(1), "|");
  EXPECT_EQ(msh.field(2), "^~\\&");
  EXPECT_EQ(msh.field(3), "LAB");
  EXPECT_EQ(msh.text(9, 2), "R01");
  EXPECT_EQ(msh.field(10), "42");
  EXPECT_EQ(msh.field(12), "2.5");
  EXPECT_EQ(msh.field(13), "");
  // MSH-1 is the field separator itself, so the header has one field more than a plain split after
  // its name would give: 2.5 is field 12.
  EXPECT_EQ(msh.field_count(), 12);

  const Segment& pid = m.segments[1];
  EXPECT_EQ(pid.id(), "PID");
  EXPECT_EQ(pid.number(), 2u);
  EXPECT_EQ(pid.repetition_count(3), 2);
  EXPECT_EQ(pid.text(3, 1), "A1");
  EXPECT_EQ(pid.text(3, 4, 1), "MRN");
  EXPECT_EQ(pid.text(3, 4, 2), "1.2");
  EXPECT_EQ(pid.text(3, 1, 1, 1), "B2");
  // The second repetition, B2, has no fourth component; a missing part reads as empty text and is
  // no error.
  EXPECT_EQ(pid.text(3, 4, 1, 1), "");
  EXPECT_EQ(pid.text(5, 3), "Q");
  EXPECT_EQ(pid.text(5, 9), "");
  EXPECT_EQ(pid.text(99), "");
  // An empty field has no repetitions at all, not one empty one.
  EXPECT_EQ(pid.repetition_count(2), 0);
}

TEST(Hl7Message, HonoursTheMessagesOwnEncodingCharacters) {
  // MSH-2 makes ! the component, $ the repetition, * the escape and % the subcomponent separator.
  // OBX-3 is therefore GLU with Glucose and x beside it, then a second repetition, 2nd.
  const Message m = parse_ok("MSH#!$*%#LAB#FAC#####ORU!R01#7\rOBX#1#NM#GLU!Glucose%x$2nd#\r");
  const Segment& obx = m.segments[1];
  EXPECT_EQ(m.msh().text(9, 2), "R01");
  EXPECT_EQ(obx.text(3, 2), "Glucose");
  EXPECT_EQ(obx.text(3, 2, 2), "x");
  EXPECT_EQ(obx.text(3, 1, 1, 1), "2nd");
  // The usual separators are plain characters here.
  const Message n = parse_ok("MSH#!$*%#A|B^C#\r");
  EXPECT_EQ(n.msh().text(3), "A|B^C");
}

TEST(Hl7Message, DecodesEscapes) {
  const Delimiters d;
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\\F\\b", "a|b"},
      {"a\\S\\b", "a^b"},
      {"a\\T\\b", "a&b"},
      {"a\\R\\b", "a~b"},
      {"a\\E\\b", "a\\b"},
      {"\\X41\\\\X4243\\", "ABC"},
      {"line 1\\.br\\line 2", "line 1\nline 2"},
      {"\\.sp2\\x", "\nx"},
      {"\\H\\bold\\N\\", "bold"},
      {"\\.in+4\\x", "x"},
      {"\\X4\\", "\\X4\\"},      // odd number of hex digits: kept as sent
      {"\\XZZ\\", "\\XZZ\\"},    // not hex
      {"\\Q\\", "\\Q\\"},        // unknown escape
      {"C:\\temp", "C:\\temp"},  // no closing escape character
      {"\\\\", "\\\\"},          // empty sequence
      {"100\\S\\\\T\\", "100^&"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_escapes(c.in, d), c.out) << c.in;

  // text() decodes escapes and field() returns the field as sent, so a caller of field() still
  // sees A\T\E.
  const Message m = parse_ok("MSH|^~\\&|A\\T\\E|B\r");
  EXPECT_EQ(m.msh().text(3), "A&E");
  EXPECT_EQ(m.msh().field(3), "A\\T\\E");
}

TEST(Hl7Message, RefusesDamagedHeadersWithWhereAndWhat) {
  // A field separator inside MSH-2 ends it early: ^~|& is read as the two characters ^~ and
  // refused for its length. Bytes that cannot be printed appear in the message as hex, such as
  // \xFF.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "segment 1: no MSH segment at the start of the message"},
      {"PID|1||X\r", "segment 1: no MSH segment (the message starts with \"PID\")"},
      {"\x01\x02garbage", "segment 1: no MSH segment at the start of the message"},
      {"MSH", "segment 1 MSH-1: no field separator"},
      {"MSHA^~\\&", "segment 1 MSH-1: field separator 0x41 is not a punctuation character"},
      {"MSH|^~|A\r",
       "segment 1 MSH-2: encoding characters \"^~\" must be 4 (component, "
       "repetition, escape, subcomponent)"},
      {"MSH|^^\\&|A\r", "segment 1 MSH-2: encoding characters \"^^\\&\" repeat a separator"},
      {"MSH|^~|&|A\r",
       "segment 1 MSH-2: encoding characters \"^~\" must be 4 (component, "
       "repetition, escape, subcomponent)"},
      {"MSH|^~\\|A\r",
       "segment 1 MSH-2: encoding characters \"^~\\\" must be 4 (component, "
       "repetition, escape, subcomponent)"},
      {"MSH|^~a&|A\r", "segment 1 MSH-2: encoding character 0x61 is not a punctuation character"},
      {"MSH|^~\\&", "segment 1 MSH: the segment ends after its encoding characters"},
      {"MSH|^~\\&|A\rpid|1\r", "segment 2: \"pid|1\" does not start with a segment name"},
      {"MSH|^~\\&|A\rPIDX|1\r", "segment 2: \"PIDX|1\" does not start with a segment name"},
      {"MSH|^~\\&|A\r\xFF\xFE|1\r",
       "segment 2: \"\\xFF\\xFE|1\" does not start with a segment name"},
      {"MSH|^~\\&|A\rMSH|^~\\&|B\r", "segment 2 MSH: a second MSH inside one message"},
  };
  for (const auto& c : cases) {
    auto m = parse_message(c.text);
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.refusal().text(), c.error) << c.text;
  }
  // The place, as a listener's ERR segment names it.
  auto m = parse_message("MSH|^~a&|A\r");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.refusal().segment, 1u);
  EXPECT_EQ(m.refusal().segment_id, "MSH");
  EXPECT_EQ(m.refusal().field, 2);
  EXPECT_EQ(m.refusal().reason, "encoding character 0x61 is not a punctuation character");
}

// These headers parse without a refusal; damaged_header judges them afterwards. A type with an
// empty first part and a control id of blanks count as missing. The first row lacks both fields,
// and MSH-9 is the one named.
TEST(Hl7Message, AHeaderWithoutTypeOrControlIdIsDamaged) {
  const struct {
    std::string text;
    std::string error;  // empty: not damaged
  } cases[] = {
      {"MSH|^~\\&|BAD\r", "segment 1 MSH-9: no message type: the header is damaged"},
      {"MSH|^~\\&|A|B|||20240101||^R01|7|P|2.5\r",
       "segment 1 MSH-9: no message type: the header is damaged"},
      {"MSH|^~\\&|A|B|||20240101||ORU^R01|  |P|2.5\r",
       "segment 1 MSH-10: no message control id: the header is damaged"},
      {"MSH|^~\\&|A|B|||20240101||ADT^A01|7|P|2.5\r", ""},
  };
  for (const auto& c : cases) {
    const Message m = parse_ok(c.text);
    const auto damaged = damaged_header(m);
    EXPECT_EQ(damaged ? damaged->text() : std::string(), c.error) << c.text;
  }
}

TEST(Hl7Message, AControlCharacterIsReadAsABlankWithANote) {
  // The literal is split after \x01 because e is a hex digit and would otherwise become part of
  // the escape.
  const Message m = parse_ok(
      "MSH|^~\\&|A\x7F|\rPID|1|Do\x01"
      "e\r");
  EXPECT_EQ(m.msh().field(3), "A ");
  EXPECT_EQ(m.segments[1].field(2), "Do e");
  const std::vector<std::string> notes = {
      "segment 1 MSH-3: control character 0x7F read as a blank",
      "segment 2 PID-2: control character 0x01 read as a blank"};
  EXPECT_EQ(m.notes, notes);
}

TEST(Hl7Message, KeepsLongFieldsAndTabs) {
  const std::string big(10000, 'x');
  const Message m = parse_ok("MSH|^~\\&|A\rNTE|1||" + big + "\tend\r");
  // 10,000 letters, one tab and the three of "end" make 10,004, so nothing was cut or dropped.
  EXPECT_EQ(m.segments[1].field(3).size(), 10004u);
}

TEST(Hl7Message, WhereNamesSegmentFieldAndComponent) {
  const Message m = parse_ok("MSH|^~\\&|A\rPID|1\rOBX|1\r");
  // Segment numbers count from 1, so index 2 is segment 3.
  EXPECT_EQ(where(m.segments[2]), "segment 3 OBX");
  EXPECT_EQ(where(m.segments[2], 3), "segment 3 OBX-3");
  EXPECT_EQ(where(m.segments[1], 5, 2), "segment 2 PID-5.2");
}

TEST(Hl7Message, RepetitionsInOnePass) {
  // The empty repetition between the two tildes keeps its place, so L^Low is the third; the empty
  // OBX-9 yields no repetitions.
  const Message m = parse_ok("MSH|^~\\&|A\rOBX|1|NM|X||1|||H~~L^Low|\r");
  const Segment& obx = m.segments[1];
  const std::vector<std::string_view> flags = obx.repetitions(8);
  ASSERT_EQ(flags.size(), 3u);
  EXPECT_EQ(flags[0], "H");
  EXPECT_EQ(flags[1], "");
  EXPECT_EQ(flags[2], "L^Low");
  EXPECT_EQ(obx.text_of(flags[2], 2), "Low");
  EXPECT_TRUE(obx.repetitions(9).empty());
  EXPECT_EQ(pieces("a^b", '^'), (std::vector<std::string_view>{"a", "b"}));
}

// Pieces count from 0, unlike fields and components. A separator at the end adds one empty piece,
// so "a^b^" has three, and empty text still counts as one.
TEST(Hl7Message, PiecesOfText) {
  EXPECT_EQ(piece("a^b^c", '^', 0), "a");
  EXPECT_EQ(piece("a^b^c", '^', 2), "c");
  EXPECT_EQ(piece("a^b^c", '^', 3), "");
  EXPECT_EQ(piece("", '^', 0), "");
  EXPECT_EQ(piece_count("a^b^", '^'), 3);
  EXPECT_EQ(piece_count("", '^'), 1);
}

}  // namespace
}  // namespace zelko::hl7
