// The whole-device job on the simulated programmer: erase, program and verify of a 16384-block image on four
// sockets under Skip, with each step's wall time and device time, the chip's limit for the program and the peak
// memory. (Per-page costs of both program paths: stdnand_sm_bench.cpp.)
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "device/SAM_K9WAG08U1A_TSOP.h"
#include "framework/LM_Phapi.h"
#include "framework/lm_alg.h"
#include "nand/stdnand.h"
#include "platform/PlatformPorts.h"
#include "sim/Programmer.h"
#include "sim/kernel/SimKernel.h"

namespace {

constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kPages = 64;
constexpr uint64_t kBlockBytes = uint64_t(kPages) * kPageBytes;
constexpr double kWriteCycleNs = 25;  // the chip's fastest data-in cycle

struct Bench {
  explicit Bench(const std::function<void(sim::Programmer&)>& prepare = nullptr) {
    if (prepare) prepare(prog);
    kernel = std::make_unique<sim::SimKernel>(sim::SimKernel::Mode::Deterministic, &prog.clock);
    kernel->AttachCaller("host");
    platform::Attach(kernel.get(), &prog.Hardware());
    theLM_Phapi.ResetDefaults();
    LM_Phapi::LMRegisterAPI(&prog.host);
    prog.host.SetParam("Bad block handling type", 1);
    for (auto kind : {sim::HostEventKind::kSocketStateGet, sim::HostEventKind::kSectorSelectedGet,
                      sim::HostEventKind::kSysEvtChk, sim::HostEventKind::kParamGet})
      prog.host.SetRecorded(kind, false);
    zr = AlgoCreate();
    zr->ProgApiPtrSet(&prog.host);
    nand = static_cast<StdNand*>(static_cast<FlashAlg*>(zr));
    zr->Initialize();
    zr->PowerUp();
  }
  ~Bench() {
    platform::Attach(kernel.get(), &prog.Hardware());
    ZrAlgorithm::AlgorithmDestruct(zr);
    LM_Phapi::LMRegisterAPI(nullptr);
    kernel.reset();
    platform::Attach(nullptr, nullptr);
  }
  ImagePageInfo Window(std::vector<uint8_t>& image, uint32_t blocks) {
    ImagePageInfo info{};
    info.buf_p = image.data();
    info.buf_end_p = image.data() + image.size() - 1;
    info.num_blks = blocks;
    return info;
  }
  sim::Programmer prog;
  std::unique_ptr<sim::SimKernel> kernel;
  ZrAlgorithm* zr = nullptr;
  StdNand* nand = nullptr;
};

std::vector<uint8_t> Image(uint32_t blocks) {
  std::vector<uint8_t> image(blocks * kBlockBytes, 0xFF);
  uint32_t x = 1;
  for (uint64_t i = 0; i < image.size(); ++i) {
    if (i % kPageBytes >= 2048) continue;
    x = x * 1664525u + 1013904223u;
    image[i] = static_cast<uint8_t>(x >> 24);
  }
  return image;
}

void BM_WholeDeviceJob(benchmark::State& state) {
  const uint32_t blocks = 16384;
  std::vector<uint8_t> image = Image(blocks);
  for (auto _ : state) {
    Bench bench([](sim::Programmer& prog) {
      for (unsigned dut = 0; dut < 4; ++dut)
        for (uint32_t b : {100u + dut, 5000u + 7 * dut, 9000u + dut}) prog.Chip(dut)->SetFactoryBad(b);
    });
    ImagePageInfo info = bench.Window(image, blocks);
    using clock = std::chrono::steady_clock;
    const auto run = [&](const char* name, auto&& op, uint64_t pages) {
      const auto t0 = clock::now();
      const uint64_t d0 = bench.prog.clock.NowUs();
      const int r = op();
      const double wall = std::chrono::duration<double>(clock::now() - t0).count();
      const double device_s = static_cast<double>(bench.prog.clock.NowUs() - d0) / 1e6;
      state.counters[std::string(name) + "_wall_s"] = wall;
      state.counters[std::string(name) + "_device_s"] = device_s;
      if (pages != 0) {
        const sim::NandTiming timing;
        const double limit = static_cast<double>(pages) * (timing.program_us * 1e-6 + kPageBytes * kWriteCycleNs * 1e-9);
        state.counters[std::string(name) + "_chip_limit_s"] = limit;
      }
      if (r != 0 || !bench.prog.host.FailReports().empty()) state.SkipWithError((std::string(name) + " failed").c_str());
    };
    const uint64_t pages = uint64_t(bench.nand->m_bb_mgr_p->NumBlocksProgGet()) * kPages;
    run("erase", [&] { return bench.nand->Erase(); }, 0);
    run("program", [&] { return bench.nand->Program(info); }, pages);
    run("verify", [&] { return bench.nand->Verify(info); }, 0);
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_GiB"] = static_cast<double>(usage.ru_maxrss) / (1024.0 * 1024.0);
}
BENCHMARK(BM_WholeDeviceJob)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
