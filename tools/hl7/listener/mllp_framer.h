// Cuts MLLP frames (0x0B, the message, 0x1C 0x0D) out of a connection's bytes as they arrive,
// in pieces of any size, several frames to a piece or one frame over many. It holds at most one
// frame's content, of at most kMaxMessageBytes: a longer frame is reported as soon as it passes
// the limit, and the rest of it is read past without being kept. Bytes outside a frame are
// skipped and reported, bar the carriage returns and line feeds senders put between frames; an
// empty frame is a keep-alive. Pure; used by the listener's connections.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/hl7/reader.h"

namespace zelko::hl7 {

struct FrameEvent {
  enum class Kind {
    kFrame,      // text: a frame's content
    kTooLarge,   // the frame passed the limit; text: its first line, for answering it
    kLargeEnd,   // the end of a frame too large; bytes: how long it was
    kSkipped,    // bytes outside a frame; text: the first of them, bytes: how many
    kAbandoned,  // a frame cut off by the start of another; bytes: how much of it had come
  };
  Kind kind = Kind::kFrame;
  std::string text;
  size_t bytes = 0;
};

class MllpFramer {
 public:
  explicit MllpFramer(size_t max_frame = kMaxMessageBytes) : max_frame_(max_frame) {}

  // The next bytes of the connection; they are looked at by next(), and only what it has not
  // consumed yet is kept.
  void feed(std::string_view bytes);
  // The next event the bytes so far make; false when they make none yet (all consumed, or a
  // frame still coming).
  bool next(FrameEvent& out);

  // Whether a frame has begun and not ended (a sender that stops now stops in the middle).
  bool in_frame() const { return state_ != State::kOutside; }
  // Bytes fed and not consumed yet: the rest of a piece after the frame just reported.
  size_t unconsumed() const { return input_.size() - pos_; }

 private:
  enum class State { kOutside, kFrame, kTooLarge };
  // A run of skipped bytes as an event; false when there is none.
  bool skipped(FrameEvent& out);

  size_t max_frame_;
  std::string input_;
  size_t pos_ = 0;
  State state_ = State::kOutside;
  std::string frame_;
  size_t frame_bytes_ = 0;  // of a frame too large, all it has had
  std::string skipped_;     // the first skipped bytes of the current run
  size_t skipped_bytes_ = 0;
};

}  // namespace zelko::hl7
