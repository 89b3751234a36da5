// Standard NAND algorithm: block translation per socket and die, and the initial bad-block detection.
#include <cstdio>
#include <cstring>
#include <functional>

#include "bbm/SchemeDriver.h"
#include "framework/LM_Phapi.h"
#include "nand/NANDAPI.h"
#include "nand/NandCommands.h"
#include "nand/stdnand.h"
#include "platform/Kernel.h"
#include "platform/Ppc8xx.h"
#include "platform/Registers.h"

namespace {
constexpr const char* kFile = "stdnand";
constexpr uint32_t kErrAssert = 32;
constexpr uint32_t kErrParam = 553;
constexpr uint32_t kAlgDieRelative = 1u << 12;
constexpr uint32_t kAlgExtraReadId = 1u << 1;
constexpr uint32_t kResetBeforeMarkRead = 1u << 6;
constexpr uint32_t kBus30AfterResume = 1u << 4;
constexpr uint32_t kAlgMaskReadOpen = 1u << 30;
constexpr uint16_t kTableEnd = 15;
}  // namespace

bool StdNand::BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t* dieblk, int* die) {
  const bool in_range = m_bb_mgr_p != nullptr &&
                        (log < m_bb_mgr_p->NumBlocksProgGet() || log < m_bb_mgr_p->NumBlocksReadGet());
  uint32_t t[4];
  for (unsigned s = 0; s < 4; ++s) {
    t[s] = (phys == nullptr || in_range) ? log : phys[s];
    dieblk[s] = t[s];
    if (phys != nullptr) phys[s] = t[s];
    if (die != nullptr) die[s] = 0;
  }
  const bool asked = phys != nullptr && in_range;
  if (asked) m_bb_mgr_p->BlockNumTranslate(log, t);
  for (unsigned s = 0; s < 4; ++s) {
    if (phys != nullptr) phys[s] = t[s];
    // A block in no die's range falls back to the block from before the scheme's translation, on the die that
    // holds that one; beyond every die it belongs to none, and no die pass addresses it on that socket.
    // A block the scheme leaves unmapped on a socket (BadBlockMgr::kNoBlock) has no fallback: it belongs to no
    // die there, so it gets no data on that socket and no device block is addressed for it.
    const bool unmapped = asked && t[s] == BadBlockMgr::kNoBlock;
    const uint32_t candidates[2] = {t[s], dieblk[s]};
    if (die != nullptr && (DieCount() > 1 || unmapped)) die[s] = -1;
    bool found = false;
    for (unsigned c = 0; c < (unmapped ? 0u : 2u) && !found; ++c) {
      for (unsigned d = 0; d < DieCount(); ++d) {
        const NandDieInfo& info = m_die_info_p[d];
        if (info.FirstBlk <= candidates[c] && candidates[c] <= info.LastBlk) {
          if (die != nullptr) die[s] = static_cast<int>(d);
          dieblk[s] = candidates[c] - ((m_dev_parms_p->AlgFlags & kAlgDieRelative) ? info.FirstBlk : 0);
          found = true;
          break;
        }
      }
    }
  }
  return true;
}

int StdNand::GetBBMarkPages(int) {
  static int pages = -1;
  if (pages < 0) {
    const uint32_t bits = (m_dev_parms_p->AlgFlags >> 4) & 0x7;
    pages = bits == 0 ? 2 : ((bits & 1) + ((bits >> 1) & 1) + ((bits >> 2) & 1));
  }
  return pages;
}

int StdNand::GetRealBBMarkPage(int block, int index) {
  const uint32_t bits = (m_dev_parms_p->AlgFlags >> 4) & 0x7;
  const int last = static_cast<int>(m_PagesPerBlk) - 1;
  if (bits == 0) return index;
  if ((bits & 0x4) && index == 0) return 0;
  if ((bits & 0x1) && index == GetBBMarkPages(block) - 1) return last;
  if (bits & 0x2) return last - 1;
  return index;
}

uint8_t StdNand::QueryExpOnChipECCState(int block) {
  uint32_t value = 0;
  uint8_t state = (m_flash_prog_api_p->ParamGet("Hardware ECC", &value) && value == 1) ? 0x0F : 0;
  return static_cast<uint8_t>(state | (m_bb_mgr_p->QueryExpOnChipECCState(block) & 0xFF));
}

