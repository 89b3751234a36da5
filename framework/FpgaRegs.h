// Programmer FPGA register indices (RegisterAddrGet) and the bits the module uses.
#pragma once
#include <cstdint>

namespace fpga {

// Indices to hand to RegisterAddrGet, not addresses or offsets; the numbering has gaps (10 and 11,
// for instance), so each value is spelled out.
enum RegIndex : uint32_t {
  SKT_VALUE_REG0 = 0,
  SKT_VALUE_REG1 = 1,
  SKT_VALUE_REG2 = 2,
  SKT_VALUE_REG3 = 3,
  BUS_CTRL_REG = 4,
  SKT_MODE_REG = 5,
  SKT_CTRL_REG = 6,
  SKT_VALUE_ENABLE_REG = 7,
  PIN_CTRL_REG = 8,
  PIN_CTRL2_REG = 9,
  FPGA_VER_REG = 12,
  SKT_DATA_REG0 = 13,
  SKT_DATA_REG1 = 14,
  SKT_DATA_REG2 = 15,
  SKT_DATA_REG3 = 16,
  PIN_MODE_REG = 21,
  NAND_MODE_REG = 26,
};

// SKT_MODE_REG
constexpr uint16_t kSktModeSingle = 0x0200;
constexpr uint16_t kSktModeGngWs = 0x0080;
// Set to run the oscillator, while kPinCtrlOscOff is cleared for it: the two bits have opposite
// senses.
constexpr uint16_t kSktModeOscEnable = 0x1000;
constexpr uint16_t kSktModeExtPins = 0x4000;
// SKT_CTRL_REG
constexpr unsigned kSktCtrlDutEnableShift = 12;
// One enable bit per DUT: bit 12 for DUT 1 up to bit 15 for DUT 4.
constexpr uint16_t kSktCtrlDutEnableMask = 0xF000;
constexpr unsigned kSktCtrlReadDutShift = 8;
// Holds the DUT number less one, so 0x0200 selects DUT 3.
constexpr uint16_t kSktCtrlReadDutMask = 0x0300;
constexpr uint16_t kSktCtrlByteSwap = 0x0800;
// PIN_CTRL_REG
constexpr uint32_t kPinCtrlOscOff = 0x80000000u;
// PIN_MODE_REG (32-bit view)
constexpr unsigned kPinModeOscFreqShift = 16;
constexpr uint32_t kPinModeOscFreqMask = 0x00FF0000u;
// NAND_MODE_REG
constexpr uint16_t kNandModeAddrShift = 0x0002;
constexpr uint16_t kNandModePerDutCompare = 0x0008;
constexpr uint16_t kNandModeLegacy = 0x0010;
constexpr uint16_t kNandModeLegacySetup = 0x0100;
// Set32BitAddressShift sets at most one of this bit and kNandModeAddrShift.
constexpr uint16_t kNandMode32BitAddrShift = 0x0400;
// Scope-pin register: (SKT_CTRL_REG address & 0xFFFF0000) | 0xC
constexpr uintptr_t kScopePinOffset = 0xC;
constexpr uint16_t kScopePinBit = 0x0080;

}  // namespace fpga
