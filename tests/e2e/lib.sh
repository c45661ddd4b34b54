# End-to-end harness: runs the real `zelko` program in a detached tmux terminal of its own,
# types keys into it and reads its screen. Source it from a test script that gets the path of
# the zelko program as $1:
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_begin "$1"
#   e2e_init_demo                    # a fresh `zelko init --demo` installation in $E2E_LAB
#   e2e_start_station                # the station in an 80x25 terminal
#   e2e_wait_for "Destination"
#   e2e_keys Tab Space
#   e2e_end_station                  # ends it and checks the terminal came back as it was
#
# Every wait has a time-out; a failure prints what was expected and the whole screen.
# Everything (tmux server, temporary directory) is removed when the script exits.

set -euo pipefail

E2E_ROWS=${E2E_ROWS:-25}
E2E_COLUMNS=${E2E_COLUMNS:-80}
E2E_TIMEOUT=${E2E_TIMEOUT:-30}       # seconds a wait may take: generous for small CI machines
E2E_DEMO_PASSWORD=${E2E_DEMO_PASSWORD:-e2e-pw}
E2E_TERM=${E2E_TERM:-tmux-256color}   # the terminal type the station is told it runs on
E2E_SHELL=${E2E_SHELL:-/bin/sh}        # the station's $SHELL, which its DOS shell starts
export LC_ALL=C.UTF-8                # the check mark and box lines are UTF-8 on the terminal

e2e_fail() {
  echo "FAIL: $*" >&2
  if [ -n "${E2E_SOCKET:-}" ] && e2e_tmux has-session -t zelko 2>/dev/null; then
    echo "---- screen ----" >&2
    e2e_screen >&2 || true
    echo "----------------" >&2
  fi
  for f in "${E2E_DIR:-}/station.err" "${E2E_DIR:-}/station.out"; do
    if [ -s "$f" ]; then
      echo "---- $(basename "$f") ----" >&2
      cat "$f" >&2
    fi
  done
  exit 1
}

e2e_cleanup() {
  if [ -n "${E2E_SOCKET:-}" ]; then
    tmux -S "$E2E_SOCKET" kill-server 2>/dev/null || true
  fi
  if [ -n "${E2E_DIR:-}" ]; then
    rm -rf "$E2E_DIR"
  fi
}

# e2e_begin ZELKO: the program under test; makes the temporary directory.
e2e_begin() {
  ZELKO=$(readlink -f "${1:?the path of the zelko program}")
  [ -x "$ZELKO" ] || { echo "FAIL: $ZELKO is not a program" >&2; exit 1; }
  command -v tmux >/dev/null || { echo "FAIL: tmux is not installed" >&2; exit 1; }
  E2E_DIR=$(mktemp -d /tmp/zelko-e2e-XXXXXX)
  E2E_SOCKET="$E2E_DIR/tmux.sock"
  E2E_LAB="$E2E_DIR/lab"
  trap e2e_cleanup EXIT
}

e2e_tmux() { tmux -S "$E2E_SOCKET" -f /dev/null "$@"; }

# e2e_init_demo [ARGS...]: `zelko init --demo` in $E2E_LAB with the test's password.
e2e_init_demo() {
  "$ZELKO" init "$E2E_LAB" --demo --demo-password "$E2E_DEMO_PASSWORD" "$@" \
    >"$E2E_DIR/init.out" 2>&1 || { cat "$E2E_DIR/init.out" >&2; e2e_fail "zelko init failed"; }
}

# e2e_start_station [ARGS...]: the station on $E2E_LAB in the tmux terminal. A small script
# around it notes the terminal's modes before and after, the exit status, and what the
# program printed once it has left the screen; then it waits, so the pane stays readable.
e2e_start_station() {
  cat >"$E2E_DIR/station.sh" <<SCRIPT
#!/usr/bin/env bash
cd "$E2E_DIR"
export TERM="$E2E_TERM" SHELL="$E2E_SHELL"
stty -g >modes.before
"$ZELKO" --install "$E2E_LAB" "\$@" 2>station.err
echo \$? >station.status
stty -g >modes.after
echo "E2E-STATION-ENDED"
exec sleep 3600
SCRIPT
  chmod +x "$E2E_DIR/station.sh"
  e2e_tmux new-session -d -s zelko -x "$E2E_COLUMNS" -y "$E2E_ROWS" \
    -e LC_ALL=C.UTF-8 "$E2E_DIR/station.sh" "$@"
  e2e_tmux set-option -t zelko -g default-terminal tmux-256color >/dev/null
  # Every byte the terminal is sent, for messages that stand on the screen for moments only.
  e2e_tmux pipe-pane -t zelko -o "cat >>'$E2E_DIR/terminal.out'"
}

# e2e_sign_on [NAME [PASSWORD]]: signs on at the sign-on screen a station starts with
# (SUPERVISOR and the demo password unless told), then waits for the report form.
e2e_sign_on() {
  local name=${1:-SUPERVISOR} password=${2:-$E2E_DEMO_PASSWORD}
  e2e_wait_for "Sign-on name"
  e2e_settle
  e2e_keys -l "$name"
  e2e_keys Tab
  e2e_keys -l "$password"
  e2e_keys Enter
  e2e_wait_for "Doctor or location code"
}

# e2e_last_row: the screen's last row, where the status line says why an entry was refused.
e2e_last_row() { e2e_row $((E2E_ROWS - 1)); }

# The screen as text, one line per row.
e2e_screen() { e2e_tmux capture-pane -p -t zelko; }

