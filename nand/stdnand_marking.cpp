// Standard NAND algorithm: bad-block marking and blocks programmed ahead of the main pass.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeDriver.h"
#include "framework/LM_Phapi.h"
#include "nand/NANDAPI.h"
#include "nand/NandCommands.h"
#include "nand/stdnand.h"
#include "platform/Kernel.h"
#include "platform/Registers.h"

namespace {
constexpr const char* kFile = "stdnand";
constexpr uint32_t kErrAssert = 32;
constexpr uint32_t kErrConfig = 552;
constexpr uint32_t kErrParam = 553;
constexpr uint32_t kLargeMainWords = 2048;
// Byte 5 of each 16-byte section of a 64-byte spare area after 2048 main bytes.
constexpr uint32_t kSectionMarks[4] = {2053, 2069, 2085, 2101};
constexpr unsigned kMaxListedMarks = 10;

[[noreturn]] void Raise(uint32_t code, uint16_t line, const char* message) { ExcErrorMsg(code, line, kFile, message); }

uint32_t SamePage(uint32_t k) { return k; }

// A host buffer given back on every way out of the scope.
class HostBuffer {
 public:
  HostBuffer(FlashProgAPI* api, uint8_t* block) : m_api(api), m_block(block) {}
  HostBuffer(const HostBuffer&) = delete;
  HostBuffer& operator=(const HostBuffer&) = delete;
  ~HostBuffer() { Release(); }
  uint8_t* get() const { return m_block; }
  void Release() {
    if (m_block != nullptr) m_api->MemFree(m_block);
    m_block = nullptr;
  }

 private:
  FlashProgAPI* m_api;
  uint8_t* m_block;
};

// Image byte address of sector `sector`: its first byte in the sector table, else from the sector groups (0 when
// no group holds it).
uint64_t SectorAddress(const DEVSECTORS* sectors, uint32_t num_sectors, const DEVSECTORGROUPS* groups,
                       uint32_t sector) {
  if (sectors != nullptr) {
    if (sector >= num_sectors) {
      char msg[96];
      std::snprintf(msg, sizeof msg, "Pre-program block %u is beyond the sector table (%u sectors)",
                    static_cast<unsigned>(sector), static_cast<unsigned>(num_sectors));
      Raise(kErrParam, __LINE__, msg);
    }
    return sectors[sector].FirstAddr;
  }
  uint64_t first = 0;
  for (const DEVSECTORGROUPS* g = groups; g != nullptr && g->SectorCount != 0 && g->SectorSize != 0; ++g) {
    if (sector < first + g->SectorCount) {
      const uint64_t start = uint64_t(g->StartHigh) << 32 | g->StartLow;
      return start + (sector - first) * uint64_t(g->SectorSize);
    }
    first += g->SectorCount;
  }
  return 0;
}
}  // namespace

uint8_t* StdNand::PageBufferGet(uint8_t fill, const char* refused) {
  uint8_t* buf = static_cast<uint8_t*>(m_flash_prog_api_p->MemAlloc(m_PageBytes));
  if (buf == nullptr) Raise(kErrParam, __LINE__, refused);
  std::memset(buf, fill, m_PageBytes);
  return buf;
}

void StdNand::ProgramPagesOnDut(unsigned dut, uint32_t block, const uint32_t dieblk[4], const uint8_t* data,
                                uint32_t pages, const std::function<uint32_t(uint32_t)>& page_of, bool ce_pulse) {
  for (uint32_t k = 0; k < pages; ++k) {
    PageProgramDut(dut, block, dieblk, page_of(k), data, m_PageWords);
    if (ce_pulse) {
      CeHigh();
      CeLow();
    }
  }
}

