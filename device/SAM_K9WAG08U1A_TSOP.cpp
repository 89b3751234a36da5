/*
 * Builds the chip's tables (parameters, package pins, block address ranges, geometry and the two
 * dies) and hands them to the shared StdNand driver. The pin and block tables come from constexpr
 * functions, and the header's block count and block size feed both the address ranges and the
 * totals in the parameter record, so these agree. AlgoCreate passes the tables by address; they
 * have static storage, so the pointers stay valid after it returns.
 */
#include "device/SAM_K9WAG08U1A_TSOP.h"

#include "framework/lm_alg.h"
#include "nand/AdapterModels.h"
#include "nand/stdnand.h"

namespace k9wag08u1a {
namespace {

constexpr DEVPIN NoConnection{PIN_NC, 0};

// Every pin starts as NoConnection; set takes 1-based package numbers, so pin 7 lands in pins[6].
constexpr std::array<DEVPIN, kPins> MakePins() {
  std::array<DEVPIN, kPins> pins{};
  for (auto& pin : pins) pin = NoConnection;
  auto set = [&pins](unsigned number, uint32_t code, uint32_t type) { pins[number - 1] = DEVPIN{code, type}; };
  set(7, PIN_RB, 1);
  set(8, PIN_OE, 4);
  set(9, PIN_CE, 1);
  set(10, PIN_CE2, 1);
  set(12, PIN_VCC, 10);
  set(37, PIN_VCC, 10);
  set(13, PIN_GND, 11);
  set(36, PIN_GND, 11);
  set(16, PIN_CLE, 1);
  set(17, PIN_ALE, 1);
  set(18, PIN_WE, 4);
  set(19, PIN_WP, 1);
  // D0..D3 go to pins 29..32 and D4..D7 to 41..44, which needs consecutive codes from PIN_D0 on.
  for (unsigned i = 0; i < 4; ++i) set(29 + i, PIN_D0 + i, 4);
  for (unsigned i = 0; i < 4; ++i) set(41 + i, PIN_D0 + 4 + i, 4);
  return pins;
}

// End addresses are inclusive and the spare bytes count: block 1 covers 0x21000..0x41FFF.
constexpr std::array<DEVSECTORS, kBlocks> MakeSectors() {
  std::array<DEVSECTORS, kBlocks> sectors{};
  for (uint32_t i = 0; i < kBlocks; ++i) sectors[i] = DEVSECTORS{i * kBlockBytes, i * kBlockBytes + kBlockBytes - 1};
  return sectors;
}

}  // namespace

DEVPARMS _parms = {
    1,                              // host field
    adapters::kTsop48Nand,          // AdapterModel
    0x64, 0,                        // host fields
    0x00EC,                         // MfrId
    0x00D3,                         // DevId
    8,                              // DataWidth
    0,                              // host field
    kBlocks * kBlockBytes,          // TotalBytes: 0x84000000
    kBlocks,                        // NumSectors
    kPins,                          // PinCount
    330, 800, 330,                  // supply levels, 10 mV
    0,                              // host field
    5000,                           // ErasePolls
    700,                            // ProgPolls
    3,                              // host field
    0x8000,                         // BBMarkPos
    1,                              // BusFlags
    0,                              // ResetFlags
    0x1100,                         // AlgFlags
    {},                             // host fields
};

std::array<DEVPINS, kPins> _pins = MakePins();
std::array<DEVSECTORS, kBlocks> _sects = MakeSectors();

StdNandParamsPins alg_paramsPins = {
    kBlocks, kBlocks, kPagesPerBlock, 320, 2048, 64, 3, 30, 500,
    PIN_WE, PIN_OE, PIN_ALE, PIN_CLE, PIN_CE, PIN_NONE,
    nullptr,  // BBParamName
    0,        // BlkOffset
    0,        // not read
    0,        // WaitStates
};

// The block ranges are inclusive and adjoin: 0x2000 blocks per chip enable, together the 16384 of
// kBlocks.
NandDieInfo die_info[kDies] = {
    {0xD3, PIN_CE, 0x0000, 0x1FFF, {}},
    {0xD3, PIN_CE2, 0x2000, 0x3FFF, {}},
};


}  // namespace k9wag08u1a

ZrAlgorithm* AlgoCreate() {
  using namespace k9wag08u1a;
  StdNand* algorithm = StdNand::CreateObj(&_parms, _pins.data(), _sects.data(), &alg_paramsPins, nullptr, die_info, 0, 0,
                                          0, 0, 0, false);
  return algorithm;  // converts to its ZrAlgorithm interface (NULL stays NULL)
}
