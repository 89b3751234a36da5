// Programmer pin codes (the signal-code space of the device pin table) and levels.
#pragma once
#include <cstdint>

enum PIN_NAME_E : uint32_t {
  PIN_NONE = 0x00,
  PIN_VCC = 0x01,
  PIN_GND = 0x03,
  PIN_EXT_CE04 = 0x04,  // external pin register, chip-enable group (with PIN_CE)
  PIN_OE_STD5 = 0x05,
  PIN_WE_STD6 = 0x06,
  PIN_CE = 0x08,
  PIN_OE = 0x09,
  PIN_WE = 0x0A,
  PIN_WP = 0x0C,
  PIN_RB = 0x0F,
  PIN_CE2 = 0x14,
  PIN_EXT_1A = 0x1A,  // external pin register, group 5
  PIN_NC = 0x1F,
  PIN_D0 = 0x20,
  PIN_FPGA_LINE0 = 160,  // 160..191: the FPGA's address/data lines
  PIN_LEGACY_CLE = 164,
  PIN_LEGACY_ALE = 165,
  PIN_LEGACY_WE = 166,
  PIN_LEGACY_OE = 167,
  PIN_LEGACY_SE = 169,
  PIN_SE_A9 = 0xA9,
  PIN_SM_CLE_A17 = 177,  // CLE and ALE lines of the accelerated FPGA
  PIN_SM_ALE_A18 = 178,
  PIN_FPGA_WE = 186,  // write and read enable driven by the FPGA
  PIN_FPGA_OE = 187,
  PIN_ALE = 0xBC,  // 188
  PIN_CLE = 0xBD,  // 189
  PIN_SM_ALE_A30 = 190,
  PIN_FPGA_LINE31 = 191,
  PIN_EXT_225 = 225,  // external pin register, groups 0..3
  PIN_EXT_226 = 226,
  PIN_EXT_227 = 227,
  PIN_EXT_228 = 228,
};

enum PIN_LEVEL_E : uint32_t {
  PIN_LOW = 0,
  PIN_HIGH = 1,
};
