// Standard NAND algorithm: die selection, socket parking, address cycles, resets and busy polling.
#include <cstdio>
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "framework/FpgaRegs.h"
#include "framework/LM_Phapi.h"
#include "nand/NANDAPI.h"
#include "nand/NandCommands.h"
#include "nand/stdnand.h"
#include "platform/Kernel.h"
#include "platform/Ppc8xx.h"
#include "platform/Registers.h"

namespace {
constexpr uint32_t kBusInlineAddress = 1u << 8;
constexpr uint32_t kBusToggleCeAfterCmd = 1u << 16;
constexpr uint32_t kResetFfBeforeSocketChange = 1u << 5;
constexpr uint32_t kAlgStatusBeforePoll = 1u << 1;
constexpr uint32_t kPollSpin = 10;

// Address bytes of one socket's row for an address-cycle style; returns the number of cycles.
unsigned AddressBytes(uint32_t style, uint32_t row, uint8_t bytes[5], unsigned* row_start) {
  switch (style) {
    case 0:
      bytes[0] = 0, bytes[1] = uint8_t(row), bytes[2] = uint8_t(row >> 8);
      *row_start = 1;
      return 3;
    case 1:
      bytes[0] = 0, bytes[1] = uint8_t(row), bytes[2] = uint8_t(row >> 8), bytes[3] = uint8_t(row >> 16);
      *row_start = 1;
      return 4;
    case 2:
    case 4:
      bytes[0] = 0, bytes[1] = 0, bytes[2] = uint8_t(row), bytes[3] = uint8_t(row >> 8);
      *row_start = 2;
      return 4;
    case 3:
    case 5:
    case 6:
    case 7:
      bytes[0] = 0, bytes[1] = 0, bytes[2] = uint8_t(row), bytes[3] = uint8_t(row >> 8), bytes[4] = uint8_t(row >> 16);
      *row_start = 2;
      return 5;
    default:
      *row_start = 0;
      return 0;
  }
}
}  // namespace

void StdNand::CommandCycle(uint8_t cmd) {
  m_nand_api_p->SetCLE(true);
  platform::RegWrite16(m_nand_api_p->m_GangSktPort, cmd);
  m_nand_api_p->SetCLE(false);
}

void StdNand::ReadIdCycle() {
  CommandCycle(nandcmd::kReadId);
  m_nand_api_p->SetALE(true);
  platform::RegWrite16(m_nand_api_p->m_GangSktPort, 0);
  m_nand_api_p->SetALE(false);
}

uint16_t StdNand::IdMismatch(uint16_t* expected) {
  volatile uint16_t* gang = m_nand_api_p->m_GangSktPort;
  *expected = m_dev_parms_p->MfrId;
  platform::RegWrite16(m_cmp_value_reg_p, *expected);
  uint16_t flags = static_cast<uint16_t>(platform::RegRead16(gang) & 0xF);
  if (flags == 0) {
    *expected = m_dev_parms_p->DevId;
    platform::RegWrite16(m_cmp_value_reg_p, *expected);
    flags = static_cast<uint16_t>(platform::RegRead16(gang) & 0xF);
  }
  return flags;
}

void StdNand::AppendSocketList(char* text, size_t size, uint16_t sockets) {
  size_t n = std::strlen(text);
  for (int s = 3; s >= 0 && n < size; --s)
    if (sockets & (1u << s)) n += static_cast<size_t>(std::snprintf(text + n, size - n, "%d, ", 4 - s));
}

void StdNand::CeHigh() { m_nand_api_p->PinSet(m_pinCE, PIN_HIGH); }
void StdNand::CeLow() { m_nand_api_p->PinSet(m_pinCE, PIN_LOW); }

bool StdNand::SetDutsState(uint32_t wanted) {
  if (m_dev_parms_p->ResetFlags & kResetFfBeforeSocketChange) platform::RegWrite16(m_nand_api_p->m_GangSktPort, 0xFF);
  const uint16_t active = ActiveDUTMaskGet();
  int n = 0;
  for (unsigned i = 0; i < 4; ++i) n += (active >> i) & 1;
  for (unsigned i = 0; i < 4; ++i) {
    const uint32_t bit = 1u << i;
    const uint16_t socket = GetSocketEnumFromWord(static_cast<uint16_t>(BadBlockMgr::SocketNumChange(i + 1)));
    if (!(wanted & bit) && (active & bit)) {
      m_flash_prog_api_p->SocketStateSet(kSocketDisable, socket);
      m_DisabledDuts |= bit;
      --n;
    } else if ((wanted & bit) && !(active & bit) && (m_DisabledDuts & bit)) {
      m_flash_prog_api_p->SocketStateSet(kSocketEnable, socket);
      m_DisabledDuts &= ~bit;
      ++n;
    }
  }
  return n > 0;
}

