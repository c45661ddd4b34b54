/*
 * Splits a byte stream into messages in three layers: fill() reads chunks into a buffer,
 * next_token() turns the bytes into lines, frame marks, pauses and the end, and next() assembles
 * these into one message per call. The layers share the buffer position and the current line, so a
 * token's text has to be used before the next token is read. A token that belongs to the following
 * message is pushed back and opens the next call. Text that is no message comes out as a message
 * with an error, and reading goes on behind it.
 */
#include "tools/hl7/reader.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zelko::hl7 {
namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr char kStartBlock = 0x0B;
constexpr char kEndBlock = 0x1C;

// The character after the three-letter id must not be a letter or digit: "MSH|" and a bare "MSH"
// match, "MSHX" does not.
bool starts_with(const std::string& line, const char* id) {
  return line.size() >= 3 && line.compare(0, 3, id) == 0 &&
         (line.size() == 3 || !std::isalnum(static_cast<unsigned char>(line[3])));
}

// Batch envelope segments carry no results; they only group messages.
bool is_batch_segment(const std::string& line) {
  return starts_with(line, "FHS") || starts_with(line, "BHS") || starts_with(line, "BTS") ||
         starts_with(line, "FTS");
}

}  // namespace

std::string printable_start(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < 20; ++i) {
    const auto u = static_cast<unsigned char>(bytes[i]);
    if (u >= 0x20 && u < 0x7F) {
      out.push_back(bytes[i]);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    }
  }
  if (bytes.size() > 20) out += "...";
  return out;
}

std::string message_too_large() {
  return "the message is larger than " + std::to_string(kMaxMessageBytes >> 20) +
         " MiB; it was skipped, and is too large to keep";
}

// Splits at each CR and each LF; the empty line this finds inside a CR LF pair is dropped, so
// "A\r\nB" becomes "A\rB\r".
std::string as_segments(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 1);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    if (!line.empty()) {
      out += line;
      out.push_back('\r');
    }
    start = end + 1;
  }
  return out;
}

MessageReader::MessageReader(int fd, int pause_ms)
    : fd_(fd), pause_ms_(pause_ms), buffer_(kChunk) {}

// An interrupted poll starts over with the full ms. A hang-up also counts as ready, so that the
// read that follows finds the end of the input.
bool MessageReader::wait_for_input(int ms) {
  pollfd ready{fd_, POLLIN, 0};
  for (;;) {
    const int n = poll(&ready, 1, ms);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return true;  // let the read tell what is wrong
  }
}

// Overwrites the whole buffer, so it may be called only once all of it is consumed (pos_ == len_).
// After the end or a read error, eof_ keeps further calls from reading again.
bool MessageReader::fill() {
  if (eof_) return false;
  if (idle_ && !wait_for_input(0)) idle_();
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      pos_ = 0;
      len_ = static_cast<size_t>(n);
      bytes_read_ += len_;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_error_ = std::strerror(errno);
    eof_ = true;
    return false;
  }
}

// The cast to unsigned keeps a 0xFF byte (255) apart from the -1 that means the end.
int MessageReader::peek() {
  if (pos_ == len_ && !fill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_]);
}

// There is room for one token. Its text and line number stay in line_ and token_line_, which
// next_token() leaves untouched when it hands the token out again.
void MessageReader::push_back(Token token) {
  pending_ = true;
  pending_token_ = token;
}

MessageReader::Token MessageReader::next_token(bool pause_ends) {
  if (pending_) {
    pending_ = false;
    return pending_token_;
  }
  // Line ends: a carriage return, a line feed, or both, each counted once.
  auto paused = [&] {
    // Nothing buffered after a complete line: what is there is committed first, and then the
    // sender has a moment to go on before the message counts as complete.
    if (!pause_ends || pos_ != len_ || eof_) return false;
    // The idle callback may run here and again in fill() with no bytes in between, so it has to
    // bear repeated calls.
    if (idle_ && !wait_for_input(0)) idle_();
    return !wait_for_input(pause_ms_);
  };
  for (;;) {
    const int c = peek();
    if (c == '\r') {
      ++pos_;
      ++line_number_;
      // The pause is tested before looking for a line feed, because peek() would block on a live
      // feed whose last segment ended in a carriage return.
      if (paused()) return Token::kPause;
      if (peek() == '\n') ++pos_;
    } else if (c == '\n') {
      ++pos_;
      ++line_number_;
    } else {
      break;
    }
    if (paused()) return Token::kPause;
  }
  // Taken after the line ends are skipped, so it is the line the token itself starts on.
  token_line_ = line_number_;
  const int c = peek();
  if (c < 0) return Token::kEnd;
  if (c == kStartBlock) {
    ++pos_;
    return Token::kFrameStart;
  }
  // The carriage return that follows an end block is not consumed here; the next call skips it as
  // a line end.
  if (c == kEndBlock) {
    ++pos_;
    return Token::kFrameEnd;
  }
  line_.clear();
  line_overflow_ = false;
  for (;;) {
    if (pos_ == len_ && !fill()) break;
    const char* begin = buffer_.data() + pos_;
    const char* end = buffer_.data() + len_;
    const char* p = begin;
    while (p < end && *p != '\r' && *p != '\n' && *p != kStartBlock && *p != kEndBlock) ++p;
    const size_t n = static_cast<size_t>(p - begin);
    // A piece that does not fit is dropped but still consumed, so an endless line cannot grow
    // memory. The flag then makes append() refuse the whole line.
    if (line_.size() + n > kMaxMessageBytes) {
      line_overflow_ = true;
    } else {
      line_.append(begin, n);
    }
    pos_ += n;
    // Stopped at a delimiter, which stays in the buffer for the next call; otherwise the line goes
    // on in the next chunk.
    if (p < end) break;
  }
  // A byte order mark may open a file, or each file of a concatenated feed.
  if (line_.compare(0, 3, "\xEF\xBB\xBF") == 0) line_.erase(0, 3);
  return Token::kLine;
}

