// The result messages the HL7 benchmarks send, the same for the file import and the listener so
// that their rates compare: ORU^R01 with per_message numeric results of ten chemistry codes,
// 5,000 patients and 40 doctors in turn; and an installation whose catalogue has those codes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "bench/bench_support.h"
#include "host/services/catalogue.h"

namespace zelko::bench {

inline constexpr const char* kFeedCodes[] = {"GLU", "NA",   "K",  "CL",  "CO2",
                                             "BUN", "CREA", "CA", "ALB", "TP"};

// Message number m, segments ending in carriage returns, not framed.
inline std::string result_message(int m, int per_message) {
  std::ostringstream out;
  out << "MSH|^~\\&|LIS|MAIN|||20240301" << (10 + m % 10) << "0000||ORU^R01|M" << m << "|P|2.5\r"
      << "PID|1||MRN" << m % 5000 << "||Doe" << m % 5000 << "^Ann||19700101|F\r"
      << "PV1|1|O|||||D" << m % 40 << "^Doctor^Number\r"
      << "OBR|1||LN" << m << "|CHEM|||20240301080000\r";
  for (int i = 0; i < per_message; ++i) {
    out << "OBX|" << i + 1 << "|NM|" << kFeedCodes[i % 10] << "||" << (m * 7 + i) % 200 << "."
        << i % 10 << "|mmol/L|10 - 100|" << ((m + i) % 3 ? "N" : "H") << "|||F\r";
  }
  return out.str();
}

// A fresh installation, current while it lives, with the feed's ten procedures.
class FeedLab {
 public:
  explicit FeedLab(const std::filesystem::path& root) : lab_(root) {
    services::CatalogueBatch batch;
    uint16_t number = 1;
    for (const char* code : kFeedCodes) {
      services::ProcedureDef p;
      p.number = number++;
      p.code = code;
      p.name = code;
      p.decimals = 1;
      batch.procedures.push_back(p);
    }
    lab_.add_to_catalogue(batch);
  }

 private:
  EmptyInstallation lab_;
};

}  // namespace zelko::bench
