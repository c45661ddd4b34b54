#include "tools/hl7/reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tools/hl7/message.h"

namespace zelko::hl7 {
namespace {

// Reads every message of a byte stream through a pipe-less temporary file.
std::vector<RawMessage> read_all(const std::string& bytes) {
  char path[] = "/tmp/zelko_hl7_reader_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  lseek(fd, 0, SEEK_SET);
  unlink(path);
  MessageReader reader(fd);
  std::vector<RawMessage> out;
  RawMessage m;
  while (reader.next(m)) out.push_back(m);
  EXPECT_EQ(reader.read_error(), "");
  close(fd);
  return out;
}

const std::string kA = "MSH|^~\\&|A|||||ORU^R01|1";
const std::string kB = "MSH|^~\\&|B|||||ORU^R01|2";

TEST(Hl7Reader, SplitsMessagesWhateverTheSegmentEnds) {
  for (const std::string end : {"\r", "\n", "\r\n"}) {
    const auto ms = read_all(kA + end + "PID|1" + end + end + "OBX|1" + end + kB + end + "PID|2");
    ASSERT_EQ(ms.size(), 2u) << "end " << static_cast<int>(end[0]);
    EXPECT_EQ(ms[0].text, kA + "\rPID|1\rOBX|1\r");
    EXPECT_EQ(ms[0].number, 1u);
    EXPECT_EQ(ms[0].line, 1u);
    EXPECT_EQ(ms[1].text, kB + "\rPID|2\r");
    EXPECT_EQ(ms[1].number, 2u);
    EXPECT_EQ(ms[1].line, 5u);
    EXPECT_EQ(ms[1].error, "");
  }
}

TEST(Hl7Reader, ReadsMllpFramesAndMixedStreams) {
  const std::string framed = "\x0b" + kA + "\rPID|1\r\x1c\r" + "\x0b" + kB + "\rPID|2\r\x1c\r";
  auto ms = read_all(framed);
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_EQ(ms[0].text, kA + "\rPID|1\r");
  EXPECT_EQ(ms[1].text, kB + "\rPID|2\r");

  // A plain message followed by a framed one, and an end block without its carriage return.
  ms = read_all(kA + "\nPID|1\n\x0b" + kB + "\rPID|2\x1c");
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_EQ(ms[0].text, kA + "\rPID|1\r");
  EXPECT_EQ(ms[1].text, kB + "\rPID|2\r");

  // Empty frames are keep-alives.
  ms = read_all("\x0b\x1c\r\x0b" + kA + "\r\x1c\r");
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].number, 1u);
}

TEST(Hl7Reader, TruncatedFramesAreReportedAndTheNextFrameStillRead) {
  auto ms = read_all("\x0b" + kA + "\rPID|1\r" + "\x0b" + kB + "\r\x1c\r" + "\x0b" + kA + "\rOB");
  ASSERT_EQ(ms.size(), 3u);
  EXPECT_EQ(ms[0].error,
            "the MLLP frame has no end block (0x1C) before the next frame: the message is "
            "truncated");
  EXPECT_EQ(ms[0].text, kA + "\rPID|1\r");  // kept with the refusal
  EXPECT_EQ(ms[1].error, "");
  EXPECT_EQ(ms[1].text, kB + "\r");
  EXPECT_EQ(ms[2].error, "the MLLP frame has no end block (0x1C): the message is truncated");
  EXPECT_EQ(ms[2].number, 3u);
}

TEST(Hl7Reader, SkipsByteOrderMarksAndBatchSegments) {
  auto ms = read_all("\xEF\xBB\xBF" + kA + "\nPID|1\n\xEF\xBB\xBF" + kB + "\n");
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_EQ(ms[0].text, kA + "\rPID|1\r");
  EXPECT_EQ(ms[1].text, kB + "\r");

  ms = read_all("FHS|^~\\&\rBHS|^~\\&\r" + kA + "\rPID|1\rBTS|1\rFTS|1\r");
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].text, kA + "\rPID|1\r");
}

