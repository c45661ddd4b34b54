/*
 * Holds one buffer for each laboratory file and hands their addresses to the record manager.
 */
#include "module/report/lab_buffers.h"

#include "platform/record_manager.h"

PatientRecord patient_buffer;
RequestRecord request_buffer;
ResultRecord result_buffer;
ResultIndexRecord result_index_buffer;

void BindLabBuffers() {
  patient_bind(&patient_buffer);
  request_bind(&request_buffer);
  result_bind(&result_buffer);
  result_index_bind(&result_index_buffer);
}
