// Cuts a stream of HL7 v2 messages into single messages without ever holding more than one:
// plain files with one or more messages (segments ending in carriage return, line feed or
// both) and MLLP framing (0x0B message 0x1C 0x0D), also mixed. A plain message on a pipe or a
// terminal ends at the next MSH, at the end of the input, or when its bytes have stopped
// arriving for a moment after a segment's end, so that the last message of a live plain feed
// is not held back. Used by the HL7 importer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelko::hl7 {

// The largest message kept; a longer one is refused and skipped, so memory stays bounded.
inline constexpr size_t kMaxMessageBytes = 16u << 20;
// How long a plain message's bytes may pause after a segment before the message counts as
// complete.
inline constexpr int kPlainPauseMs = 1000;

// The first 20 bytes of a text, those that are not printable ASCII as \xHH: how an error message
// shows bytes that are no message.
std::string printable_start(std::string_view bytes);

// Why a message longer than kMaxMessageBytes is refused.
std::string message_too_large();

struct RawMessage {
  size_t number = 0;  // 1 for the first message of the stream
  size_t line = 0;    // line of the stream the message starts on
  // Segments, each ended by a carriage return. With an error, what the stream held there (empty
  // for a message too large to keep), so that it can be kept for review.
  std::string text;
  // Why the stream held no usable message here (truncated frame, text before any MSH, a
  // message too large); the importer counts it as refused.
  std::string error;
};

// One message's bytes (a frame's content, say) as the reader gives a message: every segment
// ended by one carriage return, whatever ended its line (CR, LF, CR LF), empty lines and byte
// order marks at the start of a line dropped. So that the same message reads the same, and has
// the same digest, however it came.
std::string as_segments(std::string_view bytes);

class MessageReader {
 public:
  // Reads from an open file descriptor, which stays the caller's. pause_ms: how long a plain
  // message's bytes may pause before it counts as complete.
  explicit MessageReader(int fd, int pause_ms = kPlainPauseMs);
  MessageReader(const MessageReader&) = delete;
  MessageReader& operator=(const MessageReader&) = delete;

  // The next message; false at the end of the stream. A read error ends the stream and is
  // kept in read_error().
  bool next(RawMessage& out);
  // Called before a read that would wait for more input (a pipe or socket with nothing ready).
  void on_idle(std::function<void()> idle) { idle_ = std::move(idle); }
  const std::string& read_error() const { return read_error_; }
  size_t bytes_read() const { return bytes_read_; }

 private:
  enum class Token { kLine, kFrameStart, kFrameEnd, kEnd, kPause };
  // pause_ends: a pause of the input between lines ends the message being built.
  Token next_token(bool pause_ends);
  bool fill();
  // Whether the input has bytes ready, waiting at most ms for them; false for a pause.
  bool wait_for_input(int ms);
  int peek();
  void push_back(Token token);

  int fd_;
  int pause_ms_;
  std::function<void()> idle_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
  std::string read_error_;
  size_t bytes_read_ = 0;

  // The current line (a token's text) and whether it outgrew kMaxMessageBytes.
  std::string line_;
  bool line_overflow_ = false;
  size_t line_number_ = 1;  // line the next byte is on
  size_t token_line_ = 1;   // line the last token started on
  bool pending_ = false;
  Token pending_token_ = Token::kEnd;

  size_t messages_ = 0;
};

}  // namespace zelko::hl7
