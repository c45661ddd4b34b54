// The definitions of the record files the host serves: the laboratory's patients, requests,
// results and result index, and the technologist passwords file.
#pragma once

#include "host/records/record_definition.h"

// Used only inside the host library: bound directly, without symbol interposition.
#pragma GCC visibility push(hidden)

namespace zelko::records {

extern const FileDef kPatientsFile;     // PatientRecord, key 4
extern const FileDef kRequestsFile;     // RequestRecord, keys 0 and 4
extern const FileDef kResultsFile;      // ResultRecord, key 0
extern const FileDef kResultIndexFile;  // ResultIndexRecord, keys 0 and 2
extern const FileDef kPasswordsFile;    // TechPasswordRecord, keys 0 and 1

#pragma GCC visibility pop

}  // namespace zelko::records
