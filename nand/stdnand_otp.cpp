// Standard NAND algorithm: the OTP areas, one host sector each, reached in the chip's OTP mode.
#include <cstdio>

#include "codec/ByteOrder.h"
#include "framework/LM_Phapi.h"
#include "nand/NANDAPI.h"
#include "nand/NandCommands.h"
#include "nand/StdNandResults.h"
#include "nand/stdnand.h"
#include "platform/Kernel.h"
#include "platform/Registers.h"

using namespace stdnand_result;

namespace {
constexpr const char* kFile = "stdnand";
constexpr uint32_t kErrOtpArea = 40;
constexpr uint8_t kOtpReadConfirm = 1u << 0;
constexpr uint8_t kOtpProgConfirm = 1u << 1;
constexpr uint32_t kOtpSettleMs = 5;
constexpr uint32_t kOtpFirstReadUs = 50000;
constexpr uint32_t kLastAleStyle = 7;

// The host's sector list: a table of first and last addresses, or (without one) groups of equal sectors.
struct SectorList {
  const DEVSECTORS* table;
  uint32_t count;
  const DEVSECTORGROUPS* groups;
};

struct SectorSpan {
  uint64_t address;
  uint32_t units;
  bool listed;
};

SectorSpan SpanOf(const SectorList& list, uint32_t s) {
  if (list.table != nullptr) {
    if (s >= list.count || list.table[s].LastAddr < list.table[s].FirstAddr) return {0, 0, false};
    return {list.table[s].FirstAddr, list.table[s].LastAddr - list.table[s].FirstAddr + 1, true};
  }
  uint64_t first = 0;
  for (const DEVSECTORGROUPS* g = list.groups; g != nullptr && g->SectorCount != 0 && g->SectorSize != 0; ++g) {
    if (s < first + g->SectorCount) {
      const uint64_t start = uint64_t(g->StartHigh) << 32 | g->StartLow;
      return {start + (s - first) * g->SectorSize, g->SectorSize, true};
    }
    first += g->SectorCount;
  }
  return {0, 0, false};  // no group holds it: an empty area
}

[[noreturn]] void RaiseArea(const char* what, uint32_t a, uint32_t s) {
  char msg[128];
  std::snprintf(msg, sizeof msg, "OTP area %u (sector #%u) %s", static_cast<unsigned>(a), static_cast<unsigned>(s),
                what);
  ExcErrorMsg(kErrOtpArea, __LINE__, kFile, msg);
}

// The sector of area a; a sector table that does not hold it is a fault of the description.
SectorSpan AreaSpan(const SectorList& list, uint32_t a, uint32_t s) {
  const SectorSpan span = SpanOf(list, s);
  if (!span.listed && list.table != nullptr) RaiseArea("is not in the sector table", a, s);
  return span;
}

bool InOperation(const ImagePageInfo& info, uint32_t s) {
  return info.start_blk <= s && uint64_t(s) < uint64_t(info.start_blk) + info.num_blks;
}

// The data of area a in the host's window (buf_p holds the image from the operation's first sector on);
// raises 40 when any of its units lies outside [buf_p, buf_end_p].
uint8_t* AreaData(const ImagePageInfo& info, const SectorList& list, uint32_t a, uint32_t s, uint32_t unit_bytes,
                  uint32_t* units) {
  const SectorSpan span = AreaSpan(list, a, s);
  *units = span.units;
  if (span.units == 0) return info.buf_p;  // nothing is touched
  const SectorSpan start = SpanOf(list, info.start_blk);
  const uintptr_t low = reinterpret_cast<uintptr_t>(info.buf_p);
  const uintptr_t high = reinterpret_cast<uintptr_t>(info.buf_end_p);
  if (info.buf_p == nullptr || high < low || !start.listed || span.address < start.address)
    RaiseArea("lies outside the image window", a, s);
  const uint64_t room = uint64_t(high - low) + 1;
  const uint64_t diff = span.address - start.address;
  const uint64_t size = uint64_t(span.units) * unit_bytes;
  if (diff > room / unit_bytes || size > room - diff * unit_bytes) RaiseArea("lies outside the image window", a, s);
  return info.buf_p + static_cast<uintptr_t>(diff * unit_bytes);
}

// One access of an area on every die that holds it: reset, the OTP mode commands, the command with the area's
// address, then the data phase: a program sends its data before the confirm, the other accesses open the page
// (confirm, settling time) and then transfer. Returns 0, the operation's failure code or the data phase's result.
template <class DataPhase>
int AccessArea(StdNand& nand, FlashProgAPI& api, const NAND_OTP_Info& otp, const NAND_OTP_Area& area, uint8_t cmd,
               int fail, bool* wait_after_reset, DataPhase&& data) {
  uint32_t dieblk[4];
  int die[4];
  nand.BlockNumTranslate(area.Block, nullptr, dieblk, die);
  const unsigned mode_cmds = otp.NumModeCmds < sizeof otp.ModeCmds ? otp.NumModeCmds : sizeof otp.ModeCmds;
  for (unsigned d = 0; d < nand.DieCount(); ++d) {
    if (!nand.CheckDieExist(static_cast<int>(d), die) || !nand.SwitchToDie(static_cast<int>(d), die)) continue;
    nand.CeLow();
    if (nand.ResetDie() != 0) return fail;
    if (wait_after_reset != nullptr && *wait_after_reset) {
      api.DelayUS(kOtpFirstReadUs);
      *wait_after_reset = false;
    }
    nand.CeLow();
    for (unsigned i = 0; i < mode_cmds; ++i) nand.CommandCycle(otp.ModeCmds[i]);
    if (nand.m_AleStyle <= kLastAleStyle) nand.CommandWithAddress(cmd, dieblk, area.Page, area.Column, false);
    if (cmd == nandcmd::kProgram) {
      nand.CeLow();
      data(dieblk);
      if (otp.Flags & kOtpProgConfirm) nand.CommandCycle(otp.ProgConfirmCmd);
      nand.CeLow();
      api.DelayMS(kOtpSettleMs);  // the program status is not read
      continue;
    }
    if (otp.Flags & kOtpReadConfirm) nand.CommandCycle(otp.ReadConfirmCmd);
    nand.CeLow();
    api.DelayMS(kOtpSettleMs);
    if (const int r = data(dieblk)) return r;
  }
  return 0;
}

uint32_t AreaCount(const NAND_OTP_Info& otp) { return otp.Areas != nullptr ? otp.NumAreas : 0; }

// A data unit of the image: a byte, or on a 16-bit bus two bytes in the buffer's order.
uint16_t LoadUnit(const uint8_t* data, uint32_t j, bool wide) {
  return wide ? bytes::LoadBE16(data + size_t(j) * 2) : data[j];
}

// Compares the units the sockets output with the expected ones (none: erased); each mismatch goes to the host,
// whose answer 0 ends the compare with fail.
int CompareUnits(StdNand& nand, volatile uint16_t* value_reg, volatile uint16_t* gang, AlgorithmTypes::DEV_OP_E op,
                 uint32_t address, uint32_t units, const uint8_t* expected, bool wide, int fail) {
  if (expected == nullptr) platform::RegWrite16(value_reg, 0xFFFF);
  for (uint32_t j = 0; j < units; ++j) {
    const uint16_t value = expected != nullptr ? LoadUnit(expected, j, wide) : 0xFFFF;
    if (expected != nullptr) platform::RegWrite16(value_reg, value);
    const uint16_t flags = platform::RegRead16(gang);
    if (flags != 0 && nand.MisCompare(op, static_cast<uint8_t>(flags & 0xFF), address + j, value) == 0) return fail;
  }
  return 0;
}

// The areas in the operation's range that the host selects, in order, each with its data in the host's window
// (units of unit_bytes): fn(area, data, units) answers 0 to go on.
template <class F>
int ForEachOperationArea(const NAND_OTP_Info& otp, const SectorList& list, FlashProgAPI& api, ImagePageInfo& info,
                         const char* name, uint32_t unit_bytes, F&& fn) {
  int r = 0;
  for (uint32_t a = 0; a < AreaCount(otp) && r == 0; ++a) {
    const NAND_OTP_Area& area = otp.Areas[a];
    const uint32_t s = area.HostSector;
    if (!InOperation(info, s) || !api.SectorSelectedGet(kSelectProgram, s)) continue;
    dbgprintf("%s sector #%d\n", name, static_cast<int>(a));
    uint32_t units = 0;
    uint8_t* data = AreaData(info, list, a, s, unit_bytes, &units);
    r = fn(area, data, units);
  }
  return r;
}
}  // namespace