void StdNand::WriteNewBadBlocks() {
  FlashProgAPI* api = m_flash_prog_api_p;
  // The scheme's page count stays inside the block.
  uint32_t pages = m_MarkPages > 0 ? static_cast<uint32_t>(m_MarkPages) : 0;
  if (pages > m_PagesPerBlk) {
    dbgprintf("StdNand::WriteNewBadBlocks(): %u mark pages cut to %u\n", static_cast<unsigned>(pages),
              static_cast<unsigned>(m_PagesPerBlk));
    pages = m_PagesPerBlk;
  }
  dbgprintf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
  if (ResetDevice() != 0) Raise(kErrParam, __LINE__, "Unknown error calling ResetDie");
  const int polls = static_cast<int>(m_dev_parms_p->ProgPolls);
  for (unsigned i = 0; i < 4; ++i) {
    if (!(ActiveDUTMaskGet() & (1u << i)) || m_MarkBadLists[i] == nullptr) continue;
    for (int k = 0; k < m_MarkBadCounts[i]; ++k) {
      const uint32_t b = m_MarkBadLists[i][k];
      if (b >= m_DevBlocks) {
        dbgprintf("DUT%d-%u beyond the device skipped, ", static_cast<int>(i), static_cast<unsigned>(b));
        continue;
      }
      if (m_PowerUpBBInfo_p != nullptr && (m_PowerUpBBInfo_p[b] >> i) & 1) continue;
      dbgprintf("DUT%d-%d, ", static_cast<int>(i), static_cast<int>(b));
      uint32_t dieblk[4];
      int die[4];
      BlockNumTranslate(b, nullptr, dieblk, die);
      for (unsigned d = 0; d < DieCount(); ++d) {
        if (!CheckDieExist(static_cast<int>(d), die) || !SwitchToDie(static_cast<int>(d), die)) continue;
        for (uint32_t p = 0; p < pages; ++p) {
          bool disabled[4];
          CeHigh();
          DisableAllDutsExcept(i, disabled);
          CeLow();
          if (BlkAddSet(nandcmd::kProgram, false, b, dieblk, p, polls, false) == 0) {
            PageProgramGang(m_MarkBuf, m_PageWords);
            CommandCycle(nandcmd::kProgramConfirm);
            platform::SpinDelay(10);
            BusyWait(polls, PROGRAM, DeviceAddrCompute(b, p), true);
          }
          CeHigh();
          for (unsigned s = 0; s < 4; ++s)
            if (s != i && disabled[s]) api->SocketStateSet(kSocketEnable, BadBlockMgr::SocketNumChange(s + 1));
          CeLow();
        }
      }
    }
  }
  dbgprintf("\n");
  if (ResetDevice() != 0) Raise(kErrParam, __LINE__, "Unknown error calling ResetDie");
}

void StdNand::FillBadBlock() {
  HostBuffer buf(m_flash_prog_api_p, PageBufferGet(0x00, kZeroPageRefused));
  // Die by die, every block that is bad on any socket (SchemeDriver::FillBadBlocks): the block is addressed,
  // the scheme says whether it is erased first, then pages 0 and 1 get the zero page on each socket where the
  // block is bad.
  SchemeBus bus(*this);
  const auto fill = [&](uint32_t b, bool erase_first) {
    const uint32_t* dieblk = bus.DieBlocks();
    if (erase_first) {
      // Every enabled socket erases. An erase outlasts the program's poll budget: the end is awaited here
      // (outcome not used) so that the next address cycle does not report a busy socket.
      BlkAddSet(nandcmd::kErase, false, b, dieblk, 0, static_cast<int>(m_read_timeout), true);
      CommandCycle(nandcmd::kEraseConfirm);
      platform::SpinDelay(100);
      BusyWait(static_cast<int>(m_dev_parms_p->ErasePolls), ERASE, DeviceAddrCompute(b, 0), false);
    }
    for (unsigned i = 0; i < 4; ++i)
      if (IsBlockBad(i, b)) ProgramPagesOnDut(i, b, dieblk, buf.get(), 2, SamePage, true);
  };

  SchemeDriver::FillBadBlocks(*m_bb_mgr_p, bus, m_PrimaryBadBlockInfo_p, m_DevBlocks, fill);
}

