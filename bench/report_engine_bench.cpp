// The report engine's own work: collecting 100,000 (patient, doctor) rows in table order, and
// the scan's per-record selection (filter and flag test) set against the bare record reads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "bench/bench_support.h"
#include "host/db/installation.h"
#include "host/records/lab_writer.h"
#include "host/services/catalogue.h"
#include "module/access/confidentiality.h"
#include "module/entry/module_state.h"
#include "module/report/doctor_table.h"
#include "module/report/lab_buffers.h"
#include "module/report/result_selection.h"
#include "platform/platform.h"

namespace {

void BM_DoctorTableAdd(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int doctors = static_cast<int>(state.range(1));
  char code[16];
  for (auto _ : state) {
    ClearDoctorTable();
    for (int n = 0; n < rows; ++n) {
      std::snprintf(code, sizeof code, "DR%05d ", (n * 7919) % doctors % 100000);
      patient_buffer.patient_number = static_cast<uint32_t>(n + 1);
      AddDoctorEntry(code);
    }
    // The printing pass reads every row in order once.
    uint64_t sum = 0;
    for (int i = 0; i < DoctorTableRows(); ++i) sum += DoctorTableRow(i)->patient_number;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * rows);
  ClearDoctorTable();
}
BENCHMARK(BM_DoctorTableAdd)
    ->Args({100000, 1})
    ->Args({100000, 300})
    ->Args({100000, 100000})
    ->Unit(benchmark::kMillisecond);

constexpr uint32_t kResults = 100000;
constexpr int kEntries = 8;

// A temporary installation with kResults indexed results of kEntries entries each; every
// hundredth result carries an abnormal flag, every seventh entry a confidential procedure.
class ScanInstallation {
 public:
  ScanInstallation() {
    zelko::services::CatalogueBatch batch;
    for (uint16_t n = 1; n <= 70; ++n) {
      zelko::services::ProcedureDef p;
      p.number = n;
      p.code = "P" + std::to_string(n);
      p.name = "Procedure " + std::to_string(n);
      p.flags = n % 7 == 0 ? uint32_t{PROC_CONFIDENTIAL} : 0u;
      batch.procedures.push_back(p);
    }
    lab_.add_to_catalogue(batch);

    zelko::records::LabWriter writer(zelko::db::current_installation()->db());
    for (uint32_t r = 1; r <= kResults; ++r) {
      ResultRecord result;
      std::memset(&result, 0, sizeof result);
      result.result_number = r;
      result.entry_count = kEntries;
      for (int e = 0; e < kEntries; ++e) {
        ResultEntry& entry = result.entries[e];
        entry.proc_number = static_cast<uint16_t>(1 + (r + static_cast<uint32_t>(e)) % 70);
        entry.entry_status = ENTRY_STATUS_REPORTABLE;
        entry.flag_word = r % 100 == 0 && e == kEntries - 1 ? 0x0080 : 0;
      }
      ResultIndexRecord index;
      std::memset(&index, 0, sizeof index);
      index.index_kind = 2;
      index.index_state = 2;
      index.result_number = r;
      index.index_date = 1000000 + r;
      if (!writer.add(result) || !writer.add(index)) throw std::runtime_error("no records");
    }
    if (!writer.commit()) throw std::runtime_error("no commit");
    BindLabBuffers();
    proc_open(&catalogue_handle);
  }
  ~ScanInstallation() {
    proc_close(catalogue_handle);
    catalogue_handle = 0;
  }

 private:
  zelko::bench::EmptyInstallation lab_;  // goes after the handle is closed
};

// Walks the result index by key 2 as the scan does; the callback does the per-record work.
template <typename PerRecord>
void WalkIndex(benchmark::State& state, PerRecord per_record) {
  uint64_t found = 0;
  for (auto _ : state) {
    unsigned char key[6] = {2, 2, 0, 0, 0, 0};
    for (int32_t status = result_index_call(RM_GET_GE, key, 2);
         status == 0 && result_index_buffer.index_kind == 2;
         status = result_index_call(RM_GET_NEXT, key, 2)) {
      found += per_record(result_index_buffer.result_number);
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kResults);
}

// The same reads with nothing of the report's: the index walk and one result read each.
void BM_ScanBareReads(benchmark::State& state) {
  ScanInstallation inst;
  WalkIndex(state, [](uint32_t result_number) {
    uint32_t key = result_number;
    return result_call(RM_GET_EQUAL, &key, 0) == 0 ? 1 : 0;
  });
}
BENCHMARK(BM_ScanBareReads)->Unit(benchmark::kMillisecond);

// ResultIsFlagged on every record, for a destination that may see everything (0) and for one
// whose confidential procedures are filtered out (1).
void BM_ScanSelection(benchmark::State& state) {
  ScanInstallation inst;
  conCheckFlags = CON_INIT | (state.range(0) == 0 ? uint32_t{CON_DEST_OK} : 0u);
  WalkIndex(state,
            [](uint32_t result_number) { return ResultIsFlagged(result_number, 0) ? 1 : 0; });
  conCheckFlags = 0;
}
BENCHMARK(BM_ScanSelection)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
