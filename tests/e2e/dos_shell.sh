#!/usr/bin/env bash
# The DOS shell in a real terminal: Shift-F9 gives the user's shell in the installation's
# directory with a notice, Ctrl-C there reaches the shell's command and not the station, and
# exit comes back to the report form; a shell without job control interrupted by Ctrl-C comes
# back too. The terminal is the station's again after each, and the user's at the end.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
e2e_init_demo
e2e_start_station
e2e_sign_on NIGHT

e2e_keys S-F9
e2e_wait_for "Leave to the DOS shell?"
e2e_keys Enter
e2e_wait_for "Type exit to return to the report form."
e2e_assert_screen_has "Zelko DOS shell: /bin/sh in $E2E_LAB"
e2e_assert_screen_lacks "Doctor or location code"

# The shell runs in the installation's directory and knows it.
e2e_keys -l 'echo "dir=$(pwd) install=$ZELKO_INSTALL"'
e2e_keys Enter
e2e_wait_for "dir=$E2E_LAB install=$E2E_LAB"

# Ctrl-C stops the shell's command; the station stays.
e2e_keys -l "sleep 60"
e2e_keys Enter
sleep 0.5
e2e_keys C-c
e2e_keys -l "echo still-here"
e2e_keys Enter
e2e_wait_for "still-here"
[ ! -e "$E2E_DIR/station.status" ] || e2e_fail "Ctrl-C in the shell ended the station"

# exit: the report form again, with the same technologist.
e2e_keys -l "exit"
e2e_keys Enter
e2e_wait_for "Doctor or location code"
e2e_wait_for "Tech: NGHT"
e2e_assert_screen_lacks "Type exit to return"
e2e_settle
# The keys reach the form again: Tab moves the cursor.
cursor=$(e2e_cursor)
e2e_keys Tab
e2e_wait_cursor_moves "$cursor"

e2e_leave_station

# A "shell" without job control, in the station's own process group: Ctrl-C ends it, and only
# it.
e2e_tmux kill-server
rm -f "$E2E_DIR/station.status"
cat >"$E2E_DIR/plain-shell" <<'SCRIPT'
#!/bin/sh
echo "plain shell waiting"
exec sleep 60
SCRIPT
chmod +x "$E2E_DIR/plain-shell"
E2E_SHELL="$E2E_DIR/plain-shell" e2e_start_station
e2e_sign_on NIGHT
e2e_keys S-F9
e2e_wait_for "Leave to the DOS shell?"
e2e_keys Enter
e2e_wait_for "plain shell waiting"
e2e_keys C-c
e2e_wait_for "Doctor or location code"
[ ! -e "$E2E_DIR/station.status" ] || e2e_fail "Ctrl-C ended the station"
e2e_leave_station
[ ! -s "$E2E_DIR/station.err" ] || e2e_fail "the station said: $(cat "$E2E_DIR/station.err")"
echo "ok: the DOS shell and back"