void StdNand::MarkBadBlock() {
  if (m_MainSize != kLargeMainWords || m_PageBytes <= kSectionMarks[3])
    Raise(kErrConfig, __LINE__, "MarkBadBlock() can only run with large page device!");
  HostBuffer buf(m_flash_prog_api_p, PageBufferGet(0xFF, "No enough memory for the bad block mark page"));
  for (uint32_t pos : kSectionMarks) buf.get()[pos] = 0x00;
  for (unsigned d = 0; d < DieCount(); ++d) {
    SwitchToDie(static_cast<int>(d), nullptr);
    const NandDieInfo& info = m_die_info_p[d];
    for (uint32_t b = info.FirstBlk; b <= info.LastBlk && b < m_DevBlocks; ++b) {
      if (m_PrimaryBadBlockInfo_p[b] == 0) continue;
      uint32_t dieblk[4];
      BlockNumTranslate(b, nullptr, dieblk, nullptr);
      for (unsigned i = 0; i < 4; ++i) {
        if (!IsBlockBad(i, b)) continue;
        ProgramPagesOnDut(i, b, dieblk, buf.get(), m_PagesPerBlk, SamePage, false);
        CeLow();
      }
    }
  }
  buf.Release();
  ResetDevice();
  CeLow();
}

int StdNand::PreProgVeriBlocks() {
  FlashProgAPI* api = m_flash_prog_api_p;
  if (m_bb_mgr_p->GetNumBlocksPreProg() < 1) return 0;
  dbgprintf("STDNAND::PreProgVeriBlocks()\n");
  SwitchToDie(0, nullptr);
  if (m_pPreProgFlags == nullptr) Raise(kErrParam, __LINE__, "No pre-program flags for the scheme's blocks");

  // A record of the algorithm's own: the host's bytes hold the fixed values.
  ImagePageInfo info{};
  info.host_28 = 0xFFFFFFFFu;
  info.host_2C = 0xFFFFFFFFu;
  const uint32_t z = m_PageBytes * m_PagesPerBlk;
  HostBuffer buf(api, static_cast<uint8_t*>(api->MemAlloc(z)));
  if (buf.get() == nullptr) {
    dbgprintf("STDNAND::PreProgVeriBlocks(): no host memory for the block buffer (%u bytes)\n",
              static_cast<unsigned>(z));
    Raise(kErrParam, __LINE__, "No Enough Memory!");
  }
  info.buf_p = buf.get();
  info.buf_end_p = info.buf_p + z;
  info.num_blks = 1;

  // Entry by entry while each answers 0 (SchemeDriver::ForEachPreProgBlock): the scheme's block, with its
  // physical block per socket, is programmed and verified here.
  const auto pre_program = [&](uint32_t e, uint32_t b, uint32_t* phys) {
    int r = 0;
    const bool in_image = b < m_ImgBlocks;
    const uint32_t selection = static_cast<uint32_t>(b + m_BlkOffset);
    if (in_image && !api->SectorSelectedGet(kSelectProgram, selection)) return 0;
    for (unsigned s = 0; s < 4; ++s) {
      if (phys[s] < m_DevBlocks) continue;
      char msg[128];
      std::snprintf(msg, sizeof msg, "Pre-program block %u: physical block %u on DUT%u is beyond the device",
                    static_cast<unsigned>(b), static_cast<unsigned>(phys[s]), s);
      Raise(kErrParam, __LINE__, msg);
    }
    if (in_image) {
      const uint64_t a = SectorAddress(m_dev_sectors_p, m_dev_parms_p->NumSectors, m_dev_sector_groups_p, b);
      uint32_t addr;
      if (m_DataWidth % 8 == 0) {
        addr = static_cast<uint32_t>(a * (m_DataWidth / 8u));
      } else {
        dbgprintf("STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause problem\n");
        addr = static_cast<uint32_t>(a / 8 * m_DataWidth);
      }
      if (api->ImageBufGet(addr, &info.buf_p, z) < z) Raise(kErrConfig, __LINE__, "ImageBufGet Failed");
      api->SectorSelectSet(kSelectProgram, selection, 0);
      m_pPreProgFlags[e] = 1;
    } else {
      b = m_DevBlocks - 1;
      std::memset(info.buf_p, 0xFF, z);
    }
    if (api->SysEvtChk() != 0) return 1;  // the host asked to stop
    info.buf_offset = b * z;
    info.start_blk = b;
    uint32_t dieblk[4];
    int die[4];
    BlockNumTranslate(0xFFFFFFFFu, phys, dieblk, die);
    for (unsigned d = 0; d < DieCount(); ++d) {
      if (!CheckDieExist(static_cast<int>(d), die) || !SwitchToDie(static_cast<int>(d), die)) continue;
      // The last page's status is in before the block is read back.
      if (ProgramBlock_Std(info, b, dieblk) != 0 || ProgStatusCheck() != 0) {
        r = 6;
        break;
      }
      if (VerifyBlock_Std(info, b, dieblk) != 0) {
        r = 11;
        break;
      }
    }
    return r;
  };
  int r = SchemeDriver::ForEachPreProgBlock(*m_bb_mgr_p, pre_program);
  buf.Release();

  if (r == 0) {
    r = ProgStatusCheck();
    if (r == 0) {
      SwitchToDie(0, nullptr);
      if (ResetDevice() != 0) r = 6;
    } else {
      CeLow();
    }
  }
  return r;
}

