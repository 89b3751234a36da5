// The Monahans relocation layout: parameters, the reserved blocks withheld, the assignment and the table page.
#include "bbm/filesystem/MonahansFamily.h"

#include <cinttypes>
#include <cstring>

#include "bbm/HostTryAlloc.h"
#include "bbm/filesystem/MonahansRelocTable.h"
#include "codec/FlashFsEcc.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

MonahansFamily::~MonahansFamily() {
  for (unsigned s = 0; s < kSockets; ++s) {
    HostFree(m_repl_blocks[s]);
    HostFree(m_table_page[s]);
  }
}

void MonahansFamily::Initialize() {
  dbgprintf("%s::Initialize () m_dev_word_size = #%dByte\n", Identity().class_name, static_cast<int>(m_dev_word_size));
  BadBlockMgr::Initialize();
  if (m_spare_sz_bytes != kLargePageSpareBytes)
    Raise(kErrParam, kLineLargePage, "Only Large page devices supportted by this BBM now");

  m_reserved_blocks = kDefaultReserved;
  m_reserved_blocks = ParamValue(kReserved, m_dev_blocks);
  if (MonahansRelocTable::TableBytes(m_reserved_blocks) >= m_mainarea_sz_bytes)
    Raise(kErrParam, kLineTableSpace, "No Enough space for the BB table\n");
  dbgprintf("Number of Reserved blocks=#%d\n", static_cast<int>(m_reserved_blocks));

  m_update_ecc = ParamValue(kSpareArea) != 0 ? 1 : 0;
  if (m_update_ecc != 0) {
    dbgwrite("Need to Update ECC field\n");
    const uint64_t code_end = MonahansRelocTable::kCodeAt +
                              uint64_t(MonahansRelocTable::kCodeBytes) * (m_mainarea_sz_bytes / MonahansRelocTable::kSectorBytes);
    if (code_end > m_spare_sz_bytes)
      RaiseF(kErrParam, kLineCodeSpace, "Spare area too small for the sector codes (%" PRIu64 " bytes needed)",
             code_end);
  }
  ReadCodeOptions();
  m_force_ff_tables = ParamValue(kForceFf) == 1 ? 1 : 0;
  ParamRecord next = kNextReserved;
  next.fallback = m_dev_blocks;
  ReadNextReserved(next);
  WithholdReserve();
  AllocateSocketBuffers(kLineMemory);
}

void MonahansFamily::ReadNextReserved(const ParamRecord& next) {
  m_next_reserved_block = ParamValue(next);
  if (m_next_reserved_block < m_reserved_blocks) {
    char msg[160] = "";
    ParamRangeMessage(next, m_next_reserved_block, 0, msg, sizeof msg);
    Raise(kErrParam, next.range_line, msg);
  }
}

void MonahansFamily::WithholdReserve() {
  if (m_flashapi_p == nullptr) return;
  for (uint32_t b = m_dev_blocks - m_reserved_blocks; b < m_dev_blocks; ++b)
    m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
  // A reserved area inside the device: its blocks take the replacements, not the image.
  if (m_next_reserved_block < m_dev_blocks)
    for (uint32_t b = ReservedStart(); b < m_next_reserved_block; ++b)
      m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
  m_flashapi_p->SectorSelectCommit();
}

void MonahansFamily::AllocateSocketBuffers(uint16_t line) {
  const uint32_t repl_entries = m_reserved_blocks != 0 ? m_reserved_blocks : 1;
  for (unsigned s = 0; s < kSockets; ++s) {
    HostFree(m_repl_blocks[s]);
    HostFree(m_table_page[s]);
    m_mapped[s] = false;
    m_repl_blocks[s] = HostTryAllocOf<uint32_t>(m_flashapi_p, repl_entries);
    if (m_repl_blocks[s] != nullptr) m_table_page[s] = HostTryAllocOf<uint8_t>(m_flashapi_p, m_page_sz_bytes);
    if (m_repl_blocks[s] == nullptr || m_table_page[s] == nullptr)
      Raise(kErrParam, line, "No Enough memory allocated\n");
  }
}

uint32_t MonahansFamily::NumBlocksProgGet() {
  const uint32_t below = m_dev_blocks - m_reserved_blocks;
  return m_img_blocks < below ? m_img_blocks : below;
}

int MonahansFamily::BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t) {
  for (unsigned s = 0; s < kSockets; ++s) {
    phys[s] = log;
    const uint32_t j = ListedAt(s, log);
    if (j == kNoBlock) continue;
    phys[s] = m_mapped[s] ? m_repl_blocks[s][j] : kNoBlock;
    if (m_mapped[s] && phys[s] >= m_dev_blocks) Raise(kErrRange, kLineTranslate, nullptr);
  }
  return 0;
}

