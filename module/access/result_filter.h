// Removing confidential procedures and panels from a result record in memory.
#pragma once

#include "platform/catalogue.h"
#include "platform/lab_records.h"

// 3 done, 0 failure (reason through GetConCheckMsg).
int ModifyResultRecord(ResultRecord* record, ProcHandle* catalogue);
void removePanel(const uint16_t* list, int count, ResultRecord* record, int* position);