uint16_t StdNand::SpecialBBmarkCompare(const uint16_t* table) {
  FlashProgAPI* api = m_flash_prog_api_p;
  volatile uint16_t* gang = m_nand_api_p->m_GangSktPort;
  const uint16_t saved_mask = platform::RegRead16(m_cmp_mask_reg_p);
  bool inverted = false;
  uint32_t flag_type = 0;
  if (api->ParamGet("Bad Block Flag Type", &flag_type) && flag_type != 0) {
    uint32_t flag = 0;
    if (!api->ParamGet("Special BB flag", &flag)) ExcErrorMsg(kErrAlgorithm, __LINE__, kFile, "Cannot find Special BB mark");
    platform::RegWrite16(m_cmp_value_reg_p, static_cast<uint16_t>(flag));
    inverted = true;
  }
  auto mask_of = [](uint16_t code) -> uint16_t { return code <= 2 ? 0x0000 : (code <= 4 ? 0xFF00 : 0x00FF); };
  auto read = [&](uint16_t code) -> uint16_t {
    platform::RegWrite16(m_cmp_mask_reg_p, mask_of(code));
    uint16_t r = static_cast<uint16_t>(platform::RegRead16(gang) & 0xF);
    return inverted ? static_cast<uint16_t>(~r & 0xF) : r;
  };
  auto finish = [&](uint16_t m) {
    platform::RegWrite16(m_cmp_mask_reg_p, saved_mask);
    platform::RegWrite16(m_cmp_value_reg_p, 0xFFFF);
    return m;
  };

  size_t i = 0;
  while (table[i] != kTableEnd && !(table[i] >= 1 && table[i] <= 6)) {
    platform::RegRead16(gang);  // a word that is not compared
    ++i;
  }
  if (table[i] == kTableEnd) return finish(0);
  const uint16_t first = table[i];
  uint16_t m = read(first);
  if ((first & 1) && m == 0) return finish(0);
  for (++i;; ++i) {
    const uint16_t code = table[i];
    if (code >= 1 && code <= 6) {
      uint16_t r = read(code);
      m = (code & 1) ? static_cast<uint16_t>(m & r) : static_cast<uint16_t>(m | r);
    } else {
      platform::RegRead16(gang);
    }
    if (inverted) {
      uint16_t active = 0;
      for (unsigned s = 0; s < 4; ++s)
        if (api->SocketStateGet(BadBlockMgr::SocketNumChange(s + 1)) == 1) active |= uint16_t(1u << s);
      m &= active;
    }
    if (code == kTableEnd) break;
    if ((code & 1) && code <= 6 && m == 0) break;
  }
  return finish(m);
}

bool StdNand::IsBlockBad(unsigned dut, uint32_t block) {
  if (block >= m_DevBlocks) ExcErrorMsg(kErrAssert, __LINE__, kFile, "assert failed: nBlockNum<m_DevBlocks");
  return (m_PrimaryBadBlockInfo_p[block] >> dut) & 1;
}

void StdNand::AddNewBadBlocksToTable(uint8_t* table) {
  SchemeDriver::AddListedBlocks(table, m_DevBlocks, MarkBadLists(), ActiveDUTMaskGet());
}

void StdNand::PreProgVeriBlocksFlagRestore() {
  if (m_bb_mgr_p == nullptr || m_pPreProgFlags == nullptr) return;
  SchemeDriver::ForEachPreProgBlock(*m_bb_mgr_p, [this](uint32_t e, uint32_t b, uint32_t*) {
    if (b < m_ImgBlocks && m_pPreProgFlags[e]) {
      m_flash_prog_api_p->SectorSelectSet(kSelectProgram, static_cast<uint32_t>(b + m_BlkOffset), 1);
      m_pPreProgFlags[e] = 0;
    }
    return 0;
  });
}

uint16_t StdNand::SchemeBus::ActiveSockets() { return ActiveDUTMaskGet(); }

void StdNand::SchemeBus::ScanFactoryMarks(uint8_t* table) { m_nand.BadBlockMemUpdate(table); }

bool StdNand::SchemeBus::IdentifyBlock(uint32_t block) {
  return m_nand.m_bNoSafetyIDCheck || m_id_check == nullptr || (*m_id_check)(block) == 0;
}

