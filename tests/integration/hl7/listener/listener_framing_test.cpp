// The listener against senders that are slow, hasty, sloppy or unwelcome, driven by our own MLLP
// client: frames in pieces and several to a packet, bytes outside frames, a frame too large, a
// sender that stops in the middle, one connection too many, an address not allowed, and what
// comes of repeated, unreadable and other messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "host/core/address_range.h"
#include "tests/integration/hl7/lab_view.h"
#include "tests/integration/hl7/listener/listener_fixture.h"
#include "tests/support/paths.h"
#include "tests/support/test_installation.h"

namespace zelko::hl7_testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::Not;

// The peak memory of a process, in KiB.
long peak_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class ListenerFraming : public UtcTest {
 protected:
  // A listener with --add-procedures, after the settings change.
  std::unique_ptr<RunningListener> start(
      const std::function<void(core::Settings&)>& settings = nullptr,
      const std::string& listen = "127.0.0.1:0") {
    if (settings) lab_.edit_settings(settings);
    auto l = std::make_unique<RunningListener>(
        lab_.root(), std::vector<std::string>{"--add-procedures"}, listen);
    EXPECT_TRUE(l->ready()) << l->log();
    return l;
  }
  // Sends the message and returns its acknowledgement's MSA-1 and MSA-2.
  static std::string answer(hl7::MllpClient& client, const std::string& message) {
    EXPECT_TRUE(client.send(message));
    auto ack = client.receive();
    if (!ack) return ack.message();
    return ack_field(*ack, "MSA", 1) + " " + ack_field(*ack, "MSA", 2);
  }

  testing::TestInstallation lab_;
};

TEST_F(ListenerFraming, FramesInPiecesAndSeveralToAPacketAreEachAnswered) {
  auto listener = start();
  auto client = listener->connect();
  ASSERT_TRUE(client);
  // One byte at a time.
  const std::string framed = "\x0b" + glucose_message("P1") + "\x1c\r";
  for (char c : framed) {
    ASSERT_TRUE(client->send_bytes(std::string(1, c)));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  auto ack = client->receive();
  ASSERT_TRUE(ack) << ack.message() << listener->log();
  EXPECT_EQ(ack_field(*ack, "MSA", 2), "P1");
  // Three in one packet, with line feeds between them as some senders put them: answered in
  // order.
  ASSERT_TRUE(client->send_bytes("\x0b" + glucose_message("P2") + "\x1c\r\n\x0b" +
                                 glucose_message("P3") + "\x1c\r\x0b" + glucose_message("P4") +
                                 "\x1c\r"));
  for (const char* id : {"P2", "P3", "P4"}) {
    ack = client->receive();
    ASSERT_TRUE(ack) << ack.message();
    EXPECT_EQ(ack_field(*ack, "MSA", 1) + " " + ack_field(*ack, "MSA", 2), std::string("AA ") + id);
  }
  const testing::ProgramRun run = listener->stop();
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("outside a frame")));
  EXPECT_EQ(LabView().count("hl7_messages"), 4);
}

TEST_F(ListenerFraming, BytesOutsideAFrameAreSkippedAndLogged) {
  auto listener = start();
  auto client = listener->connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send_bytes("hello\r\n"));
  EXPECT_EQ(answer(*client, glucose_message("S1")), "AA S1");
  EXPECT_TRUE(listener->log_shows("5 bytes outside a frame skipped (\"hello\")"))
      << listener->log();
  // A message without framing is no frame either: skipped, not stored, said when the
  // connection closes.
  ASSERT_TRUE(client->send_bytes(glucose_message("S2")));
  EXPECT_EQ(answer(*client, glucose_message("S3")), "AA S3");
  client.reset();
  EXPECT_TRUE(listener->log_shows("bytes outside frames skipped")) << listener->log();
  EXPECT_EQ(listener->stop().exit_status, 0);
  LabView view;
  EXPECT_EQ(view.count("hl7_messages"), 2);
}