TEST(Hl7Reader, TextBeforeAnyMshIsOneRefusedMessage) {
  auto ms = read_all("hello\nworld\n" + kA + "\n");
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_EQ(ms[0].error, "no MSH segment: \"hello\" does not start a message");
  EXPECT_EQ(ms[0].text, "hello\rworld\r");
  EXPECT_EQ(ms[0].line, 1u);
  EXPECT_EQ(ms[1].error, "");
  EXPECT_EQ(ms[1].number, 2u);
  EXPECT_EQ(ms[1].line, 3u);

  std::string garbage;
  for (int i = 0; i < 5000; ++i) garbage.push_back(static_cast<char>((i * 37) % 256));
  ms = read_all(garbage);
  ASSERT_GE(ms.size(), 1u);
  // Whatever the reader lets through, the parser refuses.
  for (const auto& m : ms) {
    if (m.error.empty()) {
      auto parsed = parse_message(m.text);
      EXPECT_TRUE(!parsed || damaged_header(*parsed)) << m.number;
    }
  }
  EXPECT_NE(ms[0].error.find("no MSH segment"), std::string::npos) << ms[0].error;
}

TEST(Hl7Reader, MessagesAcrossReadBoundaries) {
  // Segments long enough to straddle the reader's 64 KiB chunks, with CR LF split across them.
  std::string stream;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string obx = "OBX|1|TX|X||" + std::string(static_cast<size_t>(3000 + i * 97), 'v');
    const std::string msh = "MSH|^~\\&|A|||||ORU^R01|" + std::to_string(i);
    stream += msh + "\r\n" + obx + "\r\n";
    expected.push_back(msh + "\r" + obx + "\r");
  }
  const auto ms = read_all(stream);
  ASSERT_EQ(ms.size(), expected.size());
  for (size_t i = 0; i < ms.size(); ++i) {
    EXPECT_EQ(ms[i].text, expected[i]) << i;
    EXPECT_EQ(ms[i].line, 2 * i + 1);
  }
}

TEST(Hl7Reader, RefusesAMessageLargerThanTheLimitAndGoesOn) {
  const std::string huge = kA + "\rOBX|1|ED|X||" + std::string(kMaxMessageBytes, 'A') + "\r";
  const auto ms = read_all(huge + kB + "\r");
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_EQ(ms[0].error,
            "the message is larger than 16 MiB; it was skipped, and is too large to keep");
  EXPECT_EQ(ms[0].text, "");
  EXPECT_EQ(ms[1].text, kB + "\r");
}

// A plain message on a pipe ends when its bytes stop for a moment, not only at the next MSH.
TEST(Hl7Reader, APlainMessageOnAPipeEndsWhenItsBytesPause) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string first = kA + "\rPID|1\r";
  ASSERT_EQ(write(fds[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  MessageReader reader(fds[0], 50);
  int idle = 0;
  reader.on_idle([&] { ++idle; });
  RawMessage m;
  // The writer keeps the pipe open: the message still comes, after the pause.
  ASSERT_TRUE(reader.next(m));
  EXPECT_EQ(m.text, first);
  EXPECT_EQ(m.error, "");
  EXPECT_GE(idle, 1);  // what came before was committed before the reader waited

  // Bytes that stop inside a segment are waited for: a segment is never cut.
  const std::string second = kB + "\rPID|";
  ASSERT_EQ(write(fds[1], second.data(), second.size()), static_cast<ssize_t>(second.size()));
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string rest = "2\r";
    ASSERT_EQ(write(fds[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    close(fds[1]);
  });
  ASSERT_TRUE(reader.next(m));
  EXPECT_EQ(m.text, kB + "\rPID|2\r");
  EXPECT_FALSE(reader.next(m));
  late.join();
  close(fds[0]);
}

}  // namespace
}  // namespace zelko::hl7
