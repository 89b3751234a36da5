// The reserved-area control mechanism: areas, special blocks, replacements, control buffers and pages.
#include "bbm/samsung/RbaControl.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bbm/samsung/XsrPartitionRun.h"
#include "platform/Kernel.h"

namespace {
constexpr uint32_t kSysFlagFirstByte = 8;
constexpr uint32_t kHeapKindCount = 5;
// The kinds in the order the work area holds them.
constexpr RbaKind kWorkAreaOrder[RbaLayout::kKinds] = {kRbaUlockpch, kRbaXsrParti, kRbaUnlockedMap, kRbaLockedMap,
                                                       kRbaLockpchd, kRbaEpia,     kRbaUlockpch2};
constexpr BadBlockMgr::ParamRecord kOsStart{"OS: Start block", BadBlockMgr::kParamMissing, rba::kLineOsStart};
constexpr BadBlockMgr::ParamRecord kOsCount{"OS: Number of blocks", BadBlockMgr::kParamMissing, rba::kLineOsCount};
constexpr const char* kEpiaInf[2] = {"EPIAInf1", "EPIAInf2"};
constexpr const char* kPartFields[4] = {"ID", "Attribute", "Start", "Length"};
}  // namespace

RbaControl::~RbaControl() {
  if (m_heap_kinds)
    for (auto& kind : m_kind)
      for (auto& buf : kind) delete[] buf;
  for (auto& buf : m_page) delete[] buf;
  delete[] m_ff;
}

void RbaControl::ReadParts() {
  if (Layout().parts == RbaLayout::kCountedParts) ReadCountedParts();
  if (Layout().parts == RbaLayout::kPartRun) {
    m_part_count = rba::UsedPartitionCount(m_raw, rba::ReadPartitionRun(m_mgr, m_api, m_raw));
    dbgprintf("m_partition_num = %d\n", static_cast<int>(m_part_count));
  }
}

void RbaControl::ReadCountedParts() {
  const BadBlockMgr::ParamRecord count_param{"NumOfPartEntry",
                                             BadBlockMgr::kParamMissing,
                                             Layout().line_part_count,
                                             BadBlockMgr::kRangeInvalidSetting,
                                             Layout().line_part_count_range,
                                             "; at most 31 partitions"};
  const uint32_t count = m_mgr.ParamValue(count_param, rba::kXsrEntries);
  for (uint32_t n = 0; n < count; ++n) {
    uint32_t* fields[4] = {&m_parts[n].id, &m_parts[n].attr, &m_parts[n].start, &m_parts[n].length};
    for (uint32_t f = 0; f < 4; ++f) {
      char name[40] = "";
      std::snprintf(name, sizeof name, "Partition %" PRIu32 " %s", n + 1, kPartFields[f]);
      *fields[f] =
          m_mgr.ParamValue(BadBlockMgr::ParamRecord{name, BadBlockMgr::kParamMissing, Layout().line_partition});
    }
  }
  m_part_count = count;
}

uint32_t RbaControl::ReadReserve() {
  m_reserve = rba::ReadReserve(m_mgr, &m_areas, Layout().Specials(), m_dev.dev_blocks);
  return m_reserve;
}

void RbaControl::TakeBuffers() {
  if (Layout().buffers == RbaLayout::kWorkArea)
    TakeWorkArea();
  else
    TakeHeapKinds();
  for (auto& buf : m_page)
    if (buf == nullptr) buf = m_mgr.NewBuffer(BufBytes(), 0xFF, "the control pages", kLineBuffers);
  if (m_ff == nullptr) m_ff = m_mgr.NewBuffer(BufBytes(), 0xFF, "the blank page", kLineBuffers);
}

void RbaControl::TakeHeapKinds() {
  m_heap_kinds = true;
  for (uint32_t k = 0; k < kHeapKindCount; ++k)
    for (auto& buf : m_kind[k])
      if (buf == nullptr) buf = m_mgr.NewBuffer(BufBytes(), 0xFF, "the control pages", kLineBuffers);
}

