#include "tools/hl7/listener/connection_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <vector>

#include "tools/hl7/listener/acknowledgement.h"
#include "tools/hl7/listener/commit_queue.h"
#include "tools/hl7/listener/connection_stream.h"
#include "tools/hl7/listener/mllp_framer.h"
#include "tools/hl7/listener/tls_server.h"
#include "tools/hl7/reader.h"

namespace zelko::hl7 {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr size_t kReadChunk = 64 * 1024;
// When the listener stops, a connection's last acknowledgement may take this long to go, and
// what its sender still sends is read and dropped for this long: all are closed within the
// two seconds a service manager waits.
constexpr milliseconds kStopWrite{500};
constexpr milliseconds kStopDrain{300};
constexpr milliseconds kDrain{1000};
// A TLS sender shakes hands in milliseconds; one that does not is not left a connection for as
// long as a sender that has gone quiet between messages.
constexpr milliseconds kHandshake{30000};

// What a message is answered with. A message refused and kept is in safe hands (committed: CA)
// but in error (AE); one that could not be kept must be sent again (CE, AR); one that is not a
// message at all is rejected (CR, AR).
Answer answer_to(const MessageOutcome& out, bool unreadable) {
  if (out.outcome != Outcome::kRefused) return {};
  if (out.problem_id == 0) return {AckCode::kRejected, AckCode::kError, out.refusal};
  if (unreadable) return {AckCode::kRejected, AckCode::kRejected, out.refusal};
  return {AckCode::kError, AckCode::kAccepted, out.refusal};
}

std::string plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

class Session {
 public:
  Session(int fd, const std::string& peer, ConnectionShared& shared)
      : shared_(shared),
        stream_(fd, shared.stop_fd),
        name_("MLLP from " + peer),
        idle_(seconds(shared.settings.idle_seconds)) {}

  void run();

 private:
  void say(const std::string& what) { shared_.log(name_ + ": " + what); }
  // Says why the connection ended. It stops counting as open first: a sender that reconnects
  // once it sees its close in the log (or the counters say so) finds its place free.
  void end(const std::string& why);
  void handle(FrameEvent& event);
  // Stores a prepared message, answers it and tells of it. header_text: what the
  // acknowledgement is built from (the message, or the first line of one too large).
  void answer(PreparedMessage& m, const std::string* header_text);
  // Reads and drops the rest of a frame too large, for as long as the sender would be let
  // idle, then ends the connection.
  void drop_rest_of_large_frame();