int MonahansFamily::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                ImagePageInfo& info) {
  if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) Raise(kErrRange, kLinePageRange, nullptr);
  mode = DATA_MODE_SHARED;
  const int result = FsFamily::PageDataGet(blk, page, mode, data, info);
  // The pages below the table page, where the tables are forced to FF.
  const uint32_t first_ff = m_pages_per_blk > kFfPages ? m_pages_per_blk - kFfPages : 0;
  if (blk == 0 && page >= first_ff && !IsMapPage(blk, page) && m_force_ff_tables != 0)
    for (unsigned s = 0; s < kSockets; ++s) data[s] = nullptr;
  return result;
}

uint8_t* MonahansFamily::MapPage(unsigned s, uint32_t, uint32_t, const uint8_t* image) {
  const uint32_t kept = static_cast<uint32_t>(MonahansRelocTable::TableBytes(m_reserved_blocks));
  uint8_t* table = m_table_page[s];
  std::memcpy(table + kept, image + kept, m_page_sz_bytes - kept);
  if (m_update_ecc != 0)
    for (uint32_t k = 0; (k + 1) * MonahansRelocTable::kSectorBytes <= m_mainarea_sz_bytes; ++k)
      SectorCode(table + MonahansRelocTable::kSectorBytes * k,
                 table + m_mainarea_sz_bytes + MonahansRelocTable::kCodeAt + MonahansRelocTable::kCodeBytes * k);
  return table;
}

int MonahansFamily::PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
  DATA_MODE_E mode;
  uint8_t* data[kSockets];
  const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  dst = data[0];
  return result;
}

void MonahansFamily::SectorCode(const uint8_t* sector, uint8_t* at) const {
  uint8_t code[MonahansRelocTable::kCodeBytes] = {};
  codec::ECC_Monahans_6BYTE(sector, code, static_cast<uint8_t>(m_dev_word_size));
  MonahansRelocTable::StoreCode(at, code, m_dev_word_size);
}

bool MonahansFamily::MapSockets() {
  const uint16_t active = ActiveDUTMaskGet();
  bool stop = false;
  for (unsigned s = 0; s < kSockets && !stop; ++s)
    if ((active & (1u << s)) != 0) m_mapped[s] = Assign(s, &stop);
  return stop;
}

bool MonahansFamily::Assign(unsigned s, bool* stop) {
  const uint32_t n = BadBlkEntries(s);
  const BadBlkTable* list = BadBlkList(s);
  const int socket = static_cast<int>(SocketNumChange(s + 1));
  char line[128] = "";
  if (n > m_reserved_blocks || m_repl_blocks[s] == nullptr || m_table_page[s] == nullptr) {
    TextAppend(line, sizeof line, "Found too many bad blocks: %" PRIu32 ", on DUT%d, max allowed is %" PRIu32 " \n", n,
               socket, m_reserved_blocks);
    *stop = FailSocket(s, line);
    return false;
  }
  if (MonahansRelocTable::AssignReplacements(list, n, m_next_reserved_block, m_repl_blocks[s]) < n) {
    TextAppend(line, sizeof line,
               "Not enough good blocks below block %" PRIu32 " to replace %" PRIu32 " bad blocks on DUT%d \n",
               m_next_reserved_block, n, socket);
    *stop = FailSocket(s, line);
    return false;
  }
  // A programmed block's replacement must lie in the reserved area, not on another programmed block. The
  // reserve's own bad blocks are not programmed.
  if (m_next_reserved_block <= m_dev_blocks) {
    const uint32_t programmed = NumBlocksProgGet();
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t b = list[j].block;
      const bool own = b >= ReservedStart() && b < m_next_reserved_block;
      if (b >= programmed || own || m_repl_blocks[s][j] >= ReservedStart()) continue;
      TextAppend(line, sizeof line,
                 "Replacement block %" PRIu32 " of bad block %" PRIu32 " lies below the reserved area on DUT%d \n",
                 m_repl_blocks[s][j], list[j].block, socket);
      *stop = FailSocket(s, line);
      return false;
    }
  }
  if (!MonahansRelocTable::Write(m_table_page[s], m_page_sz_bytes, m_dev_word_size, list, n, m_repl_blocks[s],
                                 ReservedStart()))
    dbgwrite("Not Supportted A\n");
  return true;
}