TEST_F(ListenerFraming, AFrameTooLargeIsRejectedAndClosedWithoutBeingHeld) {
  auto listener = start();
  auto client = listener->connect();
  ASSERT_TRUE(client);
  EXPECT_EQ(answer(*client, glucose_message("B0")), "AA B0");
  const long before = peak_kb(listener->pid());
  // 128 MiB in one frame, its header first.
  ASSERT_TRUE(client->send_bytes("\x0b" + glucose_message("BIG") + "NTE|1||"));
  const std::string piece(1 << 20, 'x');
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(client->send_bytes(piece)) << i;
  ASSERT_TRUE(client->send_bytes("\r\x1c\r"));
  auto ack = client->receive();
  ASSERT_TRUE(ack) << ack.message() << listener->log();
  EXPECT_EQ(ack_field(*ack, "MSA", 1), "AR");
  EXPECT_EQ(ack_field(*ack, "MSA", 2), "BIG");
  EXPECT_THAT(ack_segment(*ack, "ERR"), HasSubstr("larger than 16 MiB"));
  EXPECT_TRUE(client->closed_within(seconds(30)));
  EXPECT_TRUE(listener->log_shows("closed after a message larger than the limit"))
      << listener->log();
  // What it held of the frame is far less than the frame: the 16 MiB it may keep of a frame,
  // and what growing a buffer to that size leaves (more under the sanitizers).
  EXPECT_LT(peak_kb(listener->pid()) - before, 64 * 1024);
  // And the next connection is served as ever.
  auto next = listener->connect();
  ASSERT_TRUE(next);
  EXPECT_EQ(answer(*next, glucose_message("B1")), "AA B1");
  EXPECT_EQ(listener->stop().exit_status, 0);
  LabView view;
  EXPECT_EQ(view.count("hl7_messages"), 2);
}

TEST_F(ListenerFraming, ASenderThatStopsInTheMiddleIsClosedWhenIdle) {
  auto listener = start([](core::Settings& s) { s.listener.idle_seconds = 1; });
  auto client = listener->connect();
  ASSERT_TRUE(client);
  const std::string framed = "\x0b" + glucose_message("H1") + "\x1c\r";
  ASSERT_TRUE(client->send_bytes(framed.substr(0, framed.size() / 2)));
  EXPECT_TRUE(client->closed_within(seconds(30)));
  EXPECT_TRUE(listener->log_shows(
      "closed after 1 s without a byte (listener.idle_seconds) in the middle of a frame, which "
      "is dropped unanswered, after 0 messages"))
      << listener->log();
  EXPECT_EQ(listener->stop().exit_status, 0);
  EXPECT_EQ(LabView().count("hl7_messages"), 0);
}

TEST_F(ListenerFraming, OneConnectionTooManyIsRefusedPolitely) {
  auto listener = start([](core::Settings& s) { s.listener.max_connections = 2; });
  auto first = listener->connect();
  auto second = listener->connect();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(answer(*first, glucose_message("C1")), "AA C1");
  EXPECT_EQ(answer(*second, glucose_message("C2")), "AA C2");
  auto third = listener->connect();
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->closed_within(seconds(30)));
  EXPECT_TRUE(listener->log_shows(
      "connection refused: 2 connections are open already (listener.max_connections)"))
      << listener->log();
  // The two go on; once one closes, another may come.
  EXPECT_EQ(answer(*first, glucose_message("C3")), "AA C3");
  second.reset();
  ASSERT_TRUE(listener->log_shows("closed by the sender, after 1 message"));
  auto fourth = listener->connect();
  ASSERT_TRUE(fourth);
  EXPECT_EQ(answer(*fourth, glucose_message("C4")), "AA C4");
  EXPECT_EQ(listener->stop().exit_status, 0);
}

TEST_F(ListenerFraming, AnAddressNotAllowedIsClosedAtOnceAndLogged) {
  auto listener = start(
      [](core::Settings& s) { s.listener.allow = {*core::AddressRange::parse("10.0.0.0/8")}; });
  auto client = listener->connect();
  ASSERT_TRUE(client);
  (void)client->send(glucose_message("N1"));
  EXPECT_TRUE(client->closed_within(seconds(30)));
  EXPECT_TRUE(listener->log_shows("MLLP from 127.0.0.1:")) << listener->log();
  EXPECT_TRUE(listener->log_shows("connection refused: the address is not in listener.allow"));
  EXPECT_EQ(listener->stop().exit_status, 0);
  EXPECT_EQ(LabView().count("hl7_messages"), 0);
}