void StdNand::DisableAllDutsExcept(unsigned dut, bool disabled[4]) {
  for (unsigned i = 0; i < 4; ++i) {
    disabled[i] = false;
    const uint32_t socket = BadBlockMgr::SocketNumChange(i + 1);
    if (i != dut && m_flash_prog_api_p->SocketStateGet(socket) == 1) {
      m_flash_prog_api_p->SocketStateSet(kSocketDisable, socket);
      disabled[i] = true;
    }
  }
}

void StdNand::PageProgramGang(const uint8_t* data, uint32_t words) {
  if (m_DataWidth == 8) {
    const bool mask = (m_dev_parms_p->BusFlags & kBus30AfterResume) != 0;
    const bool enabled = mask ? ppc8xx::ExtInterruptsMask() : false;
    m_nand_api_p->DataWriteBuff8(data, words);
    if (mask) ppc8xx::ExtInterruptsRestore(enabled);
  } else {
    // 16-bit cells by value: each word is two bytes in the host's buffer order.
    for (uint32_t j = 0; j < words; ++j)
      platform::RegWrite16(m_nand_api_p->m_GangSktPort, static_cast<uint16_t>(data[2 * j] << 8 | data[2 * j + 1]));
  }
}

int StdNand::PageProgramDut(unsigned dut, uint32_t block, const uint32_t dieblk[4], uint32_t page,
                            const uint8_t* data, uint32_t words) {
  bool disabled[4];
  CeHigh();
  DisableAllDutsExcept(dut, disabled);
  CeHigh();
  CeLow();
  int result = 0;
  if (BlkAddSet(nandcmd::kProgram, false, block, dieblk, page, static_cast<int>(m_dev_parms_p->ProgPolls), false) != 0) {
    result = 2;
  } else if (m_flash_prog_api_p->SysEvtChk() != 0) {
    result = 1;
  } else {
    PageProgramGang(data, words);
    CommandCycle(nandcmd::kProgramConfirm);
    platform::SpinDelay(10);
    BusyWait(static_cast<int>(m_dev_parms_p->ProgPolls), PROGRAM, block << 12 | page, false);
  }
  for (unsigned i = 0; i < 4; ++i) {
    const uint32_t socket = BadBlockMgr::SocketNumChange(i + 1);
    m_flash_prog_api_p->SocketStateGet(socket);
    if (i != dut && disabled[i]) m_flash_prog_api_p->SocketStateSet(kSocketEnable, socket);
  }
  CeHigh();
  CeLow();
  return result;
}

