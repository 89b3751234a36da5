// The GBBM v2.2 schemes' shared mechanism: areas, six special blocks, replacements, control buffers and pages.
#include "bbm/samsung/Gbbm22Control.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

namespace {
// The kinds in the order the work area holds them.
constexpr Gbbm22Control::Kind kWorkAreaOrder[Gbbm22Control::kKinds] = {
    Gbbm22Control::kUlockpch, Gbbm22Control::kXsrParti, Gbbm22Control::kUnlockedMap, Gbbm22Control::kLockedMap,
    Gbbm22Control::kLockpchd, Gbbm22Control::kEpia,     Gbbm22Control::kUlockpch2};
constexpr uint32_t kHeapKinds = 5;
}  // namespace

Gbbm22Control::~Gbbm22Control() {
  if (m_heap_kinds)
    for (auto& kind : m_kind)
      for (auto& buf : kind) delete[] buf;
  for (auto& buf : m_page) delete[] buf;
  delete[] m_ff;
}

uint32_t Gbbm22Control::ReadReserve() {
  m_reserve = rba::ReadReserve(m_mgr, &m_areas, kSpecials, m_dev.dev_blocks);
  return m_reserve;
}

void Gbbm22Control::TakeWorkAreaBuffers() {
  if (m_kind[kUlockpch][0] == nullptr) {
    uint8_t* area = nullptr;
    const uint32_t held = m_api != nullptr ? m_api->WorkspaceGet(&area) : 0;
    const uint64_t need = uint64_t(kKinds) * BadBlockMgr::kSockets * BufBytes();
    if (area == nullptr || held < need)
      m_mgr.RaiseF(BadBlockMgr::kErrParam, kLineWorkArea,
                   "Host work area too small for the control pages (%" PRIu32 " of %" PRIu64 " bytes)",
                   area == nullptr ? 0 : held, need);
    for (uint32_t pos = 0; pos < kKinds; ++pos)
      for (unsigned d = 0; d < BadBlockMgr::kSockets; ++d)
        m_kind[kWorkAreaOrder[pos]][d] = area + (uint64_t(pos) * BadBlockMgr::kSockets + d) * BufBytes();
  }
  for (auto& kind : m_kind)
    for (auto* buf : kind) std::memset(buf, 0xFF, BufBytes());
  TakePageBuffers();
}

void Gbbm22Control::TakeHeapBuffers() {
  m_heap_kinds = true;
  for (uint32_t k = 0; k < kHeapKinds; ++k)
    for (auto& buf : m_kind[k])
      if (buf == nullptr) buf = m_mgr.NewBuffer(BufBytes(), 0xFF, "the control pages", kLineBuffers);
  TakePageBuffers();
}

void Gbbm22Control::TakePageBuffers() {
  for (auto& buf : m_page)
    if (buf == nullptr) buf = m_mgr.NewBuffer(BufBytes(), 0xFF, "the control pages", kLineBuffers);
  if (m_ff == nullptr) m_ff = m_mgr.NewBuffer(BufBytes(), 0xFF, "the blank page", kLineBuffers);
}

void Gbbm22Control::ReadAreas() {
  rba::ReadRbaUba(m_mgr, m_api, &m_areas);
  rba::PostUnlocked(m_api, m_areas);
}

void Gbbm22Control::CheckAreas() {
  rba::CheckAreas(m_mgr, &m_areas, kSpecials, m_dev.img_blocks, m_dev.dev_blocks);
}

void Gbbm22Control::SelectSpecialBlocks() {
  if (m_api == nullptr) return;
  for (uint32_t b = m_areas.data_blocks; b < m_areas.data_blocks + kSpecials; ++b) {
    m_api->SectorSelectSet(kSelectProgram, b, 1);
    m_api->SectorSelectSet(kSelectErase, b, 1);
  }
  m_api->SectorSelectCommit();
}

void Gbbm22Control::SetEpia(uint32_t id, uint32_t size, const uint8_t* texts) {
  m_epia_id = id;
  m_epia_size = size;
  std::memcpy(m_epia_texts, texts, sizeof m_epia_texts);
}

void Gbbm22Control::Post(const char* text) const {
  if (m_api != nullptr) m_api->EvtLogPost(text);
}

void Gbbm22Control::Report(unsigned dut, const char* text, bool* stop) const {
  // A socket the host has taken out was reported already.
  if ((ActiveDUTMaskGet() & (1u << dut)) == 0) return;
  Post(text);
  if (m_api != nullptr && m_api->DutFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << dut), 0, 1) == 0)
    *stop = true;
}

bool Gbbm22Control::Plan(BadBlockMgr::BadBlkTable* const* lists, const uint32_t* counts) {
  bool stop = false;
  const rba::PlanShape shape = rba::SixShape(m_areas, m_dev.dev_blocks);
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
    for (uint32_t k = 0; k < kSpecials; ++k)
      m_blocks[d][k] = rba::SixBlock(blocks, static_cast<rba::SixSpecial>(k));
    dbgprintf(" m_first_UPCB_blk[%u] = %" PRIu32 " m_first_LPCB_blk[%u] = %" PRIu32 "\n", d,
              m_blocks[d][rba::kFirstUpcb], d, m_blocks[d][rba::kFirstLpcb]);
  }
  return stop;
}

