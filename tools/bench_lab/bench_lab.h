// The large lab for benchmarks: a calendar year of results for a lab of any size, from a fixed
// seed, so that runs on other days and machines compare. For N result-index entries it holds
// N / 20 patients, up to 300 doctors and locations (N / 3333, at least 12), one request and one
// result of about 8 entries per index entry, a few percent of the results abnormal and a tenth
// of those critical, and confidential procedures and panels. Results are numbered as their
// specimens arrive; the index dates them when the specimens were taken, minutes to hours
// before. Used by `zelko init --bench N`, the report benchmark and its test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "host/core/status.h"
#include "tools/install/installation_builder.h"

namespace zelko::bench_lab {

inline constexpr uint64_t kDefaultSeed = 20250101;
inline constexpr int kDefaultYear = 2025;
// Changes whenever the same options make a different lab (records or their indexes), so that
// a lab made by an older build is made again rather than measured.
inline constexpr int kFormatVersion = 3;

// The two printer sites of the lab: one may receive confidential results, the other may not.
inline constexpr const char* kConfidentialPrinter = "Bench Printer Confidential";
inline constexpr const char* kRestrictedPrinter = "Bench Printer";

// The file in the installation's root that says what was generated.
inline constexpr const char* kStampFile = "bench_lab.txt";

struct BenchLabOptions {
  uint64_t entries = 1'000'000;  // result-index entries, one result and one request each
  uint64_t seed = kDefaultSeed;
  int year = kDefaultYear;  // the index dates cover this calendar year
};

// What was made, as the stamp file states it.
struct BenchLab {
  BenchLabOptions options;
  int format = kFormatVersion;
  uint64_t patients = 0;
  uint64_t doctors = 0;
  uint64_t locations = 0;
  uint64_t entries = 0;               // result-index entries = requests = results
  uint64_t result_entries = 0;        // entries of all results
  uint64_t abnormal_results = 0;      // with an abnormal entry, before any filtering
  uint64_t critical_results = 0;      // with a critical entry, before any filtering
  uint64_t confidential_results = 0;  // with a confidential procedure or panel member
  double seconds = 0;                 // time taken to fill the records
};

// Largest lab the generator makes: result numbers and index dates stay well inside 32 bits.
inline constexpr uint64_t kMaxEntries = 100'000'000;

// Fills the current installation, which must be new (as create_installation leaves it while it
// populates): sites, doctors and locations, the catalogue, patients, then the requests, results
// and index entries in date order, committed in large transactions.
Result<BenchLab> fill_bench_lab(const BenchLabOptions& options);

// Readies the options of a new installation for the benchmark lab: its name and heading and the
// step that fills it and writes the stamp file. What was made goes to *made.
void prepare_bench_installation(install::InitOptions& init, const BenchLabOptions& options,
                                BenchLab* made);

// The stamp file's text ("key = value" lines) and its reading; nullopt when the file is missing
// or not one the generator wrote.
std::string stamp_text(const BenchLab& lab);
std::optional<BenchLab> read_stamp(const std::filesystem::path& installation_root);

}  // namespace zelko::bench_lab
