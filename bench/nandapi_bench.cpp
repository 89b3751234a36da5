// Host cost of the NAND bus driver's per-page work on the simulated programmer.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "framework/LM_Phapi.h"
#include "nand/NANDAPI.h"
#include "platform/PlatformPorts.h"
#include "platform/Registers.h"
#include "sim/Programmer.h"
#include "sim/kernel/SimKernel.h"

namespace {

constexpr uint32_t kPageBytes = 2112;
constexpr uint16_t kReadyBit = 0x40;
constexpr uint32_t kProgPolls = 700;

// A programmer with a standard FPGA and the driver set up for this device's pins.
struct Bench {
  Bench() {
    kernel = std::make_unique<sim::SimKernel>(sim::SimKernel::Mode::Deterministic, &prog.clock);
    platform::Attach(kernel.get(), &prog.Hardware());
    theLM_Phapi.ResetDefaults();
    LM_Phapi::LMRegisterAPI(&prog.host);
    api = NANDHardwareAPI::CreateObj();
    api->Initialize(&prog.host, false);
    api->InitPins(PIN_CE, PIN_WE, PIN_OE, PIN_ALE, PIN_CLE);
    api->PinSet(PIN_CE, PIN_LOW);
    compare_mask = platform::Reg16At(prog.host.CompareMaskAddrGet());
    page.resize(kPageBytes + 4);
    for (uint32_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 31 + 7);
  }
  ~Bench() {
    NANDHardwareAPI::DeleteObj(api);
    LM_Phapi::LMRegisterAPI(nullptr);
    platform::Attach(nullptr, nullptr);
  }

  void Command(uint8_t cmd) {
    api->SetCLE(true);
    platform::RegWrite16(api->m_GangSktPort, cmd);
    api->SetCLE(false);
  }
  // Status polled through the hardware compare, as the algorithm's busy wait does.
  bool BusyWait(uint32_t polls) {
    platform::RegWrite16(api->m_CompareValuePort, kReadyBit);
    platform::RegWrite16(compare_mask, static_cast<uint16_t>(~kReadyBit));
    Command(0x70);
    for (uint32_t i = 0; i < polls; ++i) {
      if (platform::RegRead16(api->m_GangSktPort) == 0) return true;
      platform::SpinDelay(10);
    }
    return false;
  }
  // Each socket at its own row: socket 1 one block further.
  void Address(uint32_t row) {
    const uint32_t rows[4] = {row, row + 64, row, row};
    for (unsigned cycle = 0; cycle < 5; ++cycle) {
      uint16_t bytes[4];
      for (unsigned s = 0; s < 4; ++s)
        bytes[s] = cycle < 2 ? 0 : static_cast<uint16_t>((rows[s] >> (8 * (cycle - 2))) & 0xFF);
      api->AddrWriteSet(bytes);
    }
  }
  void ProgramPage(uint32_t row) {
    Command(0x80);
    Address(row);
    api->DataWriteBuff8(page.data(), kPageBytes);
    Command(0x10);
    BusyWait(kProgPolls);
  }

  sim::Programmer prog;
  std::unique_ptr<sim::SimKernel> kernel;
  NANDHardwareAPI* api = nullptr;
  volatile uint16_t* compare_mask = nullptr;
  std::vector<uint8_t> page;
};

void BM_PageProgramPlainPath(benchmark::State& state) {
  Bench b;
  for (auto& e : {sim::HostEventKind::kRegisterAddrGet, sim::HostEventKind::kCompareMaskAddrGet})
    b.prog.host.SetRecorded(e, false);
  b.ProgramPage(0);
  if (b.prog.Chip(0)->IsErased(0, 0)) state.SkipWithError("the page did not reach the chips");
  uint32_t row = 1;
  for (auto _ : state) b.ProgramPage(row++ & 0x7FFFF);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PageProgramPlainPath);

// Read and compare of a programmed page: 00h, 5 address cycles, 30h, busy, 00h, 2112 compared bytes.
void BM_PageComparePlainPath(benchmark::State& state) {
  Bench b;
  b.ProgramPage(0);
  volatile uint16_t* const mask = b.compare_mask;
  uint32_t out[4] = {};
  uint16_t failed = 0;
  for (auto _ : state) {
    b.Command(0x00);
    b.Address(0);
    b.Command(0x30);
    b.BusyWait(kProgPolls);
    b.Command(0x00);
    platform::RegWrite16(mask, 0xFF00);
    failed |= state.range(0) == 0 ? b.api->DataCompareBuff8(b.page.data(), kPageBytes)
                                  : b.api->DataCompareBuff8(b.page.data(), kPageBytes, 4, out);
  }
  if (failed != 0) state.SkipWithError("the page did not compare");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PageComparePlainPath)->Arg(0)->Arg(1);

// The driver's own share: the same loops against a port that only counts the accesses.
struct CountingPort final : platform::HardwarePort {
  uint16_t Read16(uintptr_t) override { return ++reads, 0; }
  void Write16(uintptr_t, uint16_t) override { ++writes; }
  uint32_t Read32(uintptr_t) override { return ++reads, 0; }
  void Write32(uintptr_t, uint32_t) override { ++writes; }
  uint32_t SprRead(int) override { return 0; }
  bool ExtInterruptsMask() override { return true; }
  void ExtInterruptsRestore(bool) override {}
  void Spin(uint32_t) override {}
  uint64_t reads = 0, writes = 0;
};

void BM_DriverOnly(benchmark::State& state) {
  Bench b;
  CountingPort port;
  platform::Attach(b.kernel.get(), &port);
  uint32_t out[4] = {};
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        b.api->DataWriteBuff8(b.page.data(), kPageBytes);
        break;
      case 1:
        benchmark::DoNotOptimize(b.api->DataCompareBuff8(b.page.data(), kPageBytes));
        break;
      default:
        benchmark::DoNotOptimize(b.api->DataCompareBuff8(b.page.data(), kPageBytes, 4, out));
        break;
    }
  }
  state.counters["accesses_per_byte"] =
      static_cast<double>(port.reads + port.writes) / (static_cast<double>(state.iterations()) * kPageBytes);
  platform::Attach(b.kernel.get(), &b.prog.Hardware());
}
BENCHMARK(BM_DriverOnly)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
