// A socket failure found by a flash-file-system scheme: the scheme's line in the event log, then the READ report of
// that socket (address 0, data 1).
#pragma once
#include <cstdint>

#include "ProgAPI.h"

namespace filesystem {

// False when the host answered stop (0); true to go on, also without a host.
inline bool ReportSocket(FlashProgAPI* api, unsigned dut, const char* line) {
  if (api == nullptr) return true;
  api->EvtLogPost(line);
  return api->DutFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << dut), 0, 1) != 0;
}

// The same report with the scheme's own data word.
inline bool ReportSocket(FlashProgAPI* api, unsigned dut, const char* line, uint16_t data) {
  if (api == nullptr) return true;
  api->EvtLogPost(line);
  return api->DutFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << dut), 0, data) != 0;
}

}  // namespace filesystem