int StdNand::BadBlockMemUpdate(uint8_t* table) {
  FlashProgAPI* api = m_flash_prog_api_p;
  volatile uint16_t* gang = m_nand_api_p->m_GangSktPort;
  const bool bus_half = api->SysFlagGet(8);
  api->ScanSwitchSet(0);
  platform::SpinDelay(5000);
  auto finish = [&](int result) {
    platform::RegWrite16(m_cmp_mask_reg_p, m_DataCompMask);
    api->ScanSwitchSet(1);
    return result;
  };
  if (ResetDevice() != 0) return finish(1);
  m_bb_mgr_p->BB_InitialHandleBBMark();

  // Identification of the selected die; 1 when the host asked to stop.
  std::function<int(uint32_t)> id_check = [&](uint32_t block) -> int {
    if (m_dev_parms_p->AlgFlags & kAlgExtraReadId) {
      ReadIdCycle();
      platform::RegWrite16(m_cmp_value_reg_p, m_dev_parms_p->MfrId);
    }
    ReadIdCycle();
    platform::RegWrite16(m_cmp_mask_reg_p, m_DataCompMask);
    uint16_t expected = 0;
    const uint16_t flags = IdMismatch(&expected);
    if (flags == 0) return 0;
    char line[160];
    std::snprintf(line, sizeof line, "StdNand::BadBlockMemUpdate(): ID read failed at blk=%u on socket(s): ",
                  static_cast<unsigned>(block));
    AppendSocketList(line, sizeof line, flags);
    api->EvtLogPost(line);
    return MisCompare(IDCHECK, static_cast<uint8_t>(flags), 0, expected) == 0 ? 1 : 0;
  };

  bool run_default = true;
  bool marks_asked = false;  // the scheme's table asks the factory marks of some blocks (SchemeDriver::kReadMarks)
  if (m_BBDetection != 0 && m_BBMarkStyle != BBMARK_DEFAULT) {
    CeLow();
    if (m_BBMarkStyle == BBMARK_TABLE)
      ScanTablePages(id_check);
    else if (m_BBMarkStyle == BBMARK_PAGECHECK)
      ScanCheckedPages(id_check);
    if (ActiveDUTMaskGet() == 0) {
      dbgprintf("No active sockets left!\n");
      return finish(1);
    }
    if (m_bb_mgr_p->BB_GetBadBlockInfo(table)) {
      dbgprintf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
      run_default = false;
      for (uint32_t b = 0; b < m_DevBlocks && !marks_asked; ++b)
        marks_asked = (table[b] & SchemeDriver::kReadMarks) != 0;
    } else if (m_BBDetection == 1) {
      api->EvtLogPost("BB mark style As error met\n");
      MisCompare(BBMARK, static_cast<uint8_t>(ActiveDUTMaskGet()), 0, 0);
      return finish(1);
    } else {
      api->EvtLogPost("Use BBMARK_DEFAULT BB mark style As error met\n");
      if (ResetDevice() != 0) return finish(1);
    }
  }

  int result = 0;
  if (run_default || marks_asked) {
    const bool large_page = (m_dev_parms_p->BusFlags & 0x11) != 0;
    const bool special = m_bb_mgr_p->HasSpecialBBmark();
    const uint16_t* special_table = special ? m_bb_mgr_p->GetSpecialBBmark() : nullptr;
    const bool small16 = m_DataWidth == 16 && m_MainSize < 1024;
    const uint32_t mark_word = special ? 0 : m_BadBlkmarkOffset;
    const uint32_t column = (large_page ? m_MainSize : 0) + mark_word;
    uint8_t* fill = m_bFill00InitialBB ? PageBufferGet(0x00, kZeroPageRefused) : nullptr;
    CeLow();
    bool previous_bad = false;
    for (unsigned d = 0; d < DieCount() && result == 0; ++d) {
      SwitchToDie(static_cast<int>(d), nullptr);
      const NandDieInfo& info = m_die_info_p[d];
      for (uint32_t b = info.FirstBlk; b <= info.LastBlk && b < m_DevBlocks; ++b) {
        // After the scheme's answer only the blocks it asks for; their socket bits so far stay.
        if (!run_default && (table[b] & SchemeDriver::kReadMarks) == 0) continue;
        const uint8_t known = run_default ? 0 : static_cast<uint8_t>(table[b] & ~SchemeDriver::kReadMarks);
        const bool skip_id = (m_dev_parms_p->AlgFlags & kAlgExtraReadId) && previous_bad;
        if (!m_bNoSafetyIDCheck && !skip_id && id_check(b) != 0) {
          result = 1;
          break;
        }
        uint32_t dieblk[4];
        BlockNumTranslate(b, nullptr, dieblk, nullptr);
        uint16_t bad = 0;
        const int pages = GetBBMarkPages(static_cast<int>(b));
        for (int k = 0; k < pages; ++k) {
          const uint32_t page = static_cast<uint32_t>(GetRealBBMarkPage(static_cast<int>(b), k));
          if (m_dev_parms_p->ResetFlags & kResetBeforeMarkRead) {
            CeHigh();
            CeLow();
            CommandCycle(nandcmd::kReset);
            if (BusyWait(static_cast<int>(m_ResetTimeout), READ, 0, true) != 0) {
              result = 1;
              break;
            }
          }
          if (large_page) {
            CommandWithAddress(nandcmd::kRead, dieblk, page, column, false);
            CommandCycle(nandcmd::kReadConfirm);
          } else {
            CommandWithAddress(nandcmd::kReadSpare, dieblk, page, column, false);
          }
          if (BusyWait(static_cast<int>(m_read_timeout), READ, (dieblk[0] << 12 | page) + column, true) != 0) {
            result = 1;
            break;
          }
          platform::SpinDelay(10);
          if (large_page) {
            CommandCycle(nandcmd::kRead);
            if (m_dev_parms_p->BusFlags & kBus30AfterResume) CommandCycle(nandcmd::kReadConfirm);
          } else {
            CommandCycle(nandcmd::kReadSpare);
          }
          platform::RegWrite16(m_cmp_mask_reg_p, m_DataCompMask);
          uint16_t mask = m_BBMarkCompMask;
          if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking) mask = bus_half ? 0xFF00 : 0x00FF;
          platform::RegWrite16(m_cmp_mask_reg_p, mask);
          platform::RegWrite16(m_cmp_value_reg_p, 0xFFFF);
          m_nand_api_p->SetDataPins(0xFFFF, true);
          uint16_t r;
          if (special_table != nullptr)
            r = SpecialBBmarkCompare(special_table);
          else if (small16)
            r = SpecialBBmarkCompare(default_BBmark_16bitsmallpage);
          else
            r = static_cast<uint16_t>(platform::RegRead16(gang) & 0xF);
          bad = static_cast<uint16_t>(bad | r);
          platform::RegWrite16(m_cmp_mask_reg_p, m_DataCompMask);
          for (unsigned s = 0; s < 4; ++s) {
            if (!(r & (1u << s))) continue;
            uint16_t v = platform::RegRead16(m_SktDataReg[s]);
            if (m_DataWidth == 8) v &= 0xFF;
            if (v != 0)
              dbgprintf("StdNand::BadBlockMemUpdate(): read 0x%X on blk %u, page %u on DUT%u\n",
                        static_cast<unsigned>(v), static_cast<unsigned>(b), static_cast<unsigned>(page), s + 1);
          }
        }
        if (fill != nullptr && bad != 0) {
          const auto mark_page = [&](uint32_t k) {
            return static_cast<uint32_t>(GetRealBBMarkPage(static_cast<int>(b), static_cast<int>(k)));
          };
          for (unsigned s = 0; s < 4; ++s)
            if (bad & (1u << s)) ProgramPagesOnDut(s, b, dieblk, fill, static_cast<uint32_t>(pages), mark_page, false);
        }
        table[b] = static_cast<uint8_t>(known | bad);
        previous_bad = bad != 0;
      }
      SetDutsState(0xFF);
    }
    if (fill != nullptr) api->MemFree(fill);
    for (uint32_t b = 0; b < m_DevBlocks && !run_default; ++b)  // a block no die holds is not asked of the chips
      table[b] = static_cast<uint8_t>(table[b] & ~SchemeDriver::kReadMarks);
    if (ResetDevice() != 0) result = 1;
  }
  return finish(result);
}

