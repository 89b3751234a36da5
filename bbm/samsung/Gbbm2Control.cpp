// The GBBM2 schemes' shared mechanism: areas, special blocks, replacements and control buffers.
#include "bbm/samsung/Gbbm2Control.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/Kernel.h"

namespace {
constexpr uint32_t kSysFlagFirstByte = 8;
constexpr uint32_t kKinds = 5;
constexpr BadBlockMgr::ParamRecord kOsStart{"OS: Start block", BadBlockMgr::kParamMissing, rba::kLineOsStart};
constexpr BadBlockMgr::ParamRecord kOsCount{"OS: Number of blocks", BadBlockMgr::kParamMissing, rba::kLineOsCount};
}  // namespace

Gbbm2Control::~Gbbm2Control() {
  for (auto& kind : m_kind)
    for (auto& buf : kind) delete[] buf;
  for (auto& buf : m_page) delete[] buf;
  delete[] m_ff;
}

uint32_t Gbbm2Control::ReadReserve() {
  m_reserve = rba::ReadReserve(m_mgr, &m_areas, kSpecials, m_dev.dev_blocks);
  return m_reserve;
}

void Gbbm2Control::ReadAreas() {
  const uint32_t bytes = BufBytes();
  for (auto& kind : m_kind)
    for (auto& buf : kind)
      if (buf == nullptr) buf = m_mgr.NewBuffer(bytes, 0xFF, "the control pages", kLineBuffers);
  for (auto& buf : m_page)
    if (buf == nullptr) buf = m_mgr.NewBuffer(bytes, 0xFF, "the control pages", kLineBuffers);
  if (m_ff == nullptr) m_ff = m_mgr.NewBuffer(bytes, 0xFF, "the blank page", kLineBuffers);

  rba::ReadRbaUba(m_mgr, m_api, &m_areas);
  m_mgr.ParamValue(kOsStart);
  m_mgr.ParamValue(kOsCount);
  rba::PostUnlocked(m_api, m_areas);
}

void Gbbm2Control::CheckAreas() {
  rba::CheckAreas(m_mgr, &m_areas, kSpecials, m_dev.img_blocks, m_dev.dev_blocks);
}

void Gbbm2Control::SelectControlBlocks(uint32_t first) {
  if (m_api == nullptr) return;
  for (uint32_t b = first; b < m_areas.data_blocks + kSpecials; ++b) {
    m_api->SectorSelectSet(kSelectProgram, b, 1);
    m_api->SectorSelectSet(kSelectErase, b, 1);
  }
  m_api->SectorSelectCommit();
}

void Gbbm2Control::Post(const char* text) const {
  if (m_api != nullptr) m_api->EvtLogPost(text);
}

void Gbbm2Control::Report(unsigned dut, const char* text, bool* stop) const {
  Post(text);
  if (m_api != nullptr && m_api->DutFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << dut), 0, 1) == 0) *stop = true;
}

bool Gbbm2Control::Plan(BadBlockMgr::BadBlkTable* const* lists, const uint32_t* counts) {
  bool stop = false;
  const rba::PlanShape shape{2, 1, m_areas.unlocked, m_areas.rba_start, m_dev.dev_blocks};
  for (unsigned d = 0; d < BadBlockMgr::kSockets; ++d) {
    if (counts[d] > m_reserve) {
      char text[96] = "";
      std::snprintf(text, sizeof text, "Reserved block array too small, need:%" PRIu32 " blocks on DUT%u \n",
                    counts[d], d + 1);
      Report(d, text, &stop);
      continue;
    }
    rba::SpecialBlocks blocks;
    if (!rba::PlanReplacements(shape, lists[d], counts[d], &blocks))
      m_mgr.Raise(552, rba::kLineOverflow, "RBA table overflow");
    m_blocks[d][kUpcb1] = blocks.low[0];
    m_blocks[d][kUpcb2] = blocks.low[1];
    m_blocks[d][kLpcb] = blocks.high[0];
  }
  return stop;
}