void RbaControl::TakeWorkArea() {
  if (m_kind[kRbaUlockpch][0] == nullptr) {
    uint8_t* area = nullptr;
    const uint32_t held = m_api != nullptr ? m_api->WorkspaceGet(&area) : 0;
    const uint64_t need = uint64_t(RbaLayout::kKinds) * BadBlockMgr::kSockets * BufBytes();
    if (area == nullptr || held < need)
      m_mgr.RaiseF(BadBlockMgr::kErrParam, kLineWorkArea,
                   "Host work area too small for the control pages (%" PRIu32 " of %" PRIu64 " bytes)",
                   area == nullptr ? 0 : held, need);
    for (uint32_t pos = 0; pos < RbaLayout::kKinds; ++pos)
      for (unsigned d = 0; d < BadBlockMgr::kSockets; ++d)
        m_kind[kWorkAreaOrder[pos]][d] = area + (uint64_t(pos) * BadBlockMgr::kSockets + d) * BufBytes();
  }
  for (auto& kind : m_kind)
    for (auto* buf : kind) std::memset(buf, 0xFF, BufBytes());
}

void RbaControl::ReadAreas() {
  rba::ReadRbaUba(m_mgr, m_api, &m_areas);
  if (Layout().reads_os) {
    m_mgr.ParamValue(kOsStart);
    m_mgr.ParamValue(kOsCount);
  }
  rba::PostUnlocked(m_api, m_areas);
  if (Layout().line_epia_id != 0) ReadEpia();
}

void RbaControl::ReadEpia() {
  m_epia_id = m_mgr.ParamValue(BadBlockMgr::ParamRecord{"EPIAID", BadBlockMgr::kParamMissing, Layout().line_epia_id});
  m_epia_size =
      m_mgr.ParamValue(BadBlockMgr::ParamRecord{"EPIASize", BadBlockMgr::kParamMissing, Layout().line_epia_size});
  // Each field holds its text, cut at 252 bytes, its terminating 0 when shorter, 0xFF behind; a text the host
  // does not have leaves the field 0xFF.
  std::memset(m_epia_texts, 0xFF, sizeof m_epia_texts);
  for (uint32_t t = 0; t < 2; ++t) {
    char buf[kParamTextBufSize];
    std::memset(buf, 0, sizeof buf);
    char* text = buf;
    if (m_api == nullptr || !m_api->ParamTextGet(kEpiaInf[t], &text) || text == nullptr) continue;
    const size_t len = strnlen(text, kParamTextBufSize - 1);
    uint8_t* field = m_epia_texts + t * rba::kEpiaTextBytes;
    const size_t n = len < rba::kEpiaTextBytes ? len : rba::kEpiaTextBytes;
    std::memcpy(field, text, n);
    if (n < rba::kEpiaTextBytes) field[n] = 0;
  }
}

void RbaControl::CheckAreas() {
  rba::CheckAreas(m_mgr, &m_areas, Layout().Specials(), m_dev.img_blocks, m_dev.dev_blocks);
}

void RbaControl::SelectSpecials() {
  if (m_api == nullptr) return;
  if (Layout().selects_specials)
    for (uint32_t b = DataBlocks(); b < ProgBlocks(); ++b) {
      m_api->SectorSelectSet(kSelectProgram, b, 1);
      m_api->SectorSelectSet(kSelectErase, b, 1);
    }
  m_api->SectorSelectCommit();
}

BadBlockMgr::SocketFailure RbaControl::Failure() const {
  BadBlockMgr::SocketFailure how;
  how.even_when_out = Layout().reports_out;
  return how;
}