void StdNand::EnableDutsExcept(int skip, const bool flags[4]) {
  for (int i = 0; i < 4; ++i) {
    const uint16_t socket = static_cast<uint16_t>(BadBlockMgr::SocketNumChange(static_cast<uint32_t>(i) + 1));
    m_flash_prog_api_p->SocketStateGet(socket);
    if (i != skip && flags[i]) m_flash_prog_api_p->SocketStateSet(kSocketEnable, socket);
  }
}

bool StdNand::CheckDieExist(int die, const int* die_of_socket) {
  if (DieCount() == 1 || die_of_socket == nullptr) return true;
  for (unsigned i = 0; i < 4; ++i)
    if (die_of_socket[i] == die) return true;
  return false;
}

int StdNand::SwitchToDie(int die, const int* die_of_socket) {
  if (DieCount() == 1) return 1;
  if (die < 0 || die >= static_cast<int>(DieCount())) return 0;
  CeHigh();
  uint32_t wanted = 0xFF;
  if (die_of_socket != nullptr) {
    wanted = 0;
    for (unsigned i = 0; i < 4; ++i)
      if (die_of_socket[i] == die) wanted |= 1u << i;
  }
  if (!SetDutsState(wanted)) return 0;
  m_pinCE = static_cast<PIN_NAME_E>(m_die_info_p[die].PinCE);
  CeLow();
  m_dev_parms_p->DevId = static_cast<uint16_t>(m_die_info_p[die].DevId);
  return 1;
}

int StdNand::WalkSelectedBlocks(uint32_t kind, uint32_t first, uint32_t end, int fail, const BlockFn& block_fn,
                                const DieFn& before_die, const GateFn& gate) {
  FlashProgAPI* api = m_flash_prog_api_p;
  for (uint32_t b = first; b < end; ++b) {
    if (!api->SectorSelectedGet(kind, static_cast<uint32_t>(b + m_BlkOffset))) continue;
    if (api->SysEvtChk() != 0) return 1;
    const uint8_t sockets = gate ? gate(b) : 0xF;
    if (sockets == 0) continue;
    uint32_t phys[4], dieblk[4];
    int die[4];
    BlockNumTranslate(b, phys, dieblk, die);
    // The die switch enables the sockets on that die: those the gate parked stay out of it.
    if (sockets != 0xF)
      for (unsigned s = 0; s < 4; ++s)
        if (!(sockets & (1u << s))) die[s] = -1;
    int r = 0;
    for (unsigned d = 0; d < DieCount() && r == 0; ++d) {
      if (!CheckDieExist(static_cast<int>(d), die)) continue;
      if (before_die && before_die(d, die) != 0) r = fail;
      else if (SwitchToDie(static_cast<int>(d), die) && block_fn(b, dieblk, phys) != 0) r = fail;
    }
    if (sockets != 0xF) SetDutsState(0xFF);
    if (r != 0) return r;
  }
  return 0;
}

int StdNand::MisCompare(DEV_OP_E op, uint8_t mask, uint32_t address, uint16_t data) {
  if (mask == 0) return m_DisabledDuts != 0 ? 1 : 0;
  uint8_t answer = m_flash_prog_api_p->DutFailReport(op, mask, address, data);
  if (m_DisabledDuts != 0) return 1;  // parked sockets: the operation always goes on
  return answer;
}

int StdNand::BusyWait(int polls, DEV_OP_E op, uint32_t address, bool report) {
  platform::RegWrite16(m_cmp_value_reg_p, m_ReadyBitMask);
  platform::RegWrite16(m_cmp_mask_reg_p, static_cast<uint16_t>(~m_ReadyBitMask));
  CommandCycle(nandcmd::kStatus);
  if (polls <= 0) return 0;
  uint16_t flags = 0;
  if (PollStatus(static_cast<uint32_t>(polls), kPollSpin, &flags)) return 0;
  if (!report) return 0;
  return MisCompare(op, static_cast<uint8_t>(flags & 0xFF), address, 0) == 0 ? 1 : 0;
}

bool StdNand::PollStatus(uint32_t polls, uint32_t spin, uint16_t* flags) {
  volatile uint16_t* gang = m_nand_api_p->m_GangSktPort;
  if ((m_dev_parms_p->AlgFlags & kAlgStatusBeforePoll) == 0) return platform::RegPollSpinRun16(gang, polls, spin, flags);
  for (uint32_t i = 0; i < polls; ++i) {
    *flags = platform::RegRead16(gang);
    if (*flags == 0) return true;
    CommandCycle(nandcmd::kStatus);
    platform::SpinDelay(spin);
  }
  return false;
}

