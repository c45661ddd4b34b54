/*
 * Handles blank-padded fields by width: trimmed_length measures them, left_justify shifts them in
 * place, and IsBlankText and CopyJustified build on those two.
 */
#include "module/common/fixed_text.h"

int trimmed_length(const char* text, int n) {
  int length = 0;
  for (int i = 0; i < n && text[i] != '\0'; ++i) {
    if (text[i] != ' ') length = i + 1;
  }
  return length;
}

void left_justify(char* text, int n) {
  int from = 0;
  while (from < n && text[from] == ' ') ++from;
  int to = 0;
  while (from < n && text[from] != '\0') text[to++] = text[from++];
  while (to < n) text[to++] = ' ';
}

void CopyJustified(char* field, const char* source, int n) {
  // The NULs mark where the source ended, so left_justify stops there: " X" in a field of 4
  // becomes "X" and three blanks.
  for (int i = 0; i < n; ++i) field[i] = '\0';
  if (source != nullptr) {
    for (int i = 0; i < n && source[i] != '\0'; ++i) field[i] = source[i];
  }
  left_justify(field, n);
}

unsigned char FoldCase(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}

// Reads up to 8 bytes of both codes; a NUL does not end the comparison.
int CompareDoctorCodes(const char* a, const char* b) {
  for (int i = 0; i < 8; ++i) {
    const unsigned char x = FoldCase(a[i]);
    const unsigned char y = FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool IsBlankText(const char* text, int n) { return trimmed_length(text, n) == 0; }
