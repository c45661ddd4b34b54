// The body of the report for one doctor table row.
#pragma once

#include <cstdint>

void PrintDoctorEntry(int row, int critical);
void FormatPatientName(char* destination, int length);
bool FlagLetter(uint16_t flag_word, char* letter);
