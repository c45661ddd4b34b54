// Fixed-width text: blank-padded, often without a terminating NUL, copied by width. Only the
// blank (character 32) counts as blank.
#pragma once

// Length up to and including the last non-blank character, looking at no more than n
// characters and stopping at a NUL; 0 means blank.
int trimmed_length(const char* text, int n);

// In place: drops the leading blanks of the first n characters, moves the rest to the front
// until a NUL or the n-th character, and blank-fills the remainder. Writes no NUL and leaves
// the byte after the n characters alone.
void left_justify(char* text, int n);

// Copies at most n characters of source, stopping at a NUL, then left-justifies the n: the
// field ends up blank-padded. A null source gives all blanks. Writes exactly n characters.
void CopyJustified(char* field, const char* source, int n);

// A character a text field takes: from the blank up, but not DEL.
inline bool IsPrintable(int character) { return character >= 32 && character != 127; }

// The byte with an ASCII capital made a small letter.
unsigned char FoldCase(char c);

// Compares two 8-character doctor or location codes with ASCII capitals folded to small
// letters, byte by byte as unsigned values: <0, 0 or >0.
int CompareDoctorCodes(const char* a, const char* b);

// True when the first n characters are all blanks (a NUL ends the text).
bool IsBlankText(const char* text, int n);
