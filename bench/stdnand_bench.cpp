// Host cost of the standard NAND algorithm's whole-device steps on the simulated programmer:
// the power-up bad-block scan of 16384 blocks on four sockets, and a full-device erase.
#include <benchmark/benchmark.h>

#include <memory>

#include "device/SAM_K9WAG08U1A_TSOP.h"
#include "framework/LM_Phapi.h"
#include "framework/lm_alg.h"
#include "nand/stdnand.h"
#include "platform/PlatformPorts.h"
#include "sim/Programmer.h"
#include "sim/kernel/SimKernel.h"

namespace {

struct Job {
  Job() {
    kernel = std::make_unique<sim::SimKernel>(sim::SimKernel::Mode::Deterministic, &prog.clock);
    kernel->AttachCaller("host");
    platform::Attach(kernel.get(), &prog.Hardware());
    theLM_Phapi.ResetDefaults();
    LM_Phapi::LMRegisterAPI(&prog.host);
    prog.host.SetParam("Bad block handling type", 1);
    prog.host.SetRecorded(sim::HostEventKind::kSocketStateGet, false);
    zr = AlgoCreate();
    zr->ProgApiPtrSet(&prog.host);
    nand = static_cast<StdNand*>(static_cast<FlashAlg*>(zr));
    zr->Initialize();
  }
  ~Job() {
    ZrAlgorithm::AlgorithmDestruct(zr);
    LM_Phapi::LMRegisterAPI(nullptr);
    kernel.reset();
    platform::Attach(nullptr, nullptr);
  }
  sim::Programmer prog;
  std::unique_ptr<sim::SimKernel> kernel;
  ZrAlgorithm* zr = nullptr;
  StdNand* nand = nullptr;
};

void BM_PowerUpScan(benchmark::State& state) {
  Job job;
  for (int dut = 0; dut < 4; ++dut) job.prog.Chip(dut)->SetFactoryBad(100 + dut);
  uint64_t device_us = 0;
  for (auto _ : state) {
    uint64_t start = job.prog.clock.NowUs();
    job.zr->PowerUp();
    device_us = job.prog.clock.NowUs() - start;
    job.zr->PowerDown();
  }
  state.counters["device_ms"] = static_cast<double>(device_us) / 1000.0;
}
BENCHMARK(BM_PowerUpScan)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FullErase(benchmark::State& state) {
  Job job;
  job.zr->PowerUp();
  uint64_t device_us = 0;
  for (auto _ : state) {
    uint64_t start = job.prog.clock.NowUs();
    benchmark::DoNotOptimize(job.nand->Erase());
    device_us = job.prog.clock.NowUs() - start;
  }
  state.counters["device_ms"] = static_cast<double>(device_us) / 1000.0;
}
BENCHMARK(BM_FullErase)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
