/*
 * Checks the digest that tells a repeated message from a new one, and the shortening of keys that
 * are too long. Each text's digest is compared with that of one base message, and the row says
 * whether the change counts as content. Keys are tried on both sides of the length limit.
 */
#include "tools/hl7/message_identity.h"

#include <gtest/gtest.h>

#include <string>

namespace zelko::hl7 {
namespace {

const std::string kMessage =
    "MSH|^~\\&|LIS|MAIN|||20240301120000||ORU^R01|M1|P|2.5\rPID|1||MRN7\rOBX|1|NM|K||5.1\r";

TEST(MessageIdentity, TheSameContentAtAnotherTimeIsTheSameMessage) {
  // The first row differs from the base in MSH-7 alone, which the digest must leave out.
  const std::string digest = content_digest(kMessage);
  EXPECT_EQ(digest.size(), 16u);
  const struct {
    std::string text;
    bool same;
  } cases[] = {
      {"MSH|^~\\&|LIS|MAIN|||20240302090000||ORU^R01|M1|P|2.5\rPID|1||MRN7\rOBX|1|NM|K||5.1\r",
       true},  // sent again later
      {"MSH|^~\\&|LIS|MAIN|||20240301120000||ORU^R01|M1|P|2.5\rPID|1||MRN7|||\rOBX|1|NM|K||5.1|"
       "\r",
       true},  // empty fields at a segment's end
      {"MSH|^~\\&|LIS|MAIN|||20240301120000||ORU^R01|M1|P|2.5\r\rPID|1||MRN7\rOBX|1|NM|K||5.1",
       true},  // an empty segment, no last carriage return
      {"MSH|^~\\&|LIS|MAIN|||20240301120000||ORU^R01|M1|P|2.5\rPID|1||MRN7\rOBX|1|NM|K||5.2\r",
       false},  // another value
      {"MSH|^~\\&|LIS|MAIN|||20240301120000|X|ORU^R01|M1|P|2.5\rPID|1||MRN7\rOBX|1|NM|K||5.1\r",
       false},  // MSH-8 is content
      {"MSH|^~\\&|LIS|MAIN|||20240301120000||ORU^R01|M1|P|2.5\rPID|1||MRN7\r", false},
  };
  for (const auto& c : cases) EXPECT_EQ(content_digest(c.text) == digest, c.same) << c.text;
}

TEST(MessageIdentity, LongKeysStayApartAndFit) {
  EXPECT_EQ(fitting_key("GLU", 64), "GLU");
  const std::string a(70, 'a');
  // The two keys differ only in their 70th character, so a plain cut to 64 would make them equal.
  // The shortened key must still tell them apart while its first 31 characters stay readable.
  const std::string b = std::string(69, 'a') + "b";
  EXPECT_EQ(fitting_key(a, 64).size(), 64u);
  EXPECT_NE(fitting_key(a, 64), fitting_key(b, 64));
  EXPECT_EQ(fitting_key(a, 64), fitting_key(a, 64));
  EXPECT_EQ(fitting_key(a, 64).substr(0, 31), std::string(31, 'a'));
}

}  // namespace
}  // namespace zelko::hl7
