// A test-only OTP description for this device's algorithm: two OTP areas, host sectors 16384 and 16385 after
// the ordinary blocks, one on each die, and the chips' OTP mode that matches it. The device's own tables stay
// as they are: the sector list and the parameter record here are copies.
#pragma once
#include <cstdint>
#include <vector>

#include "device/SAM_K9WAG08U1A_TSOP.h"
#include "nand/stdnand.h"
#include "sim/hw/NandChip.h"

namespace otptest {

constexpr uint32_t kSector0 = k9wag08u1a::kBlocks;
constexpr uint32_t kSector1 = k9wag08u1a::kBlocks + 1;
constexpr uint32_t kSectors = k9wag08u1a::kBlocks + 2;
constexpr uint32_t kBase = k9wag08u1a::kBlocks * k9wag08u1a::kBlockBytes;  // first address after the blocks
constexpr uint32_t kArea0Bytes = 512;
constexpr uint32_t kArea1Bytes = 64;
constexpr uint32_t kImageBytes = kArea0Bytes + kArea1Bytes;

// Area 0: device block 1 (die 0), page 1, column 0. Area 1: device block 0x2001 (die 1), page 2, column 16.
// Both are die block 1 (this device makes blocks die-relative).
constexpr uint32_t kDieBlock = 1;
constexpr uint32_t kArea0Block = kDieBlock;
constexpr uint32_t kArea1Block = 0x2000 + kDieBlock;
constexpr uint32_t kArea0Page = 1, kArea1Page = 2;
constexpr uint32_t kArea1Column = 16;

constexpr uint8_t kModeCmds[] = {0xA5, 0x5A, 0x3C};
constexpr uint8_t kReadConfirm = 0x30;
constexpr uint8_t kProgConfirm = 0x10;
constexpr uint8_t kFlagsBoth = 0x03;

// The chips' OTP pages: pages 0..3 of die block 1 of each die.
inline sim::NandOtpConfig ChipOtp() {
  sim::NandOtpConfig config;
  config.entry.assign(kModeCmds, kModeCmds + sizeof kModeCmds);
  config.block = kDieBlock;
  config.first_page = 0;
  config.pages = 4;
  return config;
}

struct OtpTestDevice {
  OtpTestDevice() : parms(k9wag08u1a::_parms), sectors(k9wag08u1a::_sects.begin(), k9wag08u1a::_sects.end()) {
    parms.NumSectors = kSectors;
    sectors.push_back(DEVSECTORS{kBase, kBase + kArea0Bytes - 1});
    sectors.push_back(DEVSECTORS{kBase + kArea0Bytes, kBase + kArea0Bytes + kArea1Bytes - 1});
    groups = {DEVSECTORGROUPS{0, 0, k9wag08u1a::kBlockBytes, k9wag08u1a::kBlocks},
              DEVSECTORGROUPS{0, kBase, kArea0Bytes, 1}, DEVSECTORGROUPS{0, kBase + kArea0Bytes, kArea1Bytes, 1},
              DEVSECTORGROUPS{0, 0, 0, 0}};
    areas[0] = NAND_OTP_Area{kSector0, kArea0Block, kArea0Page, 0};
    areas[1] = NAND_OTP_Area{kSector1, kArea1Block, kArea1Page, kArea1Column};
    info = NAND_OTP_Info{};
    info.NumAreas = 2;
    info.NumModeCmds = sizeof kModeCmds;
    for (unsigned i = 0; i < sizeof kModeCmds; ++i) info.ModeCmds[i] = kModeCmds[i];
    info.Flags = kFlagsBoth;
    info.ReadConfirmCmd = kReadConfirm;
    info.ProgConfirmCmd = kProgConfirm;
    info.Areas = areas;
  }
  OtpTestDevice(const OtpTestDevice&) = delete;
  OtpTestDevice& operator=(const OtpTestDevice&) = delete;

  // With the sector table (the factory form with dies), or with sector groups (the 64-bit form).
  StdNand* Create() {
    return StdNand::CreateObj(&parms, k9wag08u1a::_pins.data(), sectors.data(), &k9wag08u1a::alg_paramsPins, &info,
                              k9wag08u1a::die_info, 0, 0, 0, 0, 0, false);
  }
  StdNand* CreateWithGroups() {
    return StdNand::CreateObj(&parms, k9wag08u1a::_pins.data(), groups.data(), &k9wag08u1a::alg_paramsPins, &info,
                              k9wag08u1a::die_info, nullptr, AlgorithmTypes::ALGO_FLASH64, 0, 0, 0, 0, 0, false);
  }

  // The area's bytes in an image of both areas.
  static uint32_t ImageOffset(unsigned area) { return area == 0 ? 0 : kArea0Bytes; }
  static uint32_t Bytes(unsigned area) { return area == 0 ? kArea0Bytes : kArea1Bytes; }
  // Where the chip keeps them: die, OTP page index, column.
  static unsigned Die(unsigned area) { return area == 0 ? 0 : 1; }
  static uint32_t OtpPage(unsigned area) { return area == 0 ? kArea0Page : kArea1Page; }
  static uint32_t Column(unsigned area) { return area == 0 ? 0 : kArea1Column; }

  DEVPARMS parms;
  std::vector<DEVSECTORS> sectors;
  std::vector<DEVSECTORGROUPS> groups;
  NAND_OTP_Area areas[2];
  NAND_OTP_Info info;
};

}  // namespace otptest
