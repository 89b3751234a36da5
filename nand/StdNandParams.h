// Parameter records the standard NAND algorithm is built from.
#pragma once
#include <cstdint>

#include "nand/PinNames.h"

struct StdNandParams {
  uint32_t DevBlocks;
  uint32_t ImgBlocks;
  uint32_t PagesPerBlk;
  uint32_t BlkBadMax;
  uint32_t MainSize;   // data words
  uint32_t SpareSize;  // data words
  uint32_t AleStyle;
  uint32_t ReadTimeout;
  uint32_t ResetTimeout;
};

struct StdNandParamsPins {
  uint32_t DevBlocks;
  uint32_t ImgBlocks;
  uint32_t PagesPerBlk;
  uint32_t BlkBadMax;
  uint32_t MainSize;
  uint32_t SpareSize;
  uint32_t AleStyle;
  uint32_t ReadTimeout;
  uint32_t ResetTimeout;
  PIN_NAME_E PinWE;
  PIN_NAME_E PinOE;
  PIN_NAME_E PinALE;
  PIN_NAME_E PinCLE;
  PIN_NAME_E PinCE;
  PIN_NAME_E PinSE;
  const char* BBParamName;  // NULL: the scheme factory's default parameter name
  uint32_t BlkOffset;
  uint8_t Unused;
  uint8_t WaitStates;
};

struct NandDieInfo {
  uint32_t DevId;     // compared with the second identification byte
  uint32_t PinCE;     // chip-enable pin of the die
  uint32_t FirstBlk;  // inclusive device block numbers
  uint32_t LastBlk;
  uint8_t Unused[16];
};

struct NAND_OTP_Area {
  uint32_t HostSector;
  uint32_t Block;
  uint32_t Page;
  uint32_t Column;
};

struct NAND_OTP_Info {
  uint32_t NumAreas;
  uint8_t NumModeCmds;  // the first NumModeCmds of ModeCmds switch the chip to its OTP mode
  uint8_t ModeCmds[14];
  uint8_t Flags;
  uint8_t ReadConfirmCmd;
  uint8_t ProgConfirmCmd;
  uint8_t Unused[14];
  const NAND_OTP_Area* Areas;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(NandDieInfo) == 32, "die record size");
#endif