bool RbaControl::Plan() {
  bool stop = false;
  const RbaLayout& l = Layout();
  const rba::PlanShape shape{l.low, l.high, m_areas.unlocked, m_areas.rba_start, m_dev.dev_blocks};
  for (unsigned d = 0; d < BadBlockMgr::kSockets; ++d) {
    const uint32_t n = m_mgr.BadBlkEntries(d);
    if (n > m_reserve) {
      char text[96] = "";
      std::snprintf(text, sizeof text, "Reserved block array too small, need:%" PRIu32 " blocks on DUT%u \n", n, d + 1);
      stop = m_mgr.FailSocket(d, text, Failure()) || stop;
      continue;
    }
    rba::SpecialBlocks blocks;
    if (!rba::PlanReplacements(shape, m_mgr, d, 0, &blocks)) m_mgr.Raise(552, rba::kLineOverflow, "RBA table overflow");
    for (uint32_t k = 0; k < l.Specials(); ++k) m_blocks[d][k] = k < l.low ? blocks.low[k] : blocks.high[k - l.low];
    dbgprintf(" m_first_UPCB_blk[%u] = %" PRIu32 " m_first_LPCB_blk[%u] = %" PRIu32 "\n", d, m_blocks[d][l.low - 2], d,
              m_blocks[d][l.low]);
  }
  return stop;
}

void RbaControl::PartsInBlocks() {
  const uint32_t block_bytes = m_dev.pages_per_blk * m_dev.page_words * m_dev.word_bytes;
  const BadBlockMgr::ParamRecord format{"Partition Table Format start size", BadBlockMgr::kParamMissing,
                                        Layout().line_format};
  rba::PartsInBlocks(m_mgr, format, m_raw, m_part_count, block_bytes, m_parts);
}

bool RbaControl::Generate() {
  if (Layout().parts == RbaLayout::kPartRun) PartsInBlocks();
  if (Layout().check == RbaLayout::kFourSectorPages) RequireFourSectorPage(kLineNoSpare, kLineNotDefined);
  if (Plan()) return true;
  bool stop = false;
  for (unsigned d = 0; d < BadBlockMgr::kSockets; ++d) {
    for (RbaKind k : {kRbaUnlockedMap, kRbaLockedMap, kRbaXsrParti, kRbaEpia})
      if (m_kind[k][d] != nullptr) std::memset(m_kind[k][d], 0xFF, BufBytes());
    const uint32_t n = m_mgr.BadBlkEntries(d);
    if (rba::MapHolds(m_mgr, d, n, Layout().map_limit, Failure(), &stop)) Build(d, n);
  }
  return stop;
}

void RbaControl::CheckSpareChunk() const {
  switch (m_dev.page_words) {
    case 512:
    case 1024:
    case 2048:
      if (m_dev.word_bytes * m_dev.spare_words < rba::kChunkBytes)
        m_mgr.Raise(552, kLineNotDefined, "Not defined spare area.");
      break;
    case 256:
      m_mgr.Raise(552, kLineNoSpare, "Under development.");
    default:
      dbgprintf("m_page_size = %d\n", static_cast<int>(m_dev.page_words));
      m_mgr.Raise(552, kLineNotDefined, "Not defined spare area.");
  }
}