int StdNand::OpenPageForRead(uint32_t block, const uint32_t dieblk[4], uint32_t page, bool mask_interrupts) {
  if ((m_dev_parms_p->BusFlags & 0x11) != 0) {
    const bool mask = mask_interrupts && (m_dev_parms_p->AlgFlags & kAlgMaskReadOpen) != 0;
    const bool enabled = mask ? ppc8xx::ExtInterruptsMask() : false;
    const int added = BlkAddSet(nandcmd::kRead, false, block, dieblk, page, static_cast<int>(m_read_timeout), false);
    if (added == 0) CommandCycle(nandcmd::kReadConfirm);
    if (mask) ppc8xx::ExtInterruptsRestore(enabled);
    if (added != 0) return 1;
    if (BusyWait(static_cast<int>(m_read_timeout), READ, block << 12 | page, true) != 0) return 1;
    CommandCycle(nandcmd::kRead);
    if (m_dev_parms_p->BusFlags & kBus30AfterResume) CommandCycle(nandcmd::kReadConfirm);
    platform::SpinDelay(10);
    return 0;
  }
  return BlkAddSet(nandcmd::kRead, true, block, dieblk, page, static_cast<int>(m_read_timeout), false) != 0 ? 1 : 0;
}

void StdNand::ScanTablePages(const std::function<int(uint32_t)>& id_check) {
  FlashProgAPI* api = m_flash_prog_api_p;
  uint16_t* buffers[4] = {};
  for (auto& b : buffers) {
    b = static_cast<uint16_t*>(api->MemAlloc(m_PageWords * 2));
    if (b == nullptr) {
      for (auto& f : buffers)
        if (f != nullptr) api->MemFree(f);
      ExcErrorMsg(kErrParam, __LINE__, kFile, "No enough memory allocated\n");
    }
  }
  SchemeBus bus(*this, &id_check);
  SchemeDriver::ReadTablePages(*m_bb_mgr_p, bus, uint64_t(m_PagesPerBlk) * m_DevBlocks, buffers);
  for (auto& b : buffers) api->MemFree(b);
}

