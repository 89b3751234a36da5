// Definition tables of the K9WAG08U1A NAND flash in a 48-pin TSOP package.
#pragma once
#include <array>
#include <cstdint>

#include "DevRecords.h"
#include "nand/StdNandParams.h"

namespace k9wag08u1a {

constexpr uint32_t kBlocks = 16384;
constexpr uint32_t kPagesPerBlock = 64;
constexpr uint32_t kPageBytes = 2048 + 64;
constexpr uint32_t kBlockBytes = kPagesPerBlock * kPageBytes;  // 0x21000
constexpr unsigned kPins = 48;
constexpr unsigned kDies = 2;

extern DEVPARMS _parms;
extern std::array<DEVPINS, kPins> _pins;
extern std::array<DEVSECTORS, kBlocks> _sects;
extern StdNandParamsPins alg_paramsPins;
extern NandDieInfo die_info[kDies];

}  // namespace k9wag08u1a