void RbaControl::Build(unsigned dut, uint32_t n) {
  const RbaLayout& l = Layout();
  // The spare is chosen by the page size; one without a layout is refused before a sector is written.
  if (l.check == RbaLayout::kSpareChunk) CheckSpareChunk();
  const rba::Areas& a = m_areas;
  const BadBlockMgr::BadBlkTable* list = m_mgr.BadBlkList(dut);
  rba::WritePcbHeader(m_kind[kRbaUlockpch][dut], "ULOCKPCH", m_blocks[dut][l.ulockpch_names]);
  if (l.xsr_version != 0) rba::WriteXsrPartInfo(m_kind[kRbaXsrParti][dut], l.xsr_version, m_parts, m_part_count);
  rba::WritePcbHeader(m_kind[kRbaLockpchd][dut], "LOCKPCHD", m_blocks[dut][l.lockpchd_names]);
  rba::WritePcbMap(m_kind[kRbaUnlockedMap][dut], l.map_sectors, list, n, a.unlocked, a.rba_start, a.rba_start);
  rba::WritePcbMap(m_kind[kRbaLockedMap][dut], l.map_sectors, list, n, 0, a.unlocked, a.rba_start);
  if (m_kind[kRbaUlockpch2][dut] != nullptr)
    rba::WritePcbHeader(m_kind[kRbaUlockpch2][dut], "ULOCKPCH", m_blocks[dut][l.ulockpch2_names]);
  if (m_kind[kRbaEpia][dut] != nullptr) rba::WriteEpia(m_kind[kRbaEpia][dut], m_epia_id, m_epia_size, m_epia_texts);
  const bool swap = l.swaps_words && SwapsWords();
  for (uint32_t k = 0; k < RbaLayout::kKinds; ++k) {
    uint8_t* buf = m_kind[k][dut];
    if (buf == nullptr) continue;
    l.spare(*this, static_cast<RbaKind>(k), buf);
    if (swap) rba::SwapBytePairs(buf, BufBytes());
  }
}

void RbaControl::Gbbm2SpareOf(const RbaControl& c, RbaKind kind, uint8_t* buf, bool wide) {
  const Device& dev = c.m_dev;
  uint8_t* spare = buf + dev.MainBytes();
  const uint32_t ppb = dev.pages_per_blk, rba_start = c.m_areas.rba_start;
  const uint32_t addr[5] = {rba_start * ppb, 0, (dev.dev_blocks - 1) * ppb, rba_start * ppb + 2, 0};
  if (dev.page_words != 512)
    rba::WriteGbbmSpareLarge(spare);
  else if (dev.word_bytes == 1 || wide)
    rba::WriteGbbmSpare16(spare, buf, static_cast<rba::PcbPageKind>(kind), addr[kind]);
  else
    std::memset(spare, 0xFF, dev.word_bytes * dev.spare_words);
}

void RbaControl::Gbbm2Spare(const RbaControl& c, RbaKind kind, uint8_t* buf) { Gbbm2SpareOf(c, kind, buf, false); }
void RbaControl::Gbbm2SpareWide(const RbaControl& c, RbaKind kind, uint8_t* buf) { Gbbm2SpareOf(c, kind, buf, true); }
void RbaControl::LargeSpare(const RbaControl& c, RbaKind, uint8_t* buf) {
  rba::WriteGbbmSpareLarge(buf + c.m_dev.MainBytes());
}

bool RbaControl::SwapsWords() const {
  return m_dev.word_bytes == 2 && m_api != nullptr && !m_api->SysFlagGet(kSysFlagFirstByte);
}

void RbaControl::Translate(uint32_t log, uint32_t* phys) const {
  const uint32_t data = m_areas.data_blocks;
  if (log >= ProgBlocks()) m_mgr.Raise(BadBlockMgr::kErrRange, kLineRange, nullptr);
  if (log >= data) {
    for (unsigned d = 0; d < BadBlockMgr::kSockets; ++d) phys[d] = m_blocks[d][log - data];
    return;
  }
  const uint32_t p = rba::DataBlock(m_mgr, m_areas, log, m_dev.dev_blocks);
  for (unsigned d = 0; d < BadBlockMgr::kSockets; ++d) phys[d] = rba::Replaced(m_mgr, d, p);
}

void RbaControl::CheckPage(uint32_t blk, uint32_t page) const {
  if (blk >= ProgBlocks() || page >= m_dev.pages_per_blk) m_mgr.Raise(BadBlockMgr::kErrRange, kLinePageRange, nullptr);
}