int StdNand::ProgramOTP(ImagePageInfo& info) {
  if (m_otp_info_p == nullptr) return 0;
  const NAND_OTP_Info& otp = *m_otp_info_p;
  const SectorList list{m_dev_sectors_p, GetNumSectors(), m_dev_sector_groups_p};
  const bool wide = m_DataWidth == 16;
  const auto program = [&](const NAND_OTP_Area& area, uint8_t* data, uint32_t units) {
    const auto write = [&](const uint32_t*) {
      if (!wide) {
        m_nand_api_p->DataWriteBuff8(data, units);
        return 0;
      }
      uint16_t chunk[64];
      for (uint32_t done = 0; done < units;) {
        const uint32_t n = units - done < 64 ? units - done : 64;
        for (uint32_t i = 0; i < n; ++i) chunk[i] = LoadUnit(data, done + i, true);
        m_nand_api_p->DataWriteBuff16(chunk, n);
        done += n;
      }
      return 0;
    };
    return AccessArea(*this, *m_flash_prog_api_p, otp, area, nandcmd::kProgram, kResultProgramFail, nullptr, write);
  };
  return ForEachOperationArea(otp, list, *m_flash_prog_api_p, info, "StdNand::ProgramOTP()", wide ? 2 : 1, program);
}

int StdNand::VerifyOTP(ImagePageInfo& info) {
  if (m_otp_info_p == nullptr) return 0;
  const NAND_OTP_Info& otp = *m_otp_info_p;
  const SectorList list{m_dev_sectors_p, GetNumSectors(), m_dev_sector_groups_p};
  const bool wide = m_DataWidth == 16;
  const auto verify = [&](const NAND_OTP_Area& area, uint8_t* data, uint32_t units) {
    const auto compare = [&](const uint32_t* dieblk) {
      platform::RegWrite16(m_cmp_mask_reg_p, m_DataCompMask);
      const uint32_t address = DeviceAddrCompute(dieblk[0], area.Page) + area.Column;
      return CompareUnits(*this, m_cmp_value_reg_p, m_nand_api_p->m_GangSktPort, VERIFY, address, units, data, wide,
                          kResultVerifyFail);
    };
    return AccessArea(*this, *m_flash_prog_api_p, otp, area, nandcmd::kRead, kResultVerifyFail, nullptr, compare);
  };
  return ForEachOperationArea(otp, list, *m_flash_prog_api_p, info, "StdNand_MT29FOTP::VerifyOTP()", wide ? 2 : 1,
                              verify);
}

