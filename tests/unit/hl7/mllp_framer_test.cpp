// The listener's MLLP framing: the same events whatever pieces the bytes arrive in, one byte at a
// time, all at once or in uneven pieces.
#include "tools/hl7/listener/mllp_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelko::hl7 {
namespace {

using Kind = FrameEvent::Kind;

std::string event_text(const FrameEvent& e) {
  switch (e.kind) {
    case Kind::kFrame:
      return "frame " + e.text;
    case Kind::kTooLarge:
      return "too large, header " + e.text;
    case Kind::kLargeEnd:
      return "large end after " + std::to_string(e.bytes);
    case Kind::kSkipped:
      return "skipped " + std::to_string(e.bytes) + " " + e.text;
    case Kind::kAbandoned:
      return "abandoned after " + std::to_string(e.bytes);
  }
  return "?";
}

// The events of a stream fed in pieces of at most piece bytes. Runs of skipped bytes reported
// piece by piece are joined, as a reader of the log adds them up.
std::vector<std::string> events(const std::string& stream, size_t piece, size_t max_frame) {
  MllpFramer framer(max_frame);
  std::vector<FrameEvent> out;
  for (size_t at = 0; at < stream.size(); at += piece) {
    framer.feed(std::string_view(stream).substr(at, piece));
    FrameEvent e;
    while (framer.next(e)) {
      if (e.kind == Kind::kSkipped && !out.empty() && out.back().kind == Kind::kSkipped) {
        out.back().bytes += e.bytes;
        out.back().text += e.text;
      } else {
        out.push_back(e);
      }
    }
  }
  std::vector<std::string> texts;
  for (const FrameEvent& e : out) texts.push_back(event_text(e));
  return texts;
}

struct Case {
  const char* what;
  std::string stream;
  std::vector<std::string> events;
};

TEST(MllpFramer, CutsFramesHoweverTheBytesArrive) {
  const std::vector<Case> cases = {
      {"one frame", "\x0bMSH|a\rPID|1\r\x1c\r", {"frame MSH|a\rPID|1\r"}},
      {"two frames in one piece",
       "\x0bMSH|a\r\x1c\r\x0bMSH|b\r\x1c\r",
       {"frame MSH|a\r", "frame MSH|b\r"}},
      {"an end block without its carriage return",
       "\x0bMSH|a\x1c\x0bMSH|b\x1c",
       {"frame MSH|a", "frame MSH|b"}},
      {"line ends between frames are no bytes to speak of",
       "\r\n\x0bMSH|a\r\x1c\r\n\n\x0bMSH|b\r\x1c\r",
       {"frame MSH|a\r", "frame MSH|b\r"}},
      {"an empty frame is a keep-alive", "\x0b\x1c\r\x0bMSH|a\r\x1c\r", {"frame MSH|a\r"}},
      {"bytes before a frame", "junk\x0bMSH|a\r\x1c\r", {"skipped 4 junk", "frame MSH|a\r"}},
      {"a stray end block", "\x1c\r\x0bMSH|a\r\x1c\r", {"skipped 1 \x1c", "frame MSH|a\r"}},
      {"a plain message, not framed", "MSH|a\rPID|1\r", {"skipped 10 MSH|aPID|1"}},
      {"a frame cut off by another",
       "\x0bMSH|a\rPID|\x0bMSH|b\r\x1c\r",
       {"abandoned after 10", "frame MSH|b\r"}},
      {"a frame too large, then the next",
       "\x0bMSH|a\rOBX|1|0123456789\r\x1c\r\x0bMSH|b\r\x1c\r",
       {"too large, header MSH|a", "large end after 23", "frame MSH|b\r"}},
      {"a frame too large cut off by another",
       "\x0bMSH|a\rOBX|1|0123456789\x0bMSH|b\x1c",
       {"too large, header MSH|a", "large end after 22", "frame MSH|b"}},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{2}, size_t{7}, c.stream.size()}) {
      EXPECT_EQ(events(c.stream, piece, 20), c.events) << c.what << ", in pieces of " << piece;
    }
  }
}

TEST(MllpFramer, SaysWhenASenderStopsInsideAFrame) {
  MllpFramer framer;
  FrameEvent e;
  framer.feed("\x0bMSH|a\r\x1c\r\x0bMSH|");
  ASSERT_TRUE(framer.next(e));
  EXPECT_FALSE(framer.in_frame());     // the first ended
  EXPECT_EQ(framer.unconsumed(), 6u);  // "\r\x0bMSH|"
  EXPECT_FALSE(framer.next(e));
  EXPECT_TRUE(framer.in_frame());
  framer.feed("b\r\x1c\r");
  ASSERT_TRUE(framer.next(e));
  EXPECT_EQ(e.text, "MSH|b\r");
  EXPECT_FALSE(framer.in_frame());
}

TEST(MllpFramer, ReadsPastAFrameTooLargeWithoutKeepingIt) {
  // 40 MiB in pieces of 64 KiB: the frame is reported once it passes 16 MiB, and its end comes
  // with its length, with nothing kept of it meanwhile but the header.
  MllpFramer framer;
  FrameEvent e;
  const std::string piece(64 * 1024, 'x');
  framer.feed("\x0bMSH|^~\\&|LAB||||||ORU^R01|BIG|P|2.5\rOBX|1|TX|NOTE||");
  std::vector<Kind> seen;
  size_t fed = 0;
  while (fed < (40u << 20)) {
    framer.feed(piece);
    fed += piece.size();
    while (framer.next(e)) {
      seen.push_back(e.kind);
      if (e.kind == Kind::kTooLarge) {
        EXPECT_EQ(e.text, "MSH|^~\\&|LAB||||||ORU^R01|BIG|P|2.5");
      }
    }
  }
  framer.feed("\r\x1c\r");
  while (framer.next(e)) {
    seen.push_back(e.kind);
    EXPECT_EQ(e.bytes, fed + 52);
  }
  EXPECT_EQ(seen, (std::vector<Kind>{Kind::kTooLarge, Kind::kLargeEnd}));
}

TEST(AsSegments, ReadsAMessageAsTheFileReaderDoes) {
  EXPECT_EQ(as_segments("MSH|a\r\nPID|1\n\nOBX|1\r\rNTE|x"), "MSH|a\rPID|1\rOBX|1\rNTE|x\r");
  EXPECT_EQ(as_segments("\xEF\xBB\xBFMSH|a\r"), "MSH|a\r");
  EXPECT_EQ(as_segments("\r\n\r\n"), "");
}

}  // namespace
}  // namespace zelko::hl7
