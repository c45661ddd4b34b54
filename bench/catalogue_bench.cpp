// The procedure catalogue as the confidentiality filter uses it: a handle opened and closed for
// every result record, a selection and an attribute read per entry and panel member. With the
// module's own handle open these run no SQL; the outermost open reads the version counter.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "host/services/catalogue.h"
#include "platform/catalogue.h"

namespace {

using zelko::services::CatalogueBatch;

constexpr int kProcedures = 2000;  // numbers 1..2000; every tenth from 1001 on a panel of 9

// A temporary installation holding a catalogue of the size of a large lab's.
class BenchInstallation {
 public:
  BenchInstallation() {
    CatalogueBatch batch;
    for (int n = 1; n <= kProcedures; ++n) {
      zelko::services::ProcedureDef p;
      p.number = static_cast<uint16_t>(n);
      p.code = "P" + std::to_string(n);
      p.name = "Procedure " + std::to_string(n);
      const bool panel = n > 1000 && n % 10 == 0;
      p.type = panel ? PROC_TYPE_PANEL : PROC_TYPE_NUMERIC;
      p.flags = n % 97 == 0 ? uint32_t{PROC_CONFIDENTIAL} : 0u;
      batch.procedures.push_back(p);
      if (panel) {
        zelko::services::PanelDef def{static_cast<uint16_t>(n), {}};
        for (int m = 1; m <= 9; ++m) def.members.push_back(static_cast<uint16_t>(n - m));
        batch.panels.push_back(def);
      }
      zelko::services::RangeDef r;
      r.proc_number = static_cast<uint16_t>(n);
      r.low = 1;
      r.high = 10;
      batch.ranges.push_back(r);
    }
    lab_.add_to_catalogue(batch);
  }

 private:
  zelko::bench::EmptyInstallation lab_;
};

// One result record of 20 entries, two of them panels, examined as the filter does.
void BM_FilterRecordWithOuterHandle(benchmark::State& state) {
  BenchInstallation inst;
  ProcHandle outer = 0;
  proc_open(&outer);
  uint16_t members[1000];
  for (auto _ : state) {
    ProcHandle h = 0;
    proc_open(&h);
    for (int e = 0; e < 20; ++e) {
      const uint16_t number = static_cast<uint16_t>(e < 2 ? 1010 + 10 * e : 1 + 37 * e);
      proc_select(h, number);
      int type = 0;
      proc_get_type(h, &type);
      if (type == PROC_TYPE_PANEL) {
        proc_get_members(h, members, 1000, 1);
        for (int m = 0; members[m] != 0; ++m) {
          uint32_t flags = 0;
          proc_select(h, members[m]);
          proc_get_flags(h, &flags);
          benchmark::DoNotOptimize(flags);
        }
      } else {
        uint32_t flags = 0;
        proc_get_flags(h, &flags);
        benchmark::DoNotOptimize(flags);
      }
    }
    proc_close(h);
  }
  state.SetItemsProcessed(state.iterations());
  proc_close(outer);
}
BENCHMARK(BM_FilterRecordWithOuterHandle);

void BM_OpenCloseNested(benchmark::State& state) {
  BenchInstallation inst;
  ProcHandle outer = 0;
  proc_open(&outer);
  for (auto _ : state) {
    ProcHandle h = 0;
    proc_open(&h);
    proc_close(h);
  }
  proc_close(outer);
}
BENCHMARK(BM_OpenCloseNested);

// The outermost open: one read of the version counter.
void BM_OpenCloseOutermost(benchmark::State& state) {
  BenchInstallation inst;
  for (auto _ : state) {
    ProcHandle h = 0;
    proc_open(&h);
    proc_close(h);
  }
}
BENCHMARK(BM_OpenCloseOutermost);

void BM_LoadCatalogue(benchmark::State& state) {
  BenchInstallation inst;
  ProcHandle h = 0;
  for (auto _ : state) {
    // A changed catalogue is loaded again at the next outermost open.
    state.PauseTiming();
    zelko::db::current_installation()->db().exec(
        "UPDATE catalogue_version SET version = version + 1");
    state.ResumeTiming();
    proc_open(&h);
    proc_close(h);
  }
  state.SetLabel(std::to_string(kProcedures) + " procedures");
}
BENCHMARK(BM_LoadCatalogue)->Unit(benchmark::kMillisecond);

}  // namespace