bool MessageReader::next(RawMessage& out) {
  out = RawMessage{};
  bool building = false;
  bool framed = false;
  bool overflow = false;
  std::string garbage;  // set while skipping text that precedes any MSH

  // Returns true so that each exit can return it directly. Refused messages take a number too. A
  // specific error wins over the size error, but an oversized text is dropped in both cases.
  auto emit = [&](std::string error) {
    out.number = ++messages_;
    if (error.empty() && overflow) error = message_too_large();
    out.error = std::move(error);
    if (overflow) {
      out.text.clear();
      out.text.shrink_to_fit();
    }
    return true;
  };
  // The limit counts the added carriage return. Overflow does not end the message: its lines are
  // still read up to the boundary, so the next message starts in the right place.
  auto append = [&] {
    if (line_overflow_ || out.text.size() + line_.size() + 1 > kMaxMessageBytes) {
      overflow = true;
      return;
    }
    out.text += line_;
    out.text.push_back('\r');
  };

  for (;;) {
    // Only a plain message may end by a pause, since a frame has its end block; a negative
    // pause_ms_ turns this off.
    const Token token = next_token(building && !framed && pause_ms_ >= 0);
    if (!garbage.empty()) {
      // Skip until something that can start a message.
      if (token == Token::kEnd || token == Token::kFrameStart ||
          (token == Token::kLine && (starts_with(line_, "MSH") || is_batch_segment(line_)))) {
        // The end needs no push-back, because eof_ makes the next call meet it again.
        if (token != Token::kEnd) push_back(token);
        return emit("no MSH segment: \"" + garbage + "\" does not start a message");
      }
      if (token == Token::kLine) append();  // kept with the refusal, up to the limit
      continue;
    }
    switch (token) {
      case Token::kPause:
        if (building && !framed) return emit({});
        break;
      case Token::kEnd:
        if (framed) {
          return emit("the MLLP frame has no end block (0x1C): the message is truncated");
        }
        if (building) return emit({});
        return false;
      case Token::kFrameStart:
        if (framed) {
          push_back(token);
          return emit(
              "the MLLP frame has no end block (0x1C) before the next frame: the "
              "message is truncated");
        }
        if (building) {
          push_back(token);
          return emit({});
        }
        framed = true;
        building = true;
        out.line = token_line_;
        break;
      case Token::kFrameEnd:
        if (framed) {
          // An empty frame is a keep-alive, not a message.
          if (out.text.empty() && !overflow) {
            framed = false;
            building = false;
            break;
          }
          return emit({});
        }
        break;  // a stray end block
      case Token::kLine:
        if (line_.empty() && !line_overflow_) break;  // a byte order mark alone
        // In a frame only the frame marks delimit: an MSH or batch segment inside does not split
        // it, and its first line is not checked for MSH here.
        if (framed) {
          append();
        } else if (building) {
          if (starts_with(line_, "MSH") || is_batch_segment(line_)) {
            push_back(token);
            return emit({});
          }
          append();
        } else if (starts_with(line_, "MSH")) {
          building = true;
          out.line = token_line_;
          append();
        } else if (!is_batch_segment(line_)) {
          out.line = token_line_;
          garbage = printable_start(line_);
          // A non-empty garbage is what marks the skipping state, so it must not stay empty.
          if (garbage.empty()) garbage = "?";
          append();
        }
        break;
    }
  }
}

}  // namespace zelko::hl7