  ConnectionShared& shared_;
  ConnectionStream stream_;
  std::string name_;
  milliseconds idle_;
  MllpFramer framer_;
  uint64_t messages_ = 0;
  uint64_t skipped_ = 0;
  bool large_ = false;
  std::optional<std::string> closed_;  // why the connection ends, once it must
};

void Session::run() {
  if (shared_.tls) {
    if (Status s = stream_.start_tls(*shared_.tls, std::min(idle_, kHandshake)); !s) {
      ++shared_.counters.tls_failed;
      end("connection refused: " + s.message());
      return;
    }
    say(stream_.peer_subject().empty()
            ? "connection opened (TLS)"
            : "connection opened (TLS, certificate " + stream_.peer_subject() + ")");
  } else {
    say("connection opened");
  }
  std::vector<char> buffer(kReadChunk);
  while (!closed_) {
    FrameEvent event;
    while (!closed_ && framer_.next(event)) {
      handle(event);
      // The message in hand is answered; those after it are left to be sent again.
      if (!closed_ && shared_.stopping.load()) closed_ = "closed: the listener is stopping";
    }
    if (closed_) break;
    // Checked between reads too: a sender that never pauses, or sends only keep-alives, gives
    // the read no moment to see the stop.
    if (shared_.stopping.load()) {
      closed_ = "closed: the listener is stopping";
      break;
    }
    const ConnectionStream::Read read = stream_.read(buffer.data(), buffer.size(), idle_);
    const std::string mid_frame =
        framer_.in_frame() ? " in the middle of a frame, which is dropped unanswered" : "";
    switch (read.end) {
      case ConnectionStream::End::kData:
        framer_.feed(std::string_view(buffer.data(), read.bytes));
        break;
      case ConnectionStream::End::kClosed:
        closed_ = "closed by the sender" + mid_frame;
        break;
      case ConnectionStream::End::kIdle:
        closed_ = "closed after " + std::to_string(shared_.settings.idle_seconds) +
                  " s without a byte (listener.idle_seconds)" + mid_frame;
        break;
      case ConnectionStream::End::kStopped:
        closed_ = "closed: the listener is stopping";
        break;
      case ConnectionStream::End::kFailed:
        closed_ = "closed: it cannot be read: " + read.error;
        break;
    }
  }
  if (large_) drop_rest_of_large_frame();
  stream_.finish(shared_.stopping.load() ? kStopDrain : kDrain);
  std::string line = *closed_ + ", after " + plural(messages_, "message", "messages");
  if (skipped_ > 0) line += "; " + plural(skipped_, "byte", "bytes") + " outside frames skipped";
  end(line);
}

void Session::end(const std::string& why) {
  --shared_.counters.open;
  say(why);
}

void Session::handle(FrameEvent& event) {
  switch (event.kind) {
    case FrameEvent::Kind::kFrame: {
      std::string text = as_segments(event.text);
      event.text.clear();
      if (text.empty()) return;  // a keep-alive of blank lines
      ++messages_;
      RawMessage raw;
      raw.number = messages_;
      raw.text = std::move(text);
      PreparedMessage m = shared_.importer.prepare(std::move(raw), {name_, messages_, 0, 0});
      answer(m, nullptr);
      return;
    }
    case FrameEvent::Kind::kTooLarge: {
      ++messages_;
      ++shared_.counters.too_large;
      RawMessage raw;
      raw.number = messages_;
      raw.error = message_too_large();
      PreparedMessage m = shared_.importer.prepare(std::move(raw), {name_, messages_, 0, 0});
      const std::string header = as_segments(event.text);
      answer(m, &header);
      large_ = true;
      if (!closed_) closed_ = "closed after a message larger than the limit";
      return;
    }
    case FrameEvent::Kind::kLargeEnd:
      return;
    case FrameEvent::Kind::kSkipped:
      shared_.counters.skipped_bytes += event.bytes;
      // The first run is shown; the rest are counted, and said when the connection closes.
      if (skipped_ == 0) {
        say(plural(event.bytes, "byte", "bytes") + " outside a frame skipped (\"" +
            printable_start(event.text) +
            "\"); MLLP frames start with 0x0B and end with 0x1C 0x0D");
      }
      skipped_ += event.bytes;
      return;
    case FrameEvent::Kind::kAbandoned:
      say("a frame cut off after " + plural(event.bytes, "byte", "bytes") +
          " by the start of another is dropped unanswered");
      return;
  }
}

void Session::answer(PreparedMessage& m, const std::string* header_text) {
  const bool unreadable = m.unreadable;
  const MessageSource source = m.source;
  ++shared_.counters.messages;
  const MessageOutcome out = shared_.queue.store(m);
  switch (out.outcome) {
    case Outcome::kImported:
      ++shared_.counters.stored;
      break;
    case Outcome::kAlreadyImported:
      ++shared_.counters.already_stored;
      break;
    case Outcome::kNotResults:
      ++shared_.counters.not_results;
      break;
    case Outcome::kRefused:
      ++shared_.counters.refused;
      break;
  }
  shared_.message(source, out);

  const Answer answer = answer_to(out, unreadable);
  const AckSender sender{hl7_time(std::time(nullptr)), shared_.next_ack_id};
  const std::vector<std::string> acks =
      acknowledgements(header_text ? *header_text : m.text, answer, sender);
  // Counted before the bytes go: a sender that has its answer may ask for the counters at once.
  std::atomic<uint64_t>* answered = nullptr;
  if (!acks.empty()) {
    switch (answer.application) {
      case AckCode::kAccepted:
        answered = &shared_.counters.answered_aa;
        break;
      case AckCode::kError:
        answered = &shared_.counters.answered_ae;
        break;
      case AckCode::kRejected:
        answered = &shared_.counters.answered_ar;
        break;
    }
    ++*answered;
  }
  for (const std::string& ack : acks) {
    if (Status s = stream_.write("\x0B" + ack + "\x1C\r", idle_, kStopWrite); !s) {
      --*answered;
      // A sender that reads nothing while the listener stops is closed for the stop, whichever
      // of the two ends the write first; the message is stored, and sent again it is answered.
      closed_ = shared_.stopping.load()
                    ? std::string("closed: the listener is stopping")
                    : "closed: the acknowledgement of message " + std::to_string(source.number) +
                          " could not be sent: " + s.message();
      return;
    }
  }
}

void Session::drop_rest_of_large_frame() {
  std::vector<char> buffer(kReadChunk);
  const auto deadline = Clock::now() + idle_;
  FrameEvent event;
  for (;;) {
    while (framer_.in_frame() && framer_.next(event)) {
    }
    if (!framer_.in_frame() || Clock::now() >= deadline) return;
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    const ConnectionStream::Read read = stream_.read(buffer.data(), buffer.size(), left);
    if (read.end != ConnectionStream::End::kData) return;
    framer_.feed(std::string_view(buffer.data(), read.bytes));
  }
}

}  // namespace

void serve_connection(int fd, const std::string& peer, ConnectionShared& shared) {
  Session(fd, peer, shared).run();
}

}  // namespace zelko::hl7
