// Small result types used inside the host: a Status that is ok or carries a kind and a message,
// and a Result<T> holding a value or the Status of its failure. No exception leaves a layer.
// The kind is for callers that act on what went wrong (not found is an answer, busy may be
// tried again); the message is for the person who reads it, and says what and where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zelko {

enum class StatusKind : uint8_t {
  kOk,
  kNotFound,  // what was looked up is not there: a row, a code, a name, a file
  kInvalid,   // bad input, or a request refused: a value out of range, a text that does not
              // parse, a call made where it cannot be served
  kConflict,  // already there: a key, code or name that another record holds
  kBusy,      // held by another: a lock, a database still busy at the end of its time-out
  kIoError,   // a read or write failed: a file, the database, a pipe, the terminal, a program
  kCorrupt,   // stored data that fails its own checks: a damaged database or report file
};

class Status {
 public:
  Status() = default;
  static Status ok() { return Status(); }
  static Status not_found(std::string message) {
    return Status(StatusKind::kNotFound, std::move(message));
  }
  static Status invalid(std::string message) {
    return Status(StatusKind::kInvalid, std::move(message));
  }
  static Status conflict(std::string message) {
    return Status(StatusKind::kConflict, std::move(message));
  }
  static Status busy(std::string message) { return Status(StatusKind::kBusy, std::move(message)); }
  static Status io_error(std::string message) {
    return Status(StatusKind::kIoError, std::move(message));
  }
  static Status corrupt(std::string message) {
    return Status(StatusKind::kCorrupt, std::move(message));
  }
  // A failure of a kind chosen at run time (a backend's code mapped to a kind); kOk gives ok.
  static Status of(StatusKind kind, std::string message) {
    return kind == StatusKind::kOk ? Status() : Status(kind, std::move(message));
  }

  StatusKind kind() const { return kind_; }
  bool is_ok() const { return kind_ == StatusKind::kOk; }
  bool is_not_found() const { return kind_ == StatusKind::kNotFound; }
  bool is_invalid() const { return kind_ == StatusKind::kInvalid; }
  bool is_conflict() const { return kind_ == StatusKind::kConflict; }
  bool is_busy() const { return kind_ == StatusKind::kBusy; }
  bool is_io_error() const { return kind_ == StatusKind::kIoError; }
  bool is_corrupt() const { return kind_ == StatusKind::kCorrupt; }
  explicit operator bool() const { return is_ok(); }
  const std::string& message() const { return message_; }

  // The same failure said where it happened: prefix + message, of the same kind. Ok stays ok.
  Status prefixed(std::string_view prefix) const {
    return is_ok() ? Status() : Status(kind_, std::string(prefix) + message_);
  }

 private:
  Status(StatusKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  StatusKind kind_ = StatusKind::kOk;
  std::string message_;
};

// The kind as a word, for messages and test output.
constexpr std::string_view kind_name(StatusKind kind) {
  constexpr std::string_view kNames[] = {"ok",   "not found", "invalid", "conflict",
                                         "busy", "I/O error", "corrupt"};
  return kNames[static_cast<size_t>(kind)];
}

template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  // A failed Status. An ok one holds no value, so it cannot make a Result: it reads as invalid.
  Result(Status status)  // NOLINT: implicit by design
      : status_(status.is_ok() ? Status::invalid("a result was made without a value")
                               : std::move(status)) {}

  bool is_ok() const { return value_.has_value(); }
  explicit operator bool() const { return is_ok(); }
  const Status& status() const { return status_; }
  StatusKind kind() const { return status_.kind(); }
  bool is_not_found() const { return status_.is_not_found(); }
  bool is_invalid() const { return status_.is_invalid(); }
  bool is_conflict() const { return status_.is_conflict(); }
  bool is_busy() const { return status_.is_busy(); }
  bool is_io_error() const { return status_.is_io_error(); }
  bool is_corrupt() const { return status_.is_corrupt(); }
  const std::string& message() const { return status_.message(); }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace zelko