void Gbbm2Control::Counts(uint32_t* counts) const {
  for (unsigned d = 0; d < BadBlockMgr::kSockets; ++d) counts[d] = m_mgr.BadBlkEntries(d);
}

bool Gbbm2Control::Generate(BadBlockMgr::BadBlkTable* const* lists, bool spare16_wide) {
  uint32_t counts[BadBlockMgr::kSockets];
  Counts(counts);
  if (Plan(lists, counts)) return true;
  bool stop = false;
  for (unsigned d = 0; d < BadBlockMgr::kSockets; ++d) {
    std::memset(m_kind[rba::kKindUnlockedMap][d], 0xFF, BufBytes());
    std::memset(m_kind[rba::kKindLockedMap][d], 0xFF, BufBytes());
    if (counts[d] > rba::kMapSectorEntries) {
      char text[96] = "";
      std::snprintf(text, sizeof text, "Map table is too small for %" PRIu32 " blocks on DUT%u \n", counts[d], d + 1);
      Report(d, text, &stop);
      continue;
    }
    Build(d, lists[d], counts[d], spare16_wide);
  }
  return stop;
}

void Gbbm2Control::Build(unsigned dut, const BadBlockMgr::BadBlkTable* list, uint32_t n, bool spare16_wide) {
  // The spare is chosen by the page size; one without a layout is refused before a sector is written.
  const uint32_t spare_bytes = m_dev.word_bytes * m_dev.spare_words;
  switch (m_dev.page_words) {
    case 512:
    case 1024:
    case 2048:
      if (spare_bytes < rba::kChunkBytes) m_mgr.Raise(552, kLineNotDefined, "Not defined spare area.");
      break;
    case 256:
      m_mgr.Raise(552, kLineNoSpare, "Under development.");
    default:
      dbgprintf("m_page_size = %d\n", static_cast<int>(m_dev.page_words));
      m_mgr.Raise(552, kLineNotDefined, "Not defined spare area.");
  }

  const rba::Areas& a = m_areas;
  rba::WritePcbHeader(m_kind[rba::kKindUlockpch][dut], "ULOCKPCH", m_blocks[dut][kUpcb2]);
  rba::WritePcbHeader(m_kind[rba::kKindLockpchd][dut], "LOCKPCHD", m_blocks[dut][kLpcb]);
  rba::WritePcbMap(m_kind[rba::kKindUnlockedMap][dut], 1, list, n, a.unlocked, a.rba_start, a.rba_start);
  rba::WritePcbMap(m_kind[rba::kKindLockedMap][dut], 1, list, n, 0, a.unlocked, a.rba_start);

  const uint32_t ppb = m_dev.pages_per_blk;
  const uint32_t addr[kKinds] = {a.rba_start * ppb, 0, (m_dev.dev_blocks - 1) * ppb, a.rba_start * ppb + 2, 0};
  for (uint32_t k = 0; k < kKinds; ++k) {
    uint8_t* buf = m_kind[k][dut];
    uint8_t* spare = buf + m_dev.MainBytes();
    if (m_dev.page_words != 512)
      rba::WriteGbbmSpareLarge(spare);
    else if (m_dev.word_bytes == 1 || spare16_wide)
      rba::WriteGbbmSpare16(spare, buf, static_cast<rba::PcbPageKind>(k), addr[k]);
    else
      std::memset(spare, 0xFF, spare_bytes);
    if (SwapsWords())
      for (uint32_t i = 0; i + 1 < BufBytes(); i += 2) {
        const uint8_t t = buf[i];
        buf[i] = buf[i + 1];
        buf[i + 1] = t;
      }
  }
}

bool Gbbm2Control::SwapsWords() const {
  return m_dev.word_bytes == 2 && m_api != nullptr && !m_api->SysFlagGet(kSysFlagFirstByte);
}