void StdNand::SetBadBlockMarks() {
  HostBuffer buf(m_flash_prog_api_p, PageBufferGet(0x01, "No enough memory for the bad block marking page"));
  // The scheme is told the bad blocks again (SchemeDriver::Retell): NewDevicesNotify, the factory-mark scan,
  // ReportBadBlock per bad block, PostBadBlockInfo, BadBlocksReadNotify.
  constexpr uint16_t kLineReportRefused = 279, kLineBadBlocksRefused = 282;  // the lines the host receives
  SchemeBus bus(*this);
  const SchemeDriver::Status told = SchemeDriver::Retell(*m_bb_mgr_p, bus, m_PrimaryBadBlockInfo_p, m_DevBlocks);
  if (told == SchemeDriver::kReportRefused)
    Raise(kErrParam, kLineReportRefused, "Unknown error calling ReportBadBlock");
  if (told == SchemeDriver::kBadBlocksRefused)
    Raise(kErrParam, kLineBadBlocksRefused, "unexpected number or position of bad blocks see eventlog");
  Erase();
  CeLow();

  // The blocks to mark: none are listed.
  const uint32_t badblocks[kMaxListedMarks] = {};
  const unsigned num_bad_blocks = 0;
  if (num_bad_blocks > sizeof(badblocks) / sizeof(badblocks[0]))
    Raise(kErrAssert, __LINE__, "assert failed: num_bad_blocks <= sizeof(badblocks)/sizeof(badblocks[0])");
  for (unsigned k = 0; k < num_bad_blocks; ++k) {
    const uint32_t b = badblocks[k];
    uint32_t dieblk[4];
    BlockNumTranslate(b, nullptr, dieblk, nullptr);
    const auto mark_page = [&](uint32_t n) {
      return static_cast<uint32_t>(GetRealBBMarkPage(static_cast<int>(b), static_cast<int>(n)));
    };
    for (unsigned i = 0; i < 4; ++i)
      if (ActiveDUTMaskGet() & (1u << i))
        ProgramPagesOnDut(i, b, dieblk, buf.get(), static_cast<uint32_t>(GetBBMarkPages(static_cast<int>(b))),
                          mark_page, false);
  }
  buf.Release();
  if (ResetDevice() != 0) Raise(kErrParam, __LINE__, "Unknown error calling ResetDie");
}