int StdNand::ReadOTP(ImagePageInfo& info) {
  if (m_otp_info_p == nullptr) return 0;
  const NAND_OTP_Info& otp = *m_otp_info_p;
  const SectorList list{m_dev_sectors_p, GetNumSectors(), m_dev_sector_groups_p};
  const bool wide = m_DataWidth == 16;
  bool first_wait = true;
  const auto read = [&](const NAND_OTP_Area& area, uint8_t* data, uint32_t units) {
    const auto copy = [&](const uint32_t*) {
      volatile uint16_t* single = m_nand_api_p->m_SingleSktPort;
      for (uint32_t j = 0; j < units; ++j) {
        const uint16_t unit = platform::RegRead16(single);
        if (wide)
          bytes::StoreBE16(data + size_t(j) * 2, unit);
        else
          data[j] = static_cast<uint8_t>(unit & 0xFF);
      }
      return 0;
    };
    return AccessArea(*this, *m_flash_prog_api_p, otp, area, nandcmd::kRead, kResultReadFail, &first_wait, copy);
  };
  return ForEachOperationArea(otp, list, *m_flash_prog_api_p, info, "StdNand::ReadOTP()", wide ? 2 : 1, read);
}

int StdNand::BlankCheckOTP() {
  if (m_otp_info_p == nullptr) return 0;
  const NAND_OTP_Info& otp = *m_otp_info_p;
  const SectorList list{m_dev_sectors_p, GetNumSectors(), m_dev_sector_groups_p};
  dbgprintf("StdNand::BlankCheckOTP()\n");
  int r = 0;
  for (uint32_t a = 0; a < AreaCount(otp) && r == 0; ++a) {
    const NAND_OTP_Area& area = otp.Areas[a];
    const uint32_t s = area.HostSector;
    if (!m_flash_prog_api_p->SectorSelectedGet(kSelectProgram, s) && !m_bForceOTPBlankCheck) continue;
    const uint32_t units = AreaSpan(list, a, s).units;
    r = AccessArea(*this, *m_flash_prog_api_p, otp, area, nandcmd::kRead, kResultBlankFail, nullptr,
                   [&](const uint32_t* dieblk) {
                     platform::RegWrite16(m_cmp_mask_reg_p, m_DataCompMask);
                     const uint32_t address = DeviceAddrCompute(dieblk[0], area.Page) + area.Column;
                     return CompareUnits(*this, m_cmp_value_reg_p, m_nand_api_p->m_GangSktPort, BLANKCHECK, address,
                                         units, nullptr, false, kResultBlankFail);
                   });
  }
  if (r == 0) dbgprintf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
  return r;
}