void Gbbm2Control::Translate(uint32_t log, uint32_t* phys, const BadBlockMgr::BadBlkTable* const* lists) const {
  const uint32_t data = m_areas.data_blocks;
  if (log > data + kSpecials) m_mgr.Raise(BadBlockMgr::kErrRange, kLineRange, nullptr);
  if (log >= data) {
    const uint32_t s = log - data;
    if (s >= kSpecials) m_mgr.Raise(BadBlockMgr::kErrRange, kLineRange, nullptr);
    for (unsigned d = 0; d < BadBlockMgr::kSockets; ++d) phys[d] = m_blocks[d][s];
    return;
  }
  const uint32_t p = rba::DataBlock(m_mgr, m_areas, log, m_dev.dev_blocks);
  uint32_t counts[BadBlockMgr::kSockets];
  Counts(counts);
  for (unsigned d = 0; d < BadBlockMgr::kSockets; ++d) phys[d] = rba::Replaced(lists[d], counts[d], p);
}

void Gbbm2Control::CheckPage(uint32_t blk, uint32_t page) const {
  if (blk >= m_areas.data_blocks + kSpecials || page >= m_dev.pages_per_blk)
    m_mgr.Raise(BadBlockMgr::kErrRange, kLinePageRange, nullptr);
}

bool Gbbm2Control::CommonPage(uint32_t blk, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** data,
                              ImagePageInfo& info) {
  CheckPage(blk, page);
  if (blk < DataBlocks()) {
    m_mgr.BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    return true;
  }
  if (m_dev.page_words != 512) return false;
  const uint32_t s = blk - DataBlocks();
  uint8_t* image = s == kLpcb && page >= 2 && page < 4 ? ImagePage(blk, page, info) : nullptr;
  SmallPage(s, page, image, data);
  mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
  return true;
}

uint8_t* Gbbm2Control::ImagePage(uint32_t blk, uint32_t page, ImagePageInfo& info) {
  BadBlockMgr::DATA_MODE_E mode;
  uint8_t* image[BadBlockMgr::kSockets];
  m_mgr.BadBlockMgr::PageDataGet(blk, page, mode, image, info);
  return image[0];
}

void Gbbm2Control::SmallPage(uint32_t s, uint32_t page, uint8_t* image, uint8_t** data) const {
  for (unsigned d = 0; d < BadBlockMgr::kSockets; ++d) {
    switch (s) {
      case kUpcb1:
        data[d] = page < 2 ? m_kind[rba::kKindUlockpch][d] : page < 4 ? m_ff : m_kind[rba::kKindUnlockedMap][d];
        break;
      case kUpcb2:
        data[d] = m_ff;
        break;
      default:
        data[d] = page < 2 ? m_kind[rba::kKindLockpchd][d] : page < 4 ? image : m_kind[rba::kKindLockedMap][d];
        break;
    }
  }
}

void Gbbm2Control::RequireFourSectorPage() const {
  switch (m_dev.page_words) {
    case 256:
      m_mgr.Raise(552, kLinePageDev, "Under development.");
    case 512:
    case 1024:
    case 2048:
      break;
    default:
      dbgprintf("m_page_size = %d\n", static_cast<int>(m_dev.page_words));
      m_mgr.Raise(552, kLinePageDefined, "Not defined spare area.");
  }
  if (m_dev.MainBytes() != rba::kFourSectorMain || m_dev.word_bytes * m_dev.spare_words < rba::kFourSectorSpare)
    m_mgr.Raise(552, kLineFourSector, "Four-sector control pages need 2048 main bytes and 64 spare bytes");
}

uint8_t* Gbbm2Control::HeaderPage(unsigned dut, rba::PcbPageKind kind, const uint8_t* source) const {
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

uint8_t* Gbbm2Control::MapPage(unsigned dut, rba::PcbPageKind kind) const {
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
