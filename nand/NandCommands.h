// NAND command bytes the standard algorithm sends.
#pragma once
#include <cstdint>

namespace nandcmd {
constexpr uint8_t kRead = 0x00;
constexpr uint8_t kReadConfirm = 0x30;
constexpr uint8_t kReadSpare = 0x50;
constexpr uint8_t kProgram = 0x80;
constexpr uint8_t kProgramConfirm = 0x10;
constexpr uint8_t kErase = 0x60;
constexpr uint8_t kEraseConfirm = 0xD0;
constexpr uint8_t kStatus = 0x70;
constexpr uint8_t kReadId = 0x90;
constexpr uint8_t kReset = 0xFF;
}  // namespace nandcmd
