// Host cost of program and verify on the plain path: the module's own cost per page (the hardware answering
// every access at once), the cost on the simulated programmer, and the whole-device job (erase, program and
// verify of a 16384-block image on four sockets under Skip) with its wall time, peak memory and device time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "device/SAM_K9WAG08U1A_TSOP.h"
#include "framework/FpgaRegs.h"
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

// Registers keep what was written (the socket control register starts as the simulated one stands); the data
// ports read 0 (ready, no mismatch); nothing takes time: what is left is the module's own work.
class IdleHardware : public platform::HardwarePort {
 public:
  IdleHardware(uintptr_t gang, uintptr_t single, uintptr_t control, uint16_t control_value)
      : m_gang(gang), m_single(single) {
    m_regs[control] = control_value;
  }
  uint16_t Read16(uintptr_t a) override {
    if (a == m_gang || a == m_single) return 0;
    auto it = m_regs.find(a);
    return it == m_regs.end() ? 0 : it->second;
  }
  void Write16(uintptr_t a, uint16_t v) override {
    if (a != m_gang) m_regs[a] = v;
  }
  uint32_t Read32(uintptr_t a) override { return Read16(a); }
  void Write32(uintptr_t a, uint32_t v) override { Write16(a, static_cast<uint16_t>(v)); }
  uint32_t SprRead(int) override { return 0; }
  bool ExtInterruptsMask() override { return false; }
  void ExtInterruptsRestore(bool) override {}
  void Spin(uint32_t) override {}

 private:
  uintptr_t m_gang, m_single;
  std::unordered_map<uintptr_t, uint16_t> m_regs;
};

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

void BM_ProgramModuleOnly(benchmark::State& state) {
  Bench bench;
  const uint32_t blocks = 16;
  std::vector<uint8_t> image = Image(blocks);
  FlashProgAPI& api = bench.prog.host;
  const uintptr_t control = api.RegisterAddrGet(fpga::SKT_CTRL_REG);
  IdleHardware idle(api.GangSktBaseAddrGet(), api.SingleSktBaseAddrGet(), control,
                    bench.prog.Hardware().Read16(control));
  platform::Attach(bench.kernel.get(), &idle);
  ImagePageInfo info = bench.Window(image, blocks);
  int result = 0;
  for (auto _ : state) benchmark::DoNotOptimize(result = bench.nand->Program(info));
  if (result != 0) state.SkipWithError("program failed");
  if (bench.prog.host.SectorSelectedGet(1, 0) == false) state.SkipWithError("nothing selected");
  state.SetItemsProcessed(state.iterations() * blocks * kPages);
  state.counters["ns_per_page"] = benchmark::Counter(static_cast<double>(state.iterations() * blocks * kPages),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProgramModuleOnly)->Unit(benchmark::kMillisecond);

void BM_ProgramSimulated(benchmark::State& state) {
  Bench bench;
  const uint32_t blocks = 16;
  std::vector<uint8_t> image = Image(blocks);
  ImagePageInfo info = bench.Window(image, blocks);
  uint64_t device_us = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (unsigned dut = 0; dut < 4; ++dut) bench.prog.Chip(dut)->Wipe();
    state.ResumeTiming();
    const uint64_t start = bench.prog.clock.NowUs();
    benchmark::DoNotOptimize(bench.nand->Program(info));
    device_us = bench.prog.clock.NowUs() - start;
  }
  state.counters["ns_per_page"] = benchmark::Counter(static_cast<double>(state.iterations() * blocks * kPages),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["device_us_per_page"] = static_cast<double>(device_us) / (blocks * kPages);
}
BENCHMARK(BM_ProgramSimulated)->Unit(benchmark::kMillisecond);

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
