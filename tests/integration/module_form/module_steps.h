// Steps that run while the module waits for a key: each one runs when the scripted keys have
// run dry, looks at the screen or the module's state and may queue further keys. Once the
// steps are done and nothing more is queued, the running forms end.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/screen/headless_backend.h"

namespace zelko::testing {

class IdleSteps {
 public:
  explicit IdleSteps(screen::HeadlessBackend& screen) : screen_(screen) {
    screen_.on_idle([this] { next(); });
  }
  ~IdleSteps() { screen_.on_idle(nullptr); }
  IdleSteps(const IdleSteps&) = delete;
  IdleSteps& operator=(const IdleSteps&) = delete;

  // Adds a step.
  IdleSteps& then(std::function<void()> step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  // Adds a step that only queues keys.
  IdleSteps& keys(std::initializer_list<int> keys) {
    std::vector<int> queued(keys);
    return then([this, queued] {
      for (int key : queued) screen_.push_key(key);
    });
  }
  // How many steps have run: a step that never ran means the screen it waited for never came.
  size_t ran() const { return index_; }
  size_t size() const { return steps_.size(); }

 private:
  void next() {
    if (index_ < steps_.size()) steps_[index_++]();
  }

  screen::HeadlessBackend& screen_;
  std::vector<std::function<void()>> steps_;
  size_t index_ = 0;
};

// The number of times a text occurs in another.
inline int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The screen line holding a text, or an empty string.
inline std::string LineWith(const std::string& screen_text, const std::string& part) {
  size_t start = 0;
  while (start <= screen_text.size()) {
    size_t end = screen_text.find('\n', start);
    if (end == std::string::npos) end = screen_text.size();
    std::string line = screen_text.substr(start, end - start);
    if (line.find(part) != std::string::npos) return line;
    start = end + 1;
  }
  return {};
}

inline constexpr const char* kCheckMarkUtf8 = "\xE2\x88\x9A";  // code page 437's 251

// Check marks on the screen line holding the label, left of the given column (the report
// form's hints, right of its fields, may show one too).
inline int MarksOnLine(const screen::HeadlessBackend& screen, const std::string& label,
                       int before_column = 40) {
  for (int r = 0; r < screen::kRows; ++r) {
    if (screen.row(r).find(label) == std::string::npos) continue;
    int marks = 0;
    for (int c = 0; c < before_column; ++c) marks += screen.cell(r, c).ch == 251 ? 1 : 0;
    return marks;
  }
  return -1;
}

}  // namespace zelko::testing