# One row of the screen, counting from 0.
e2e_row() { e2e_screen | sed -n "$(($1 + 1))p"; }

# "ROW COLUMN" of the cursor.
e2e_cursor() { e2e_tmux display-message -p -t zelko '#{cursor_y} #{cursor_x}'; }

# e2e_form_row TEXT: the screen row (from 0) of the first line below the menu bar that shows
# the text, such as a label of the report form.
e2e_form_row() {
  local n
  n=$(e2e_screen | tail -n +2 | grep -nF -- "$1" | head -n 1 | cut -d: -f1)
  [ -n "$n" ] || e2e_fail "no row shows \"$1\""
  echo "$n"
}

# The cursor's row.
e2e_cursor_row() { e2e_cursor | cut -d' ' -f1; }

# e2e_keys KEY...: keys in tmux's names (Tab, BTab, Up, Down, Space, Escape, Enter, F2, M-x, C-c)
# or plain text with -l.
e2e_keys() { e2e_tmux send-keys -t zelko "$@"; }

# e2e_wait_for TEXT [SECONDS]: until the text is on the screen.
e2e_wait_for() {
  local text=$1 timeout=${2:-$E2E_TIMEOUT}
  local deadline=$((SECONDS + timeout))
  while ! e2e_screen | grep -qF -- "$text"; do
    [ $SECONDS -lt $deadline ] || e2e_fail "\"$text\" did not appear within ${timeout}s"
    sleep 0.1
  done
}

# e2e_wait_shown TEXT [SECONDS]: until the text is on the screen or was sent to the terminal
# since the station started, for a message shown only while something lasts: a loaded machine
# may take a screen capture only after it has gone.
e2e_wait_shown() {
  local text=$1 timeout=${2:-$E2E_TIMEOUT}
  local deadline=$((SECONDS + timeout))
  while ! e2e_screen | grep -qF -- "$text" && ! grep -qaF -- "$text" "$E2E_DIR/terminal.out"; do
    [ $SECONDS -lt $deadline ] || e2e_fail "\"$text\" was not shown within ${timeout}s"
    sleep 0.1
  done
}

# e2e_wait_gone TEXT [SECONDS]: until the text has left the screen.
e2e_wait_gone() {
  local text=$1 timeout=${2:-$E2E_TIMEOUT}
  local deadline=$((SECONDS + timeout))
  while e2e_screen | grep -qF -- "$text"; do
    [ $SECONDS -lt $deadline ] || e2e_fail "\"$text\" was still on the screen after ${timeout}s"
    sleep 0.1
  done
}

# e2e_settle: until the screen and cursor have not changed for a moment, after keys were sent.
e2e_settle() {
  local last="" now deadline=$((SECONDS + E2E_TIMEOUT)) same=0
  while [ $same -lt 3 ]; do
    sleep 0.1
    now="$(e2e_screen)$(e2e_cursor)"
    if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; fi
    last=$now
    [ $SECONDS -lt $deadline ] || e2e_fail "the screen did not settle"
  done
}

# e2e_wait_cursor_moves FROM: until the cursor stands elsewhere than "ROW COLUMN".
e2e_wait_cursor_moves() {
  local from=$1 deadline=$((SECONDS + E2E_TIMEOUT))
  while [ "$(e2e_cursor)" = "$from" ]; do
    [ $SECONDS -lt $deadline ] || e2e_fail "the cursor stayed at $from"
    sleep 0.1
  done
}

# e2e_menu_sign_off: chooses "Sign off" in the report form's Technologist menu (the menu bar's
# third); what follows it is the caller's to wait for.
e2e_menu_sign_off() {
  e2e_keys F10
  e2e_wait_for "Sign o"
  e2e_keys Right Right
  e2e_wait_for "Sign off"
  e2e_keys -l "f"
}

# e2e_leave_station: from the report form, signs off through the menu bar and leaves at the
# sign-on screen with ESC; the station must end with status 0 and the terminal as it was.
e2e_leave_station() {
  e2e_menu_sign_off
  e2e_wait_for "Sign-on name"
  e2e_keys Escape
  e2e_wait_station_ended
  e2e_assert_equal "the station's exit status" "0" "$E2E_STATUS"
  e2e_assert_terminal_restored
}

e2e_assert_screen_has() {
  e2e_screen | grep -qF -- "$1" || e2e_fail "the screen does not show \"$1\""
}

e2e_assert_screen_lacks() {
  if e2e_screen | grep -qF -- "$1"; then e2e_fail "the screen shows \"$1\""; fi
}

# e2e_assert_equal WHAT EXPECTED ACTUAL
e2e_assert_equal() {
  [ "$2" = "$3" ] || e2e_fail "$1: expected \"$2\", got \"$3\""
}

# e2e_wait_station_ended: until the program has left and the script around it has noted how.
e2e_wait_station_ended() {
  e2e_wait_for "E2E-STATION-ENDED"
  E2E_STATUS=$(cat "$E2E_DIR/station.status")
}

# e2e_assert_terminal_restored: the terminal modes after the program are those before it.
e2e_assert_terminal_restored() {
  cmp -s "$E2E_DIR/modes.before" "$E2E_DIR/modes.after" ||
    e2e_fail "the terminal modes were not restored: $(cat "$E2E_DIR/modes.before") became $(cat "$E2E_DIR/modes.after")"
  local alternate
  alternate=$(e2e_tmux display-message -p -t zelko '#{alternate_on}')
  [ "$alternate" = "0" ] || e2e_fail "the terminal was left on the alternate screen"
}

