// Why a message was refused, and where: the segment (by its number in the message and its name),
// the field and component at fault, and the reason. A live listener puts the same parts in the
// ERR segment of its acknowledgement; the file import and the problem queue show text(). Used by
// every step of the HL7 importer that can refuse a message.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zelko::hl7 {

class Segment;

// What kind of fault refused a message, as HL7's table 0357 numbers the errors an
// acknowledgement's ERR segment names.
enum class ErrorCode : int {
  kSegmentSequence = 100,  // a segment where none can be: no MSH first, a result outside orders
  kRequiredFieldMissing = 101,  // no patient, lab number, control id, date, observation identifier
  kDataType = 102,              // a value of the wrong form or length: separators, a date, an id
  kTableValueNotFound = 103,    // a code the lab's tables lack: a procedure, a character set
  kDuplicateKey = 205,          // a message id or a lab number another message or patient has
  kApplicationError = 207,      // anything else, the database's failures among them
};

struct Refusal {
  size_t segment = 0;      // from 1; 0 when the fault is not in one segment (framing, the whole)
  std::string segment_id;  // "OBX"
  int field = 0;           // 0 when the segment as a whole
  int component = 0;       // 0 when the field as a whole
  std::string reason;      // without the place
  ErrorCode code = ErrorCode::kApplicationError;

  // "segment 4 OBX-8: reason", or the reason alone when no segment is named.
  std::string text() const;
  Refusal coded(ErrorCode c) && {
    code = c;
    return std::move(*this);
  }
};

// A refusal at a segment, or at one of its fields or components.
Refusal refusal_at(const Segment& segment, int field, int component, std::string reason);
inline Refusal refusal_at(const Segment& segment, int field, std::string reason) {
  return refusal_at(segment, field, 0, std::move(reason));
}
inline Refusal refusal_of_message(std::string reason) {
  return Refusal{0, {}, 0, 0, std::move(reason)};
}

// A value, or the refusal that stands in its way.
template <typename T>
class Refusable {
 public:
  Refusable(T value) : value_(std::move(value)) {}              // NOLINT: implicit by design
  Refusable(Refusal refusal) : refusal_(std::move(refusal)) {}  // NOLINT: a refusal

  explicit operator bool() const { return value_.has_value(); }
  const Refusal& refusal() const { return refusal_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  Refusal refusal_;
};

}  // namespace zelko::hl7
