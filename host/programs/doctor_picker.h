// The doctor and location picker: a popup over the current screen listing the directory's
// doctors and locations, scrolled with the arrows, PgUp, PgDn, Home and End and narrowed by
// typing. docloc_pick (platform/doctors.h, doctors_calls.cpp) is the module's door to it. The
// list itself is DoctorPickerList, kept apart from the popup so that its rules can be read on
// their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/services/doctors.h"
#include "platform/host_context.h"

namespace zelko::programs {

// One line of the picker. Texts are code page 437.
struct PickerEntry {
  std::string code;
  uint8_t kind = DOCLOC_DOCTOR;
  std::string name;  // as services::display_name gives it
};

PickerEntry picker_entry(const services::DocLoc& entry);

// The entries, the search text typed so far, the ones it lets through, the chosen one and the
// first one shown in a window of a given number of rows.
//
// An entry stays when its code begins with the search text, or when each word of the text
// begins its code or one of the words of its name (case ignored; words are separated by blanks,
// commas, hyphens, full stops and apostrophes). After the search changes, the chosen entry is
// the first whose code equals the text, else the first whose code begins with it, else the
// first entry shown; when the search becomes empty, the chosen entry stays.
class DoctorPickerList {
 public:
  DoctorPickerList(std::vector<PickerEntry> entries, int rows);

  static constexpr size_t kSearchMax = 30;

  const std::string& search() const { return search_; }
  // Typing adds a printable character (ignored once the text is kSearchMax long); erase drops
  // the last one, clear_search all of them.
  void type(char c);
  void erase();
  void clear_search();

  void up();
  void down();
  void page_up();
  void page_down();
  void home();
  void end();
  // Chooses the entry on a row of the window; false when the row shows none.
  bool choose_row(int row);

  int rows() const { return rows_; }
  size_t total() const { return entries_.size(); }
  // The entries the search lets through, in directory order.
  size_t shown_count() const { return shown_.size(); }
  const PickerEntry& shown(size_t index) const { return entries_[shown_[index]]; }
  // Index among the shown entries of the first in the window, and of the chosen one.
  size_t top() const { return top_; }
  size_t chosen() const { return chosen_; }
  const PickerEntry* chosen_entry() const;

 private:
  void refilter();
  void choose(size_t index);  // among the shown entries; scrolls the window to it

  std::vector<PickerEntry> entries_;
  std::vector<std::string> folded_codes_;
  std::vector<std::vector<std::string>> folded_words_;
  std::vector<size_t> shown_;
  std::string search_;
  int rows_;
  size_t top_ = 0, chosen_ = 0;
};

// Runs the picker over whatever the screen shows, in the station's popup colours, until the
// user chooses (the code comes back) or leaves with ESC (nullopt). Needs a current
// installation; a directory that cannot be read is said in the popup.
std::optional<std::string> run_doctor_picker(const StationProfile* station);

}  // namespace zelko::programs
