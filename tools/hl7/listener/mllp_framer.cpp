/*
 * Turns a byte stream into events with a small state machine whose state, position and partial
 * frame survive between calls, so a piece may end anywhere. The caller feeds one piece, then calls
 * next() until it returns false; each true return carries one event and leaves pos_ where the next
 * call goes on. The 0x1C alone ends a frame, and the 0x0D after it passes as a line end between
 * frames.
 */
#include "tools/hl7/listener/mllp_framer.h"

#include <algorithm>

namespace zelko::hl7 {
namespace {

constexpr char kStartBlock = 0x0B;
constexpr char kEndBlock = 0x1C;
// How much of a frame too large is kept to answer it: its header, which comes first.
constexpr size_t kHeaderBytes = 64 * 1024;
// How many skipped bytes a report shows.
constexpr size_t kShownBytes = 20;

}  // namespace

void MllpFramer::feed(std::string_view bytes) {
  if (pos_ == input_.size()) {
    input_.assign(bytes);
  } else {
    input_.erase(0, pos_);
    input_.append(bytes);
  }
  pos_ = 0;
}

bool MllpFramer::skipped(FrameEvent& out) {
  if (skipped_bytes_ == 0) return false;
  out = FrameEvent{FrameEvent::Kind::kSkipped, std::move(skipped_), skipped_bytes_};
  skipped_.clear();
  skipped_bytes_ = 0;
  return true;
}

bool MllpFramer::next(FrameEvent& out) {
  const size_t end = input_.size();
  while (pos_ < end) {
    switch (state_) {
      case State::kOutside: {
        const char c = input_[pos_];
        if (c == kStartBlock) {
          // Reports the run first and leaves the start block unconsumed; the next call meets it
          // again with no run pending and opens the frame.
          if (skipped(out)) return true;
          ++pos_;
          state_ = State::kFrame;
          frame_.clear();
        } else if (c == '\r' || c == '\n') {
          ++pos_;
        } else {
          if (skipped_.size() < kShownBytes) skipped_.push_back(c);
          ++skipped_bytes_;
          ++pos_;
        }
        break;
      }
      case State::kFrame: {
        size_t stop = input_.find_first_of(std::string_view("\x0B\x1C", 2), pos_);
        if (stop == std::string::npos) stop = end;
        const size_t n = stop - pos_;
        // Checked before appending: with a limit of 100, 90 bytes held and 20 more, the frame is
        // too large and frame_bytes_ starts at 110; exactly 100 still passes.
        if (frame_.size() + n > max_frame_) {
          frame_bytes_ = frame_.size() + n;
          frame_.append(input_, pos_, std::min(n, kHeaderBytes));
          out =
              FrameEvent{FrameEvent::Kind::kTooLarge,
                         frame_.substr(0, std::min(frame_.find_first_of("\r\n"), kHeaderBytes)), 0};
          std::string().swap(frame_);  // its memory goes now, not when the frame ends
          state_ = State::kTooLarge;
          pos_ = stop;
          return true;
        }
        frame_.append(input_, pos_, n);
        pos_ = stop;
        if (stop == end) break;
        ++pos_;
        // The start block just consumed already opens the new frame, so the state stays kFrame.
        if (input_[stop] == kStartBlock) {
          // The sender gave up on that frame and began another.
          out = FrameEvent{FrameEvent::Kind::kAbandoned, {}, frame_.size()};
          frame_.clear();
          return true;
        }
        state_ = State::kOutside;
        if (frame_.empty()) break;  // a keep-alive
        out = FrameEvent{FrameEvent::Kind::kFrame, std::move(frame_), 0};
        frame_.clear();
        return true;
      }
      case State::kTooLarge: {
        size_t stop = input_.find_first_of(std::string_view("\x0B\x1C", 2), pos_);
        if (stop == std::string::npos) stop = end;
        frame_bytes_ += stop - pos_;
        pos_ = stop;
        if (stop == end) break;
        if (input_[stop] == kEndBlock) ++pos_;  // a start block begins the next frame
        state_ = State::kOutside;
        out = FrameEvent{FrameEvent::Kind::kLargeEnd, {}, frame_bytes_};
        return true;
      }
    }
  }
  input_.clear();
  pos_ = 0;
  // A run still open when the piece is used up is reported now, so one that spans two pieces makes
  // two events.
  return state_ == State::kOutside && skipped(out);
}

}  // namespace zelko::hl7
