#!/usr/bin/env bash
# The main menu and a hot key at the demo station: F9 shows the menu over the report form with
# the signed-on technologist; the error log and the spool queue open from it and ESC comes back
# to the form; hot key 0 (Ctrl-F1), given to the spool queue in zelko.toml, opens it too; ESC
# on the menu leaves the form as it was; "Leave the station" ends the station.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
e2e_init_demo
toml="$E2E_LAB/zelko.toml"
sed -i 's/^\[hotkeys\]$/[hotkeys]\n0 = "spool"/' "$toml"
grep -qx '0 = "spool"' "$toml" || e2e_fail "zelko.toml has no [hotkeys] table to add to"

e2e_start_station
e2e_sign_on
e2e_settle

e2e_keys F9
e2e_wait_for "5  Leave the station"
e2e_assert_screen_has "Technologist SUPV, Dana Whitfield"
for item in "1  Abnormal and critical results report" "2  Error log" "3  Spool queue" \
            "4  Sign on" "5  Leave the station"; do
  e2e_assert_screen_has "$item"
done
e2e_keys Escape
e2e_wait_gone "5  Leave the station"
e2e_assert_screen_has "Doctor or location code"

# The error log from the menu, and back.
e2e_keys F9
e2e_wait_for "5  Leave the station"
e2e_keys Down Enter
e2e_wait_for "newest first"
e2e_assert_screen_has "The error log is empty."
e2e_keys Escape
e2e_wait_for "Doctor or location code"

# The spool queue by its digit, and back.
e2e_keys F9
e2e_wait_for "5  Leave the station"
e2e_keys -l "3"
e2e_wait_for "Spool queue"
e2e_assert_screen_has "No spool jobs."
e2e_keys Escape
e2e_wait_for "Doctor or location code"

# Hot key 0.
e2e_keys C-F1
e2e_wait_for "No spool jobs."
e2e_keys Escape
e2e_wait_for "Doctor or location code"

# Leaving the station from the menu.
e2e_keys F9
e2e_wait_for "5  Leave the station"
e2e_keys End Enter
e2e_wait_station_ended
e2e_assert_equal "the station's exit status" "0" "$E2E_STATUS"
e2e_assert_terminal_restored
echo "ok: the main menu and hot keys"