TEST_F(ListenerFraming, ListensOnIpv6AndChecksItsSendersToo) {
  auto listener = start(nullptr, "[::1]:0");
  ASSERT_THAT(listener->address(), HasSubstr("[::1]:"));
  auto client = listener->connect();
  ASSERT_TRUE(client);
  EXPECT_EQ(answer(*client, glucose_message("V1")), "AA V1");
  EXPECT_TRUE(listener->log_shows("MLLP from [::1]:"));
  EXPECT_EQ(listener->stop().exit_status, 0);

  // Loopback by IPv4 only: ::1 is not let in.
  auto v4_only = start(
      [](core::Settings& s) { s.listener.allow = {*core::AddressRange::parse("127.0.0.0/8")}; },
      "[::1]:0");
  auto refused = v4_only->connect();
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->closed_within(seconds(30)));
  EXPECT_TRUE(v4_only->log_shows("connection refused: the address is not in listener.allow"));
  EXPECT_EQ(v4_only->stop().exit_status, 0);
}

TEST_F(ListenerFraming, RepeatsOtherMessagesAndUnreadableOnesGetTheirAnswers) {
  auto listener = start();
  auto client = listener->connect();
  ASSERT_TRUE(client);
  // The same message again: acknowledged again, stored once.
  EXPECT_EQ(answer(*client, glucose_message("R1")), "AA R1");
  EXPECT_EQ(answer(*client, glucose_message("R1")), "AA R1");
  // The same control id with other content: refused, kept.
  ASSERT_TRUE(client->send(glucose_message("R1", "9.9")));
  auto ack = client->receive();
  ASSERT_TRUE(ack) << ack.message();
  EXPECT_EQ(ack_field(*ack, "MSA", 1), "AE");
  EXPECT_EQ(ack_field(*ack, "ERR", 2), "MSH^1^10");
  EXPECT_EQ(ack_field(*ack, "ERR", 3), "205^Duplicate key identifier^HL70357");
  // Not results: acknowledged and skipped. An acknowledgement is not answered at all.
  EXPECT_EQ(answer(*client, "MSH|^~\\&|ADT|NORTH|||20240301120000||ADT^A01|A1|P|2.5\rPID|1||X\r"),
            "AA A1");
  ASSERT_TRUE(
      client->send("MSH|^~\\&|ENGINE||||20240301120000||ACK^R01^ACK|K1|P|2.5\rMSA|AA|Z1\r"));
  // No MSH, and a header without its control id: rejected, and kept all the same.
  ASSERT_TRUE(client->send("PID|1||X\rOBX|1|NM|GLU||5\r"));
  ack = client->receive();
  ASSERT_TRUE(ack) << ack.message();
  EXPECT_EQ(ack_field(*ack, "MSA", 1), "AR");
  EXPECT_EQ(ack_field(*ack, "MSA", 2), "");
  EXPECT_EQ(ack_field(*ack, "ERR", 3), "100^Segment sequence error^HL70357");
  EXPECT_EQ(answer(*client, "MSH|^~\\&|LAB||||20240301120000||ORU^R01||P|2.5\rPID|1||X\r"), "AR ");
  // A frame cut off by the next is dropped, the next answered.
  ASSERT_TRUE(client->send_bytes("\x0b" + glucose_message("R2").substr(0, 40)));
  EXPECT_EQ(answer(*client, glucose_message("R3")), "AA R3");
  EXPECT_TRUE(listener->log_shows("by the start of another is dropped unanswered"));

  const testing::ProgramRun run = listener->stop();
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("8 messages: 2 stored, 1 stored already, 2 not results, "
                                 "3 refused; answered 4 AA, 1 AE, 2 AR"));
  LabView view;
  EXPECT_EQ(view.count("hl7_messages"), 2);
  EXPECT_EQ(view.count("hl7_problems"), 3);
}

TEST_F(ListenerFraming, AnswersTheEnhancedModeAsAsked) {
  auto listener = start();
  auto client = listener->connect();
  ASSERT_TRUE(client);
  std::string message = glucose_message("E1");
  // MSH-15 AL, MSH-16 AL: a commit acknowledgement, then an application acknowledgement.
  message.insert(message.find("|P|2.5") + 6, "|||AL|AL");
  ASSERT_TRUE(client->send(message));
  auto commit = client->receive();
  auto application = client->receive();
  ASSERT_TRUE(commit && application);
  EXPECT_EQ(ack_field(*commit, "MSA", 1) + " " + ack_field(*commit, "MSA", 2), "CA E1");
  EXPECT_EQ(ack_field(*application, "MSA", 1) + " " + ack_field(*application, "MSA", 2), "AA E1");
  EXPECT_NE(ack_field(*commit, "MSH", 10), ack_field(*application, "MSH", 10));
  EXPECT_EQ(listener->stop().exit_status, 0);
}

}  // namespace
}  // namespace zelko::hl7_testing
