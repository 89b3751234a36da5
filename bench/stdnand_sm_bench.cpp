// Host cost per page of a program pass on the accelerated FPGA, on the sequence machine and on the plain path: on
// the simulated programmer, and the module's own share (the hardware answering every access at once). Counters:
// host_ns_per_page (host time per programmed page), device_us_per_page (the simulated programmer's time per page)
// and fpga_accesses_per_page.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <unordered_map>
#include <vector>

#include "device/SAM_K9WAG08U1A_TSOP.h"
#include "framework/FpgaRegs.h"
#include "framework/LM_Phapi.h"
#include "framework/lm_alg.h"
#include "nand/stdnand.h"
#include "platform/PlatformPorts.h"
#include "platform/Ppc8xx.h"
#include "sim/Programmer.h"
#include "sim/kernel/SimKernel.h"
#include "bench/support/IdleHardware.h"

namespace {

constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kPages = 64;
constexpr uint32_t kBlocks = 8;
constexpr uint32_t kPlainPath = 1u << 2;  // AlgFlags

struct Job {
  Job() : saved(k9wag08u1a::_parms) {
    prog.SetAccelerated();
    kernel = std::make_unique<sim::SimKernel>(sim::SimKernel::Mode::Deterministic, &prog.clock);
    kernel->AttachCaller("host");
    platform::Attach(kernel.get(), &prog.Hardware());
    theLM_Phapi.ResetDefaults();
    LM_Phapi::LMRegisterAPI(&prog.host);
    prog.host.SetParam("Bad block handling type", 1);
    zr = AlgoCreate();
    zr->ProgApiPtrSet(&prog.host);
    nand = static_cast<StdNand*>(static_cast<FlashAlg*>(zr));
    zr->Initialize();
    zr->PowerUp();
    image.resize(kBlocks * kPages * kPageBytes);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + (i >> 11));
    for (size_t p = 0; p < kBlocks * kPages; ++p)
      for (uint32_t i = 2048; i < kPageBytes; ++i) image[p * kPageBytes + i] = 0xFF;  // no marks in the spare
  }
  ~Job() {
    platform::Attach(kernel.get(), &prog.Hardware());
    ZrAlgorithm::AlgorithmDestruct(zr);
    LM_Phapi::LMRegisterAPI(nullptr);
    kernel.reset();
    platform::Attach(nullptr, nullptr);
    k9wag08u1a::_parms = saved;
  }
  int Program() {
    ImagePageInfo info{};
    info.buf_p = image.data();
    info.buf_end_p = image.data() + image.size() - 1;
    info.num_blks = kBlocks;
    return nand->Program(info);
  }
  void Fresh() {
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
    prog.host.ClearRecords();
  }

  DEVPARMS saved;
  sim::Programmer prog;
  std::unique_ptr<sim::SimKernel> kernel;
  ZrAlgorithm* zr = nullptr;
  StdNand* nand = nullptr;
  std::vector<uint8_t> image;
};

void ProgramPass(benchmark::State& state, bool machine) {
  Job job;
  if (!machine) k9wag08u1a::_parms.AlgFlags |= kPlainPath;
  if (job.nand->UseSequenceMachine() != machine) {
    state.SkipWithError("wrong path");
    return;
  }
  // The first program after the power-up has duties of its own.
  if (job.Program() != 0) {
    state.SkipWithError("program failed");
    return;
  }
  uint64_t device_us = 0, accesses = 0;
  double host_ns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    job.Fresh();
    const uint64_t start = job.prog.clock.NowUs();
    const uint64_t first = job.prog.fpga.Reads() + job.prog.fpga.Writes();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const int result = job.Program();
    host_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    if (result != 0) {
      state.SkipWithError("program failed");
      break;
    }
    state.PauseTiming();
    device_us = job.prog.clock.NowUs() - start;
    accesses = job.prog.fpga.Reads() + job.prog.fpga.Writes() - first;
    state.ResumeTiming();
  }
  const double pages = double(state.iterations()) * kBlocks * kPages;
  state.counters["host_ns_per_page"] = host_ns / pages;
  state.counters["device_us_per_page"] = static_cast<double>(device_us) / (kBlocks * kPages);
  state.counters["fpga_accesses_per_page"] = static_cast<double>(accesses) / (kBlocks * kPages);
}

void BM_ProgramSequenceMachine(benchmark::State& state) { ProgramPass(state, true); }
void BM_ProgramPlainPath(benchmark::State& state) { ProgramPass(state, false); }
BENCHMARK(BM_ProgramSequenceMachine)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_ProgramPlainPath)->Unit(benchmark::kMillisecond)->Iterations(50);

void ModuleOnlyPass(benchmark::State& state, bool machine) {
  Job job;
  if (!machine) k9wag08u1a::_parms.AlgFlags |= kPlainPath;
  if (job.Program() != 0) {  // the first program after the power-up, on the simulated programmer
    state.SkipWithError("program failed");
    return;
  }
  FlashProgAPI& api = job.prog.host;
  IdleHardware idle(api.GangSktBaseAddrGet(), api.SingleSktBaseAddrGet());
  const uintptr_t control = api.RegisterAddrGet(fpga::SKT_CTRL_REG);
  idle.Write16(control, job.prog.Hardware().Read16(control));
  platform::Attach(job.kernel.get(), &idle);
  int result = 0;
  double host_ns = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    result = job.Program();
    host_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    job.prog.host.ClearRecords();
    state.ResumeTiming();
  }
  if (result != 0) state.SkipWithError("program failed");
  state.counters["host_ns_per_page"] = host_ns / (double(state.iterations()) * kBlocks * kPages);
}

void BM_ProgramSequenceMachineModuleOnly(benchmark::State& state) { ModuleOnlyPass(state, true); }
void BM_ProgramPlainPathModuleOnly(benchmark::State& state) { ModuleOnlyPass(state, false); }
BENCHMARK(BM_ProgramSequenceMachineModuleOnly)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_ProgramPlainPathModuleOnly)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
