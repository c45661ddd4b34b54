// The report engine's in-memory work: collecting 100,000 (patient, doctor) rows in table order.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "module/report/doctor_table.h"
#include "module/report/lab_buffers.h"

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

}  // namespace
