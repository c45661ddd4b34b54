/*
 * Remembers one refused entry as a field number and a reason, and turns it into a sentence on the
 * status line. Noting a problem only stores the pair; the sentence is built in ShowEntryProblem
 * from what the field holds at that moment. Clearing resets the pair and sends the same status
 * item with action 0 and no text.
 */
#include "module/form/entry_problem.h"

#include <cstdio>
#include <cstring>

#include "module/common/fixed_text.h"
#include "module/entry/module_state.h"
#include "platform/status_line.h"

EntryProblem entry_problem = {-1, 0};

enum { QUOTED_SIZE = SITE_NAME_LENGTH + 1 };

static void ShowStatus(uint32_t action, const char* text, uint32_t length) {
  StatusLineRequest request = {};
  request.item = STATUS_ITEM_ENTRY;
  request.action = action;
  request.length = length;
  request.text = text;
  statline_show(&request, 0);
}

// The field's text as typed, without its leading and trailing blanks.
static void FieldWords(int field, char* words) {
  const int width = field_width(report_form, field);
  // The caller's buffer must hold QUOTED_SIZE bytes: at most QUOTED_SIZE - 1 characters are taken,
  // so the terminator fits even after a field that is full.
  const int kept = width < QUOTED_SIZE - 1 ? width : QUOTED_SIZE - 1;
  CopyJustified(words, field_get_text(report_form, field), kept);
  words[trimmed_length(words, kept)] = '\0';
}

void ClearEntryProblem() {
  entry_problem.field = -1;
  entry_problem.reason = 0;
  ShowStatus(0, nullptr, 0);
}

void NoteEntryProblem(int field, int reason) {
  entry_problem.field = field;
  entry_problem.reason = reason;
}

void ShowEntryProblem() {
  const int field = entry_problem.field;
  // With nothing noted the status line is left as it is.
  if (field < 0) return;
  char words[QUOTED_SIZE];
  FieldWords(field, words);
  char text[128] = {};
  switch (entry_problem.reason) {
    case ENTRY_UNKNOWN_CODE:
      std::snprintf(text, sizeof text, "Doctor code %s is not in the directory: F3 looks up",
                    words);
      break;
    case ENTRY_NOT_A_DATE:
      std::snprintf(text, sizeof text, "%s %s is not a date",
                    field == FIELD_START_DATE ? "From date" : "To date", words);
      break;
    case ENTRY_DATES_REVERSED:
      std::snprintf(text, sizeof text, "To date is before From date");
      break;
    case ENTRY_UNKNOWN_SITE:
      if (words[0] == '\0') {
        std::snprintf(text, sizeof text, "Destination is blank: F3 chooses a site");
      } else {
        std::snprintf(text, sizeof text, "Destination %s is not a site: F3 chooses one", words);
      }
      break;
    default:
      return;
  }
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  // The sentence can be longer than the status item takes, so the length sent is capped at
  // STATUS_ENTRY_MAX and the end is cut.
  ShowStatus(1, text, length < STATUS_ENTRY_MAX ? length : uint32_t{STATUS_ENTRY_MAX});
  // A correction is typed over the refused text, wherever the cursor came from.
  if (form_current_field(report_form) == field) field_reload(report_form, field);
}
