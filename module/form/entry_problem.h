// Why the report form's entries were refused: the run's checks note the field and the reason,
// and the status line beside message 8 says it in words ("To date 02/30/26 is not a date").
#pragma once

enum {
  ENTRY_UNKNOWN_CODE = 1,    // the doctor or location directory does not know the code
  ENTRY_NOT_A_DATE = 2,      // a date field holds no valid date
  ENTRY_DATES_REVERSED = 3,  // the To date lies before the From date
  ENTRY_UNKNOWN_SITE = 4,    // the site directory has no destination of that name
};

// The last refusal noted since the checks began; field -1 for none.
struct EntryProblem {
  int field;
  int reason;
};
extern EntryProblem entry_problem;

// Forgets the last refusal and takes it off the status line: before the checks, and when the
// form ends.
void ClearEntryProblem();
// Notes a failed check of a report form field; a later one replaces an earlier one, as the
// focus goes to the last failing field.
void NoteEntryProblem(int field, int reason);
// Puts the noted refusal on the status line, naming the field and quoting its text. The field
// is typed over again when the cursor is already on it.
void ShowEntryProblem();
