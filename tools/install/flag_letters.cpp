/*
 * Turns the table of flag letters into one blank-filled string, each letter placed one index after
 * its position.
 */
#include "tools/install/flag_letters.h"

namespace zelko::install {
namespace {
const FlagLetter kFlagLetters[] = {
    {0, '>'}, {1, 'D'},  {5, 'P'},  {6, '<'},  {7, 'A'},  {8, 'L'},
    {9, 'H'}, {10, 'C'}, {17, '*'}, {18, '*'}, {19, '*'}, {20, '*'},
};
}  // namespace

std::span<const FlagLetter> default_flag_letters() { return kFlagLetters; }

std::string default_flag_letter_text() {
  // Positions run up to 20, so the last index written is 21.
  std::string text(22, ' ');
  for (const FlagLetter& row : kFlagLetters)
    text[static_cast<size_t>(row.position) + 1] = row.letter;
  return text;
}

}  // namespace zelko::install
