#!/usr/bin/env bash
# Typing at the report form in a real terminal: a date typed over the pre-filled one replaces
# it, Ctrl-U clears a field, Left and Right edit in place; a refused run names the field and the
# reason on the screen's last row, with the cursor on that field ready to be typed over.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
e2e_init_demo
e2e_start_station
e2e_sign_on
e2e_wait_for "Screen"
e2e_settle

code_row=$(e2e_form_row "Doctor or location code")
from_row=$(e2e_form_row "From date")
to_row=$(e2e_form_row "To date")
today=$(date +%m/%d/%y)
e2e_assert_screen_has "Typing replaces a field"

# Typing over the From date: the new date, not the old one with the new keys in front.
e2e_keys Tab
e2e_settle
e2e_keys -l "12/18/26"
e2e_settle
e2e_row "$from_row" | grep -qE "From date +12/18/26 " ||
  e2e_fail "the From date was not typed over: $(e2e_row "$from_row")"
e2e_row "$from_row" | grep -qF "12/18/26$today" && e2e_fail "the old date stayed behind the new one"

# A date that does not exist: message 8, the field and the reason on the last row, the cursor
# on the To date.
e2e_keys Tab
e2e_settle
e2e_keys -l "02/30/26"
e2e_keys F2
e2e_wait_for "Invalid entry; please correct the field"
e2e_wait_for "To date 02/30/26 is not a date"
e2e_last_row | grep -qF "To date 02/30/26 is not a date" ||
  e2e_fail "the reason is not on the last row: $(e2e_last_row)"
e2e_assert_equal "the cursor's row on the refused field" "$to_row" "$(e2e_cursor_row)"

# Typed over at once: a To date before the From date.
e2e_keys -l "12/17/26"
e2e_keys F2
e2e_wait_for "To date is before From date"
e2e_assert_screen_lacks "is not a date"

# Left and Right edit in place: 12/17/26 becomes 12/19/26.
e2e_keys Right Right Right Right
e2e_keys DC
e2e_keys -l "9"
e2e_settle
e2e_row "$to_row" | grep -qE "To date +12/19/26 " ||
  e2e_fail "Right and Del did not edit the date in place: $(e2e_row "$to_row")"

# Ctrl-U clears the field.
e2e_keys C-u
e2e_settle
e2e_row "$to_row" | grep -qE "To date +blank: up to the last result" ||
  e2e_fail "Ctrl-U did not clear the To date: $(e2e_row "$to_row")"
e2e_keys -l "12/19/26"

# A code the directory does not know; the reason says how to look one up.
e2e_keys Home
e2e_settle
e2e_assert_equal "the cursor's row after Home" "$code_row" "$(e2e_cursor_row)"
e2e_keys -l "SMYTHE"
e2e_keys F2
e2e_wait_for "Doctor code SMYTHE is not in the directory: F3 looks up"
e2e_assert_equal "the cursor's row on the refused code" "$code_row" "$(e2e_cursor_row)"

# The help says how typing works.
e2e_keys F1
e2e_wait_for "Doctor or location code"
e2e_wait_for "Typing replaces a code already in the field"
e2e_keys Escape
e2e_wait_gone "Typing replaces a code already in the field"

# Leaving: the reason goes with the form; the terminal comes back as it was.
e2e_menu_sign_off
e2e_wait_for "Sign-on name"
e2e_assert_screen_lacks "Doctor code SMYTHE"
e2e_keys Escape
e2e_wait_station_ended
e2e_assert_equal "the station's exit status" "0" "$E2E_STATUS"
e2e_assert_terminal_restored
echo "ok: typing at the report form and the refused entries named"
