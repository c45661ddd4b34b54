// How the report run meets its record reads: end of file and key not found keep their meaning
// (a walk ends, a record is not there); any other status is a failure that ends the run, logged
// once with the status and the file. A result whose request or patient is missing is logged
// once per run with its number, and the scan goes on without it.
#pragma once

#include <cstdint>

// A new run: no failure, nothing logged as missing.
void ClearRecordReads();

// True when the status of a read of the file is a failure; the first failure of the run is
// logged, naming the file, the status and, when key_name is given, the key looked up.
bool ReadFailed(int32_t status, const char* file, const char* key_name, uint32_t key);
// Whether a read of this run has failed: the run stops and its report is incomplete.
bool RunReadFailed();
// How many reads of this run have failed.
int ReadFailures();

// Logs, once per run for each result, that its request (patient_number 0) or its patient is
// missing.
void ReportMissingRecord(uint32_t result_number, uint32_t patient_number);
// Logs how many more were missing than were logged one by one.
void EndMissingRecords();
