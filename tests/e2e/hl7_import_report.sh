#!/usr/bin/env bash
# From the lab's HL7 feed to the report, as the README's "Getting results in" walks through it:
# the five sample files are imported into a fresh installation (their procedures added as they
# come) and nothing is refused; `zelko report` to the display site over the CBC's dates lists
# its four panic-high results under the ordering doctor, with the ranges and decimals as sent;
# the abnormal report adds the low, the high and the abnormal coded and text results, never the
# normal ones; a range that misses the message finds nothing.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
# The message's times carry their offset; the records keep this machine's local time.
export TZ=UTC

samples="${ZELKO_SOURCE_DIR:-$(dirname "$0")/../..}/tests/integration/hl7/samples"
[ -r "$samples/LRI_2.0-NG_CBC_Typ_Message.hl7" ] || e2e_fail "the samples in $samples cannot be read"

"$ZELKO" init "$E2E_LAB" >"$E2E_DIR/init.out" 2>&1 || { cat "$E2E_DIR/init.out" >&2; e2e_fail "zelko init failed"; }
"$ZELKO" import hl7 --install "$E2E_LAB" --add-procedures "$samples"/*.hl7 >"$E2E_DIR/import.out" 2>&1 ||
  { cat "$E2E_DIR/import.out" >&2; e2e_fail "the import failed"; }
grep -q "^Imported: *5$" "$E2E_DIR/import.out" || e2e_fail "not every message was imported: $(cat "$E2E_DIR/import.out")"
grep -q "^Refused: *0$" "$E2E_DIR/import.out" || e2e_fail "a message was refused: $(cat "$E2E_DIR/import.out")"
e2e_assert_equal "refused messages kept" "No refused messages are kept." \
  "$("$ZELKO" import problems --install "$E2E_LAB")"

# report KIND FROM TO: the report to the display site; its text in $E2E_DIR/KIND.txt, its
# exit status in $status.
report() {
  status=0
  "$ZELKO" report --install "$E2E_LAB" --kind "$1" --site Screen --from "$2" --to "$3" \
    >"$E2E_DIR/$1.txt" 2>"$E2E_DIR/$1.err" || status=$?
}
# result_lines FILE: the report's result lines (indented under the patient line).
result_lines() { grep -E '^    [^ ]' "$1" || true; }
# has_result FILE NAME VALUE: a result line of that procedure with that value.
has_result() {
  grep -qE "^    $2 .* $3 " "$1" || e2e_fail "$(basename "$1") has no $2 of $3: $(cat "$1")"
}

# The observations were made on 01/03/2011 and reported on 01/04/2011.
report critical 01/03/2011 01/04/2011
[ "$status" = 0 ] || e2e_fail "the critical report exited $status: $(cat "$E2E_DIR/critical.err")"
critical="$E2E_DIR/critical.txt"
grep -qF "Critical Results Report for Radon, Nicholas: 01/03/2011 to 01/04/2011" "$critical" ||
  e2e_fail "the critical report is not under the ordering doctor: $(cat "$critical")"
grep -qE "^Jones, William A\. +PATID1234 +R-991133" "$critical" ||
  e2e_fail "the patient line is missing: $(cat "$critical")"
e2e_assert_equal "critical result lines" 4 "$(result_lines "$critical" | wc -l)"
has_result "$critical" "Leukocytes" 105600
has_result "$critical" "Eosinophils" 2.10
has_result "$critical" "Lymphocytes" 41.2
has_result "$critical" "Neutrophils" 58.0
grep -qF "2.10 P   (  0.00 -   0.45)" "$critical" || e2e_fail "the eosinophils' range is not as sent: $(cat "$critical")"
grep -qF "58.0 P   (   1.5 -    7.0)" "$critical" || e2e_fail "the neutrophils' range is not as sent: $(cat "$critical")"
! grep -q "Hemoglobin" "$critical" || e2e_fail "the critical report lists the low hemoglobin"
grep -q "Form accepted; scanning results..." "$E2E_DIR/critical.err" ||
  e2e_fail "the host's messages are not on standard error: $(cat "$E2E_DIR/critical.err")"

report abnormal 01/03/2011 01/04/2011
[ "$status" = 0 ] || e2e_fail "the abnormal report exited $status: $(cat "$E2E_DIR/abnormal.err")"
abnormal="$E2E_DIR/abnormal.txt"
grep -qF "Abnormal Results Report for Radon, Nicholas" "$abnormal" ||
  e2e_fail "the abnormal report is not under the ordering doctor: $(cat "$abnormal")"
# The four panic highs, the low hemoglobin (L), the anisocytosis (A) and the three morphology
# findings (A): nine lines, and none of the normal results.
e2e_assert_equal "abnormal result lines" 9 "$(result_lines "$abnormal" | wc -l)"
has_result "$abnormal" "Leukocytes" 105600
has_result "$abnormal" "Neutrophils" 58.0
has_result "$abnormal" "Hemoglobin" 12.5
grep -qE "^    Anisocytosis .*Present \+\+ out of \+\+\+\+" "$abnormal" || e2e_fail "no anisocytosis: $(cat "$abnormal")"
grep -qF "Many spherocytes present." "$abnormal" || e2e_fail "no erythrocyte morphology: $(cat "$abnormal")"
grep -qF "Reactive morphology in lymphoid cells." "$abnormal" || e2e_fail "no leukocyte morphology"
grep -qF "Platelets show defective granulation." "$abnormal" || e2e_fail "no platelet morphology"
for normal in "Erythrocytes \[" "Hematocrit" "Platelets \[" "Hypochromia" "Basophils"; do
  ! grep -qE "^    $normal" "$abnormal" || e2e_fail "the abnormal report lists a normal result ($normal)"
done

# The day after the report finds nothing, and says so in its exit status.
report critical 01/05/2011 12/31/2011
e2e_assert_equal "exit status of a range without results" 4 "$status"
[ ! -s "$E2E_DIR/critical.txt" ] || e2e_fail "a report without results wrote: $(cat "$E2E_DIR/critical.txt")"
grep -qF "No results matched the report" "$E2E_DIR/critical.err" || e2e_fail "nothing said: $(cat "$E2E_DIR/critical.err")"

# Nothing is left in TEMP.
[ -z "$(ls -A "$E2E_LAB/DATA/TEMP")" ] || e2e_fail "report files were left in TEMP: $(ls "$E2E_LAB/DATA/TEMP")"
echo "PASS"
