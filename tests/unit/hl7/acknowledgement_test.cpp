// The acknowledgements the listener sends: the header turned round, MSA and ERR as each HL7
// version has them, the message's own separators and character set, and the acknowledgement
// modes of MSH-15 and MSH-16.
#include "tools/hl7/listener/acknowledgement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelko::hl7 {
namespace {

// Segments one to a line, for messages a person can read.
std::string lines(std::string text) {
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  return text;
}

std::vector<std::string> acks(const std::string& message, const Answer& answer) {
  int n = 0;
  const AckSender sender{"20260316103000+0000", [&n] { return "Z" + std::to_string(++n); }};
  std::vector<std::string> out;
  for (const std::string& a : acknowledgements(message, answer, sender)) out.push_back(lines(a));
  return out;
}

const Answer kStored{};
const Answer kRefused{
    AckCode::kError, AckCode::kAccepted,
    Refusal{5, "OBX", 3, 0, "unknown procedure code \"GLU\"", ErrorCode::kTableValueNotFound}};

TEST(Acknowledgement, TurnsTheHeaderRoundInTheOriginalMode) {
  EXPECT_EQ(
      acks("MSH|^~\\&|LAB|NORTH|LIS|MAIN|20240301120000||ORU^R01|M1|P|2.5\rPID|1||X\r", kStored),
      std::vector<std::string>{
          "MSH|^~\\&|LIS|MAIN|LAB|NORTH|20260316103000+0000||ACK^R01^ACK|Z1|P|2.5\n"
          "MSA|AA|M1\n"});
}

TEST(Acknowledgement, NamesWhereAndWhyARefusalIsAsEachVersionDoes) {
  // The refused OBX is the message's fifth segment and its second OBX.
  const std::string body = "PID|1||X\rOBR|1||L1\rOBX|1|NM|NA||140\rOBX|2|NM|GLU||6\r";
  EXPECT_EQ(
      acks("MSH|^~\\&|LAB||LIS||20240301120000||ORU^R01^ORU_R01|M2|T|2.5.1\r" + body, kRefused),
      std::vector<std::string>{
          "MSH|^~\\&|LIS||LAB||20260316103000+0000||ACK^R01^ACK|Z1|T|2.5.1\n"
          "MSA|AE|M2|segment 5 OBX-3: unknown procedure code \"GLU\"\n"
          "ERR||OBX^2^3|103^Table value not found^HL70357|E||||segment 5 OBX-3: unknown "
          "procedure code \"GLU\"\n"});
  // Before 2.5 the place and the code are ERR-1, and the message type has two parts.
  EXPECT_EQ(acks("MSH|^~\\&|LAB||LIS||20240301120000||ORU^R01|M3|P|2.3.1\r" + body, kRefused),
            std::vector<std::string>{"MSH|^~\\&|LIS||LAB||20260316103000+0000||ACK^R01|Z1|P|2.3.1\n"
                                     "MSA|AE|M3|segment 5 OBX-3: unknown procedure code \"GLU\"\n"
                                     "ERR|OBX^2^3^103&Table value not found&HL70357\n"});
  // And before 2.3 the type is ACK alone.
  const std::string old =
      acks("MSH|^~\\&|LAB||LIS||20240301120000||ORU^R01|M4|P|2.2\r" + body, kRefused).front();
  EXPECT_EQ(old.substr(0, old.find('\n')), "MSH|^~\\&|LIS||LAB||20260316103000+0000||ACK|Z1|P|2.2");
}

// A version no one can read (digits without end, as a fuzzer sent) is answered as the oldest:
// the type ACK alone, the version as sent.
TEST(Acknowledgement, AnswersAVersionItCannotReadAsTheOldest) {
  const struct {
    const char* version;
    const char* type;
  } cases[] = {
      {"99999999999.99999", "ACK"}, {"2.99999999999", "ACK"}, {"X.5", "ACK"}, {"2.", "ACK"},
      {"2.4", "ACK^R01^ACK"},       {"7", "ACK^R01^ACK"}};
  for (const auto& c : cases) {
    const std::string ack = acks(std::string("MSH|^~\\&|LAB||LIS||20240301120000||ORU^R01|M5|P|") +
                                     c.version + "\rPID|1||X\r",
                                 kStored)
                                .front();
    EXPECT_EQ(
        ack.substr(0, ack.find('\n')),
        std::string("MSH|^~\\&|LIS||LAB||20260316103000+0000||") + c.type + "|Z1|P|" + c.version)
        << c.version;
  }
}

TEST(Acknowledgement, RejectsWhatHasNoHeaderInDefaultSeparators) {
  const Answer rejected{
      AckCode::kRejected, AckCode::kRejected,
      Refusal{
          1, {}, 0, 0, "no MSH segment at the start of the message", ErrorCode::kSegmentSequence}};
  EXPECT_EQ(acks("PID|1||X\r", rejected),
            std::vector<std::string>{
                "MSH|^~\\&|||||20260316103000+0000||ACK|Z1|P|2.5.1\n"
                "MSA|AR||segment 1: no MSH segment at the start of the message\n"
                "ERR|||100^Segment sequence error^HL70357|E||||segment 1: no MSH segment at the "
                "start of the message\n"});
}

TEST(Acknowledgement, SpeaksInTheMessagesOwnSeparatorsAndCharacterSet) {
  // Separators * and # with a truncation character; the reason's own separators are escaped,
  // and its 'ü' (code page 437 0x81) is sent in the UTF-8 the message declared.
  const Answer refused{
      AckCode::kError, AckCode::kAccepted,
      Refusal{2, "PID", 3, 1, "id \"M\x81ller*1#2\" is too long", ErrorCode::kDataType}};
  EXPECT_EQ(
      acks("MSH*#~\\&%*LAB**LIS**20240301120000**ORU#R01*M5*P*2.5****AL**UNICODE "
           "UTF-8\rPID*1**X\r",
           refused),
      std::vector<std::string>{
          "MSH*#~\\&%*LIS**LAB**20260316103000+0000**ACK#R01#ACK*Z1*P*2.5******UNICODE UTF-8\n"
          "MSA*AE*M5*segment 2 PID-3.1: id \"M\xC3\xBCller\\F\\1\\S\\2\" is too long\n"
          "ERR**PID#1#3##1*102#Data type error#HL70357*E****segment 2 PID-3.1: id "
          "\"M\xC3\xBCller\\F\\1\\S\\2\" is too long\n"});
  // Declaring nothing, the text is ASCII.
  EXPECT_EQ(acks("MSH|^~\\&|LAB||LIS||20240301120000||ORU^R01|M6|P|2.5\rPID|1||X\r", refused)[0],
            "MSH|^~\\&|LIS||LAB||20260316103000+0000||ACK^R01^ACK|Z1|P|2.5\n"
            "MSA|AE|M6|segment 2 PID-3.1: id \"M?ller*1#2\" is too long\n"
            "ERR||PID^1^3^^1|102^Data type error^HL70357|E||||segment 2 PID-3.1: id "
            "\"M?ller*1#2\" is too long\n");
}

TEST(Acknowledgement, FollowsTheEnhancedModes) {
  struct Case {
    const char* accept;       // MSH-15
    const char* application;  // MSH-16
    bool refused;
    std::vector<std::string> codes;  // MSA-1 of each acknowledgement sent
  };
  const std::vector<Case> cases = {
      {"", "", false, {"AA"}},     {"", "", true, {"AE"}},
      {"AL", "NE", false, {"CA"}}, {"AL", "NE", true, {"CA"}},
      {"NE", "AL", false, {"AA"}}, {"AL", "AL", true, {"CA", "AE"}},
      {"NE", "NE", false, {}},     {"ER", "ER", false, {}},
      {"ER", "ER", true, {"AE"}},  {"SU", "SU", false, {"CA", "AA"}},
      {"SU", "SU", true, {"CA"}},  {"AL", "", false, {"CA"}},
      {"", "ER", true, {"AE"}},    {"al", "xx", false, {"CA", "AA"}},
  };
  for (const Case& c : cases) {
    const std::string message = "MSH|^~\\&|LAB||LIS||20240301120000||ORU^R01|M7|P|2.5|||" +
                                std::string(c.accept) + "|" + c.application + "\rPID|1||X\r";
    std::vector<std::string> codes;
    for (const std::string& a : acks(message, c.refused ? kRefused : kStored)) {
      codes.push_back(a.substr(a.find("MSA|") + 4, 2));
    }
    EXPECT_EQ(codes, c.codes) << "MSH-15 " << c.accept << ", MSH-16 " << c.application
                              << (c.refused ? ", refused" : ", stored");
  }
}

TEST(Acknowledgement, AnswersNoAcknowledgement) {
  EXPECT_TRUE(acks("MSH|^~\\&|LAB||LIS||20240301120000||ACK^R01^ACK|A1|P|2.5\rMSA|AA|Z9\r", kStored)
                  .empty());
}

TEST(Hl7Time, WritesTheOffsetFromUtc) {
  EXPECT_EQ(hl7_time(0).size(), 19u);
  EXPECT_TRUE(hl7_time(0).substr(14, 1) == "+" || hl7_time(0).substr(14, 1) == "-");
}

}  // namespace
}  // namespace zelko::hl7