void Gbbm22Control::RequireFourSectorPage(uint16_t line_no_spare, uint16_t line_not_defined) const {
  switch (m_dev.page_words) {
    case 256:
      m_mgr.Raise(552, line_no_spare, "Under development.");
    case 512:
    case 1024:
    case 2048:
      break;
    default:
      dbgprintf("m_page_size = %d\n", static_cast<int>(m_dev.page_words));
      m_mgr.Raise(552, line_not_defined, "Not defined spare area.");
  }
  if (m_dev.MainBytes() != rba::kFourSectorMain || m_dev.word_bytes * m_dev.spare_words < rba::kFourSectorSpare)
    m_mgr.Raise(552, kLineFourSector, "Four-sector control pages need 2048 main bytes and 64 spare bytes");
}

bool Gbbm22Control::Generate(BadBlockMgr::BadBlkTable* const* lists, const Layout& layout) {
  RequireFourSectorPage(kLineNoSpare, kLineNotDefined);
  uint32_t counts[BadBlockMgr::kSockets];
  for (unsigned d = 0; d < BadBlockMgr::kSockets; ++d) counts[d] = m_mgr.BadBlkEntries(d);
  if (Plan(lists, counts)) return true;
  bool stop = false;
  for (unsigned d = 0; d < BadBlockMgr::kSockets; ++d) {
    for (Kind k : {kUnlockedMap, kLockedMap, kXsrParti, kEpia})
      if (m_kind[k][d] != nullptr) std::memset(m_kind[k][d], 0xFF, BufBytes());
    if (counts[d] > layout.map_limit) {
      char text[96] = "";
      std::snprintf(text, sizeof text, "Map table is too small for %" PRIu32 " blocks on DUT%u \n", counts[d], d + 1);
      Report(d, text, &stop);
      continue;
    }
    Build(d, lists[d], counts[d], layout);
  }
  return stop;
}

void Gbbm22Control::Build(unsigned dut, const BadBlockMgr::BadBlkTable* list, uint32_t n, const Layout& layout) {
  const rba::Areas& a = m_areas;
  rba::WritePcbHeader(m_kind[kUlockpch][dut], "ULOCKPCH", m_blocks[dut][rba::kSecondUpcb]);
  rba::WriteXsrPartInfo(m_kind[kXsrParti][dut], layout.xsr_version, m_parts, m_part_count);
  rba::WritePcbHeader(m_kind[kLockpchd][dut], "LOCKPCHD", m_blocks[dut][layout.lockpchd_names]);
  rba::WritePcbMap(m_kind[kUnlockedMap][dut], layout.map_sectors, list, n, a.unlocked, a.rba_start, a.rba_start);
  rba::WritePcbMap(m_kind[kLockedMap][dut], layout.map_sectors, list, n, 0, a.unlocked, a.rba_start);
  if (m_kind[kUlockpch2][dut] != nullptr)
    rba::WritePcbHeader(m_kind[kUlockpch2][dut], "ULOCKPCH", m_blocks[dut][rba::kFirstUpcb]);
  if (m_kind[kEpia][dut] != nullptr) rba::WriteEpia(m_kind[kEpia][dut], m_epia_id, m_epia_size, m_epia_texts);
  for (auto& kind : m_kind) {
    uint8_t* buf = kind[dut];
    if (buf != nullptr) layout.spare(buf + m_dev.MainBytes(), buf);
  }
}

void Gbbm22Control::Translate(uint32_t log, uint32_t* phys, const BadBlockMgr::BadBlkTable* const* lists) const {
  const uint32_t data = m_areas.data_blocks;
  if (log >= data + kSpecials) m_mgr.Raise(BadBlockMgr::kErrRange, kLineRange, nullptr);
  if (log >= data) {
    for (unsigned d = 0; d < BadBlockMgr::kSockets; ++d) phys[d] = m_blocks[d][log - data];
    return;
  }
  const uint32_t p = rba::DataBlock(m_mgr, m_areas, log, m_dev.dev_blocks);
  for (unsigned d = 0; d < BadBlockMgr::kSockets; ++d) phys[d] = rba::Replaced(lists[d], m_mgr.BadBlkEntries(d), p);
}

void Gbbm22Control::CheckPage(uint32_t blk, uint32_t page) const {
  if (blk >= m_areas.data_blocks + kSpecials || page >= m_dev.pages_per_blk)
    m_mgr.Raise(BadBlockMgr::kErrRange, kLinePageRange, nullptr);
}

uint8_t* Gbbm22Control::CodedPage(unsigned dut, const uint8_t* const* sectors,
                                  void (*chunk)(uint8_t*, const uint8_t*)) const {
  uint8_t* page = m_page[dut];
  std::memset(page, 0xFF, BufBytes());
  for (uint32_t k = 0; k < rba::kPageSectors; ++k) {
    if (sectors[k] != nullptr) rba::PutSector(page, k, sectors[k]);
    if (chunk != nullptr) chunk(page + rba::kFourSectorMain + k * rba::kChunkBytes, rba::Sector(page, k));
  }
  return page;
}

uint8_t* Gbbm22Control::CopiedPage(unsigned dut, const uint8_t* const* sectors, const uint8_t* const* chunks) const {
  uint8_t* page = m_page[dut];
  std::memset(page, 0xFF, BufBytes());
  for (uint32_t k = 0; k < rba::kPageSectors; ++k) {
    if (sectors[k] != nullptr) rba::PutSector(page, k, sectors[k]);
    if (chunks[k] != nullptr) rba::PutChunk(page, k, chunks[k]);
  }
  return page;
}