bool StdNand::SchemeBus::ReadPage(uint32_t block, uint32_t page, uint16_t* const words[4]) {
  uint32_t phys[4], dieblk[4];
  int die[4];
  for (auto& p : phys) p = block;
  m_nand.BlockNumTranslate(block, phys, dieblk, die);
  m_nand.SwitchToDie(die[0], die);
  if (!IdentifyBlock(block)) return false;
  m_nand.SwitchToDie(die[0], die);
  if (m_nand.OpenPageForRead(block, dieblk, page) != 0) return false;
  for (uint32_t w = 0; w < m_nand.m_PageWords; ++w) {
    m_nand.m_nand_api_p->SetDataPins(0xFFFF, true);
    // One read cycle on every socket latches each socket's word into its data register.
    platform::RegRead16(m_nand.m_nand_api_p->m_GangSktPort);
    for (unsigned s = 0; s < 4; ++s) words[s][w] = platform::RegRead16(m_nand.m_SktDataReg[s]);
  }
  return true;
}

void StdNand::ScanCheckedPages(const std::function<int(uint32_t)>& id_check) {
  FlashProgAPI* api = m_flash_prog_api_p;
  const char* const messages[3] = {"NO enough memory for pcompdata\n", "NO enough memory for pcompmask\n",
                                   "NO enough memory for pcompresult\n"};
  uint16_t* bufs[3] = {};
  for (unsigned k = 0; k < 3; ++k) {
    bufs[k] = static_cast<uint16_t*>(api->MemAlloc(m_PageWords * 2));
    if (bufs[k] == nullptr) {
      for (unsigned f = 0; f < k; ++f) api->MemFree(bufs[f]);
      ExcErrorMsg(kErrParam, __LINE__, kFile, messages[k]);
    }
  }
  SchemeBus bus(*this, &id_check);
  SchemeDriver::CheckPages(*m_bb_mgr_p, bus, m_PagesPerBlk, SchemeDriver::CheckBuffers{bufs[0], bufs[1], bufs[2]});
  for (auto* b : bufs) api->MemFree(b);
}

bool StdNand::SchemeBus::ComparePage(uint32_t page, const uint16_t* data, const uint16_t* mask, uint16_t* results) {
  if (m_nand.OpenPageForRead(m_block, m_dieblk, page) != 0) return false;
  NANDHardwareAPI* api = m_nand.m_nand_api_p;
  const uint32_t words = m_nand.m_PageWords;
  if (api->LegacyMode()) {
    for (uint32_t j = 0; j < words; ++j) {
      platform::RegWrite16(m_nand.m_cmp_mask_reg_p, mask[j]);
      platform::RegWrite16(m_nand.m_cmp_value_reg_p, data[j]);
      api->SetDataPins(0xFFFF, true);
      results[j] = static_cast<uint16_t>(platform::RegRead16(api->m_GangSktPort) & 0xF);
    }
    return true;
  }
  // Outside legacy mode the data pins are not driven between the compares.
  platform::RegMaskedCompareRun16(m_nand.m_cmp_mask_reg_p, m_nand.m_cmp_value_reg_p, api->m_GangSktPort, mask, data,
                                  results, words);
  for (uint32_t j = 0; j < words; ++j) results[j] = static_cast<uint16_t>(results[j] & 0xF);
  return true;
}

void StdNand::SchemeBus::WalkBlocks(const std::function<bool(uint32_t)>& visit) {
  bool go_on = true;
  for (unsigned d = 0; d < m_nand.DieCount() && go_on; ++d) {
    m_nand.SwitchToDie(static_cast<int>(d), nullptr);
    const NandDieInfo& info = m_nand.m_die_info_p[d];
    for (uint32_t b = info.FirstBlk; b <= info.LastBlk && b < m_nand.m_DevBlocks && go_on; ++b) go_on = visit(b);
  }
}

void StdNand::SchemeBus::AddressBlock(uint32_t block) {
  m_block = block;
  m_nand.BlockNumTranslate(block, nullptr, m_dieblk, nullptr);
}
