// The picker's list: names as shown, the search, the chosen entry and the window over them.
#include <algorithm>

#include "host/programs/doctor_picker.h"

namespace zelko::programs {
namespace {

// Folds A to Z only and leaves other characters as they are, so accented letters match only in the
// same case.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), fold);
  return out;
}

bool is_name_separator(char c) { return c == ' ' || c == ',' || c == '-' || c == '.' || c == '\''; }

// Runs of separators give no empty words: "Smith, Anna-Marie" becomes smith, anna and marie. Names
// and search text are split alike, so "O'B" still finds O'Brien.
std::vector<std::string> words_of(std::string_view text, bool (*separator)(char)) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (separator(c)) {
      if (!word.empty()) words.push_back(folded(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(folded(word));
  return words;
}

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal;
// an empty prefix fits everything.
bool begins_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

PickerEntry picker_entry(const services::DocLoc& entry) {
  return PickerEntry{entry.code, entry.kind, services::display_name(entry)};
}

// The folded codes and words share their index with entries_, and are made once so that a
// keystroke does not fold the directory again. At least one row is kept, which the window
// arithmetic relies on.
DoctorPickerList::DoctorPickerList(std::vector<PickerEntry> entries, int rows)
    : entries_(std::move(entries)), rows_(std::max(rows, 1)) {
  folded_codes_.reserve(entries_.size());
  folded_words_.reserve(entries_.size());
  for (const PickerEntry& e : entries_) {
    folded_codes_.push_back(folded(e.code));
    folded_words_.push_back(words_of(e.name, is_name_separator));
  }
  refilter();
}

void DoctorPickerList::type(char c) {
  // As a signed char, a code from 0x80 up would be negative and fail the test for control
  // characters.
  const auto b = static_cast<unsigned char>(c);
  if (b < 0x20 || b == 0x7F || search_.size() >= kSearchMax) return;
  // A leading blank would only hide the first word's start.
  if (c == ' ' && search_.empty()) return;
  search_.push_back(c);
  refilter();
}

void DoctorPickerList::erase() {
  // refilter moves the window, so it is not run when there is nothing to erase.
  if (search_.empty()) return;
  search_.pop_back();
  refilter();
}

void DoctorPickerList::clear_search() {
  if (search_.empty()) return;
  search_.clear();
  refilter();
}

// Rebuilds shown_ from all entries, then picks the chosen entry and scrolls to it. shown_ holds
// indexes into entries_, while chosen_ and top_ are positions in shown_.
void DoctorPickerList::refilter() {
  const std::string whole = folded(search_);
  const std::vector<std::string> terms = words_of(search_, is_name_separator);
  // The entry chosen before stays chosen when nothing was typed: Backspace back to an empty
  // search must not lose the place.
  constexpr size_t kNone = static_cast<size_t>(-1);
  // Saved as an index into entries_ before shown_ is cleared, since a position in the old shown_
  // means nothing in the new one.
  const size_t kept = terms.empty() && chosen_ < shown_.size() ? shown_[chosen_] : kNone;
  shown_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Each term may match a different word, so "an sm" finds Smith, Anna. Without terms all_of is
    // true and every entry stays.
    const bool all = std::all_of(terms.begin(), terms.end(), [&](const std::string& term) {
      if (begins_with(folded_codes_[i], term)) return true;
      const auto& words = folded_words_[i];
      return std::any_of(words.begin(), words.end(),
                         [&](const std::string& w) { return begins_with(w, term); });
    });
    // The unsplit text is tried as well, for codes that contain separators: "A-1" splits into a
    // and 1, and code A-12 does not begin with 1, yet it begins with the whole text.
    if (all || begins_with(folded_codes_[i], whole)) shown_.push_back(i);
  }
  top_ = 0;
  size_t best = 0;
  if (kept != kNone) {
    // Always found, because a kept entry implies no terms, and then every entry is shown.
    best = static_cast<size_t>(std::find(shown_.begin(), shown_.end(), kept) - shown_.begin());
  } else {
    // An equal code wins over an earlier longer one: typing AB chooses AB even when ABC stands
    // before it.
    auto exact = std::find_if(shown_.begin(), shown_.end(),
                              [&](size_t i) { return folded_codes_[i] == whole; });
    if (exact == shown_.end()) {
      exact = std::find_if(shown_.begin(), shown_.end(),
                           [&](size_t i) { return begins_with(folded_codes_[i], whole); });
    }
    if (exact != shown_.end()) best = static_cast<size_t>(exact - shown_.begin());
  }
  chosen_ = 0;
  choose(best < shown_.size() ? best : 0);
}

// Keeps the chosen entry inside both the list and the window, clamping an index past the end to
// the last entry; the moves rely on this.
void DoctorPickerList::choose(size_t index) {
  if (shown_.empty()) {
    chosen_ = top_ = 0;
    return;
  }
  chosen_ = std::min(index, shown_.size() - 1);
  const size_t rows = static_cast<size_t>(rows_);
  if (chosen_ < top_) top_ = chosen_;
  // With 15 rows and top 0, choosing entry 15 moves the top to 1, so the entry lands on the last
  // row.
  if (chosen_ >= top_ + rows) top_ = chosen_ + 1 - rows;
  // The window stays full when there are enough entries to fill it.
  if (shown_.size() >= rows && top_ > shown_.size() - rows) top_ = shown_.size() - rows;
}

void DoctorPickerList::up() {
  if (chosen_ > 0) choose(chosen_ - 1);
}

void DoctorPickerList::down() { choose(chosen_ + 1); }

// A page moves the window by its height and keeps the chosen entry on the same row of it.
void DoctorPickerList::page_up() {
  const size_t rows = static_cast<size_t>(rows_);
  // On the first page there is nothing left to scroll, so the first entry is chosen instead.
  if (top_ == 0) {
    choose(0);
    return;
  }
  const size_t row = chosen_ - top_;
  // With 15 rows, top 20 and entry 23 chosen, the top becomes 5 and entry 8 is chosen, again on
  // row 3.
  top_ = top_ > rows ? top_ - rows : 0;
  choose(top_ + row);
}

void DoctorPickerList::page_down() {
  if (shown_.empty()) return;
  const size_t rows = static_cast<size_t>(rows_);
  // The top of the last full window: 40 entries in 15 rows give 25, and a list that fits gives 0.
  const size_t last_top = shown_.size() > rows ? shown_.size() - rows : 0;
  if (top_ == last_top) {
    choose(shown_.size() - 1);
    return;
  }
  const size_t row = chosen_ - top_;
  top_ = std::min(top_ + rows, last_top);
  choose(top_ + row);
}

void DoctorPickerList::home() {
  top_ = 0;
  choose(0);
}

void DoctorPickerList::end() {
  // The test is needed because size() - 1 would wrap on an empty list.
  if (!shown_.empty()) choose(shown_.size() - 1);
}

bool DoctorPickerList::choose_row(int row) {
  if (row < 0 || row >= rows_) return false;
  const size_t index = top_ + static_cast<size_t>(row);
  if (index >= shown_.size()) return false;
  // The index already lies in the window, so choosing it does not scroll.
  choose(index);
  return true;
}

// Null when the search lets nothing through. The pointer goes into entries_ and must not outlive
// the list.
const PickerEntry* DoctorPickerList::chosen_entry() const {
  return chosen_ < shown_.size() ? &entries_[shown_[chosen_]] : nullptr;
}

}  // namespace zelko::programs
