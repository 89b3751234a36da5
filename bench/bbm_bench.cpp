// Cost of the per-block and per-page scheme calls: skip translation and PageDataGet.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "bbm/BBMgr_Skip.h"
#include "bbm/BadBlockMgr.h"
#include "framework/LM_Phapi.h"
#include "platform/PlatformPorts.h"
#include "sim/Programmer.h"
#include "sim/kernel/SimKernel.h"

namespace {

constexpr uint32_t kDevBlocks = 16384;
constexpr uint32_t kPagesPerBlk = 64;
constexpr uint32_t kPageBytes = 2112;

// A programmer, a kernel and a Skip scheme with `bad` bad blocks per socket, reported as the algorithm does
// (ascending) or shuffled.
struct Bench {
  explicit Bench(uint32_t bad, bool ascending) {
    kernel = std::make_unique<sim::SimKernel>(sim::SimKernel::Mode::Deterministic, &prog.clock);
    platform::Attach(kernel.get(), &prog.Hardware());
    theLM_Phapi.ResetDefaults();
    LM_Phapi::LMRegisterAPI(&prog.host);
    for (unsigned d = 0; d < 4; ++d) prog.fpga.SetDutEnabled(d, true);
    for (auto kind : {sim::HostEventKind::kParamGet, sim::HostEventKind::kEvtLogPost})
      prog.host.SetRecorded(kind, false);
    BadBlockMgr::BB_SCHEME_PARAMS p{kDevBlocks, kDevBlocks, kPagesPerBlk, 320, 2048, 64, &prog.host, 8, 0, 0, 0, 0, 0};
    scheme = static_cast<BBMgr_Skip*>(BBMgr_Skip::Construct(&p));
    scheme->Initialize();
    scheme->NewDevicesNotify();
    std::mt19937 rng(7);
    for (unsigned d = 0; d < 4; ++d) {
      std::vector<uint32_t> blocks;
      for (uint32_t i = 0; i < bad; ++i)
        blocks.push_back(1 + (i * (kDevBlocks - 400) / (bad ? bad : 1) + d * 7) % (kDevBlocks - 400));
      std::sort(blocks.begin(), blocks.end());
      blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
      if (!ascending) std::shuffle(blocks.begin(), blocks.end(), rng);
      for (uint32_t b : blocks) scheme->ReportBadBlock(static_cast<uint16_t>(1u << d), b);
    }
    window.assign(size_t(4) * kPagesPerBlk * kPageBytes, 0x5A);
    info.buf_p = window.data();
    info.buf_end_p = window.data() + window.size() - 1;
    info.buf_offset = 0;
  }
  ~Bench() {
    BadBlockMgr::DeleteObj(scheme);
    LM_Phapi::LMRegisterAPI(nullptr);
    platform::Attach(nullptr, nullptr);
  }

  sim::Programmer prog;
  std::unique_ptr<sim::SimKernel> kernel;
  BBMgr_Skip* scheme = nullptr;
  std::vector<uint8_t> window;
  ImagePageInfo info{};
};

// One translation per iteration over every logical block the scheme offers.
void BM_SkipTranslate(benchmark::State& state) {
  Bench bench(static_cast<uint32_t>(state.range(0)), state.range(1) != 0);
  const uint32_t blocks = bench.scheme->NumBlocksProgGet();
  uint32_t phys[4];
  uint32_t log = 0;
  for (auto _ : state) {
    bench.scheme->BlockNumTranslate(log, phys);
    benchmark::DoNotOptimize(phys);
    if (++log == blocks) log = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SkipTranslate)
    ->ArgNames({"bad", "ascending"})
    ->Args({0, 1})
    ->Args({32, 1})
    ->Args({320, 1})
    ->Args({320, 0});

void BM_PageDataGet(benchmark::State& state) {
  Bench bench(0, true);
  BadBlockMgr::DATA_MODE_E mode;
  uint8_t* data[4];
  uint32_t page = 0;
  for (auto _ : state) {
    bench.scheme->PageDataGet(page / kPagesPerBlk, page % kPagesPerBlk, mode, data, bench.info);
    benchmark::DoNotOptimize(data);
    if (++page == 4 * kPagesPerBlk) page = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PageDataGet);

}  // namespace
