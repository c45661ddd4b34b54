// The record buffers bound to the laboratory files once at entry; every read overwrites them.
#pragma once

#include "platform/lab_records.h"

extern PatientRecord patient_buffer;
extern RequestRecord request_buffer;
extern ResultRecord result_buffer;
extern ResultIndexRecord result_index_buffer;

// Binds the four buffers in the order patients, requests, results, result index.
void BindLabBuffers();