bool RbaControl::Gbbm2Page(uint32_t blk, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** data,
                           ImagePageInfo& info) {
  CheckPage(blk, page);
  if (blk < DataBlocks()) {
    m_mgr.BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    return true;
  }
  if (m_dev.page_words != 512) return false;
  // UPCB#1: pages 0-1 the header, 4 and up the unlocked map; UPCB#2 blank; the LPCB the same as UPCB#1 with the
  // locked ones and the image on pages 2-3.
  const uint32_t s = blk - DataBlocks();
  const bool lpcb = s == rba::kLpcb;
  uint8_t* image = lpcb && page >= 2 && page < 4 ? ImagePage(blk, page, info) : nullptr;
  for (unsigned d = 0; d < BadBlockMgr::kSockets; ++d) {
    if (s == rba::kUpcb2)
      data[d] = m_ff;
    else if (page < 2)
      data[d] = m_kind[lpcb ? kRbaLockpchd : kRbaUlockpch][d];
    else if (page < 4)
      data[d] = lpcb ? image : m_ff;
    else
      data[d] = m_kind[lpcb ? kRbaLockedMap : kRbaUnlockedMap][d];
  }
  mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
  return true;
}

bool RbaControl::Gbbm22DataPage(uint32_t blk, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** data,
                                ImagePageInfo& info, uint32_t* special) {
  CheckPage(blk, page);
  if (blk < DataBlocks()) {
    m_mgr.BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    return true;
  }
  RequireFourSectorPage();
  *special = blk - DataBlocks();
  mode = *special <= rba::kSecondBlank ? BadBlockMgr::DATA_MODE_SHARED : BadBlockMgr::DATA_MODE_PER_SOCKET;
  return false;
}

uint8_t* RbaControl::ImagePage(uint32_t blk, uint32_t page, ImagePageInfo& info) {
  BadBlockMgr::DATA_MODE_E mode;
  uint8_t* image[BadBlockMgr::kSockets];
  m_mgr.BadBlockMgr::PageDataGet(blk, page, mode, image, info);
  return image[0];
}

void RbaControl::RequireFourSectorPage(uint16_t line_no_spare, uint16_t line_not_defined) const {
  rba::RequireControlPage(m_mgr, m_dev.page_words, m_dev.spare_words, m_dev.word_bytes, false,
                          {line_no_spare, line_not_defined, Layout().line_four_sector});
}

uint8_t* RbaControl::HeaderPage(unsigned dut, RbaKind kind, const uint8_t* source) const {
  uint8_t* page = m_page[dut];
  const uint8_t* header = m_kind[kind][dut];
  if (source != nullptr)
    std::memcpy(page, source, BufBytes());
  else
    std::memset(page, 0xFF, BufBytes());
  for (uint32_t k = 0; k < 2; ++k) {
    rba::PutSector(page, k, rba::Sector(header, 0));
    rba::PutChunk(page, k, rba::Chunk(header, 0));
  }
  return page;
}

uint8_t* RbaControl::MapPage(unsigned dut, RbaKind kind) const {
  uint8_t* page = m_page[dut];
  const uint8_t* map = m_kind[kind][dut];
  std::memset(page, 0xFF, BufBytes());
  rba::PutSector(page, 0, rba::Sector(map, 0));
  rba::PutSector(page, 1, rba::Sector(map, 0));
  rba::WriteEmptyMapSector(page + 2 * rba::kSectorBytes, map);
  rba::WriteEmptyMapSector(page + 3 * rba::kSectorBytes, map);
  for (uint32_t k = 0; k < rba::kPageSectors; ++k) rba::PutChunk(page, k, rba::Chunk(map, 0));
  return page;
}

uint8_t* RbaControl::CodedPage(unsigned dut, const uint8_t* const* sectors,
                               void (*chunk)(uint8_t*, const uint8_t*)) const {
  uint8_t* page = m_page[dut];
  std::memset(page, 0xFF, BufBytes());
  for (uint32_t k = 0; k < rba::kPageSectors; ++k) {
    if (sectors[k] != nullptr) rba::PutSector(page, k, sectors[k]);
    if (chunk != nullptr) chunk(page + rba::kFourSectorMain + k * rba::kChunkBytes, rba::Sector(page, k));
  }
  return page;
}