int StdNand::BlkAddSet(uint8_t cmd, bool repeat, uint32_t report_blk, const uint32_t blocks[4], uint32_t page,
                       int polls, bool row_only) {
  const uint32_t report = DeviceAddrCompute(report_blk, page);
  if (BusyWait(polls, READ, report, true) != 0) return 1;
  if ((m_bResetBeforeProg && cmd == nandcmd::kProgram) ||
      (m_bResetBeforeRead && (cmd == nandcmd::kRead || cmd == nandcmd::kReadConfirm))) {
    CeHigh();
    CeLow();
    CommandCycle(nandcmd::kReset);
    if (BusyWait(static_cast<int>(m_ResetTimeout), READ, 0, true) != 0) return 1;
  }

  CommandWithAddress(cmd, blocks, page, 0, row_only);

  if (repeat) {
    if (BusyWait(polls, READ, report, true) != 0) return 1;
    CommandCycle(cmd);
  }
  return 0;
}

void StdNand::CommandWithAddress(uint8_t cmd, const uint32_t blocks[4], uint32_t page, uint32_t column,
                                 bool row_only) {
  uint8_t bytes[4][5] = {};
  unsigned cycles = 0, row_start = 0;
  for (unsigned s = 0; s < 4; ++s) {
    const uint32_t row = blocks[s] * m_PagesPerBlk + (page & 0xFFFF);
    cycles = AddressBytes(m_AleStyle, row, bytes[s], &row_start);
    bytes[s][0] = static_cast<uint8_t>(column);
    if (row_start == 2) bytes[s][1] = static_cast<uint8_t>(column >> 8);
  }

  CommandCycle(cmd);
  if (m_dev_parms_p->BusFlags & kBusToggleCeAfterCmd) {
    CeHigh();
    CeLow();
  }
  const bool inline_cycles = (m_dev_parms_p->BusFlags & kBusInlineAddress) != 0;
  const unsigned first = row_only ? row_start : 0;
  uint16_t values[5][4];
  for (unsigned c = first; c < cycles; ++c)
    for (unsigned s = 0; s < 4; ++s) values[c][s] = bytes[s][c];
  if (!inline_cycles) {
    if (first < cycles) m_nand_api_p->AddrWriteRun(values[first], cycles - first);
    return;
  }
  for (unsigned c = first; c < cycles; ++c) {
    // The inline form keeps the value registers, the value enable and the ALE pulse of each cycle free of
    // interrupts.
    const bool enabled = ppc8xx::ExtInterruptsMask();
    m_nand_api_p->AddrWriteRun(values[c], 1);
    ppc8xx::ExtInterruptsRestore(enabled);
  }
}

int StdNand::BlkAddSet(uint8_t cmd, bool repeat, uint32_t log_blk, uint32_t page, int polls, bool row_only) {
  uint32_t phys[4] = {log_blk, log_blk, log_blk, log_blk};
  uint32_t dieblk[4];
  BlockNumTranslate(log_blk, phys, dieblk, nullptr);
  return BlkAddSet(cmd, repeat, log_blk, dieblk, page, polls, row_only);
}

int StdNand::ResetDie() {
  CeHigh();
  CeLow();
  CommandCycle(nandcmd::kReset);
  if (BusyWait(static_cast<int>(m_ResetTimeout), READ, 0, true) != 0) return 1;
  static const uint32_t kBlock0[4] = {0, 0, 0, 0};
  int result = BlkAddSet(nandcmd::kRead, true, 0, kBlock0, 0, static_cast<int>(m_read_timeout), false) != 0 ? 1 : 0;
  CeHigh();
  return result;
}

int StdNand::ResetDevice() {
  int result = 0;
  for (unsigned d = 0; d < DieCount() && result == 0; ++d) {
    SwitchToDie(static_cast<int>(d), nullptr);
    result |= ResetDie();
  }
  SwitchToDie(0, nullptr);
  CeHigh();
  return result;
}

void StdNand::GetDutsValue(uint16_t values[4]) {
  static volatile uint16_t* regs[4] = {};
  if (regs[0] == nullptr)
    for (unsigned s = 0; s < 4; ++s)
      regs[s] = platform::Reg16At(m_flash_prog_api_p->RegisterAddrGet(fpga::SKT_DATA_REG0 + s));
  for (unsigned s = 0; s < 4; ++s) values[s] = platform::RegRead16(regs[s]);
}
