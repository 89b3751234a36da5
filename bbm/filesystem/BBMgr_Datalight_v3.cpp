// Scheme 76 "Datalight FlashFX Pro 3.0": the reserve map, the replacements and the BBM page copies.
#include "bbm/filesystem/BBMgr_Datalight_v3.h"

#include <cinttypes>
#include <cstring>

#include "bbm/HostTryAlloc.h"
#include "codec/FlashFsEcc.h"
#include "framework/LM_Phapi.h"

namespace {
constexpr uint32_t kBbmBlocks = 2;
constexpr uint8_t kCopyFill = 0x50;  // copy c of socket s is 0x50 + 2s + c until built
constexpr uint16_t kLinePageCopies = 131;

// The host's map buffer, given back however the generation ends.
struct HostBlock {
  FlashProgAPI* api;
  void* block;
  ~HostBlock() {
    if (block != nullptr) api->MemFree(block);
  }
};
}  // namespace

BBMgrDatalight_v3::~BBMgrDatalight_v3() {
  for (auto& copies : m_ffx_page)
    for (uint8_t*& page : copies) {
      delete[] page;
      page = nullptr;
    }
  delete[] m_ff_page;
  m_ff_page = nullptr;
}

void BBMgrDatalight_v3::Initialize() {
  const uint32_t reserve = ReserveBlocks();
  if (ReserveIsListLimit()) m_blk_bad_max = reserve;
  BadBlockMgr::Initialize();

  m_page_buf_bytes = (m_page_size + m_spare_size) * m_dev_word_size;
  for (unsigned s = 0; s < kSockets; ++s)
    for (unsigned c = 0; c < 2; ++c) {
      const uint8_t fill = static_cast<uint8_t>(kCopyFill + 2 * s + c);
      if (m_ffx_page[s][c] == nullptr)
        m_ffx_page[s][c] = NewBuffer(m_page_buf_bytes, fill, "the BBM page copies", kLinePageCopies);
      else
        std::memset(m_ffx_page[s][c], fill, m_page_buf_bytes);
    }
  if (m_ff_page == nullptr) m_ff_page = NewBuffer(m_page_buf_bytes, 0xFF, "the erased page", kLinePageCopies);

  m_rba_start = m_dev_blocks - reserve;
  m_rba_blocks = reserve;
  m_uba_start = 0;
  CheckReserve(m_rba_start, m_rba_blocks);
  // The user data count e below must not wrap, and the map must describe the whole reserved area and its pair.
  if (m_img_blocks < m_rba_blocks + m_uba_start)
    RaiseF(kErrParam, kLineImageTooSmall, "Image blks (%" PRIu32 ") fewer than RBA blks (%" PRIu32 ")", m_img_blocks,
           m_rba_blocks);
  const uint32_t entries = FfxReserveMap::Entries(m_mainarea_sz_bytes);
  if (m_rba_blocks < kBbmBlocks || m_rba_blocks > entries)
    RaiseF(kErrParam, kLineMapTooSmall,
           "RBA area of %" PRIu32 " blks does not fit the BBM map (%" PRIu32 " entries, 2 blks at least)",
           m_rba_blocks, entries);

  m_bbm_logical_block = m_uba_start < m_rba_start ? m_img_blocks - m_rba_blocks - m_uba_start
                                                  : m_img_blocks - m_uba_start;
  if (m_flashapi_p != nullptr) {
    m_flashapi_p->SectorSelectSet(kSelectProgram, m_bbm_logical_block, 1);
    m_flashapi_p->SectorSelectSet(kSelectProgram, m_bbm_logical_block + 1, 1);
    m_flashapi_p->SectorSelectCommit();
  }

  // The algorithm reads the factory marks of a 16-bit device through this table: without it they would be
  // looked for in the wrong place, so a refused allocation is an error.
  if (HasSpecialBBmark()) m_marks.Build(kMarks, *this);

  if (m_flashapi_p != nullptr && PostsUserDataSize()) {
    const uint32_t words = m_page_size + (m_prog_spare != 0 ? m_spare_size : 0);
    const uint32_t bytes = words * m_dev_word_size * m_bbm_logical_block * m_pages_per_blk;  // 32 bits, as shown
    char line[64] = "";
    TextAppend(line, sizeof line, "Max user data size = %" PRIu32 " bytes", bytes);
    m_flashapi_p->EvtLogPost(line);
  }
}

uint32_t BBMgrDatalight_v3::ReserveBlocks() const { return LayoutReserve(); }

int BBMgrDatalight_v3::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  const uint32_t e = m_bbm_logical_block;
  if (log == e || log == e + 1) {
    for (unsigned s = 0; s < kSockets; ++s) phys[s] = m_mapped[s] ? m_bbm_block[s] + (log - e) : kNoBlock;
    return 0;
  }
  uint32_t p = log + m_uba_start;
  if (m_uba_start <= m_rba_start && m_rba_start <= p) p += m_rba_blocks;
  TranslateListed(p, phys, m_rba_start);
  return 0;
}

uint32_t BBMgrDatalight_v3::NumWordsProgPerPageGet(uint32_t blk, uint32_t) {
  return m_prog_spare != 0 || blk >= m_bbm_logical_block ? m_page_size + m_spare_size : m_page_size;
}

uint32_t BBMgrDatalight_v3::NumWordsReadPerPageGet(uint32_t, uint32_t) {
  return m_page_size + (m_prog_spare != 0 ? m_spare_size : 0);
}

int BBMgrDatalight_v3::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                   ImagePageInfo& info) {
  const uint32_t e = m_bbm_logical_block;
  if (blk < e) return BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  if (page != 0) {
    bool all = true;
    for (unsigned s = 0; s < kSockets; ++s) all = all && m_mapped[s];
    mode = all ? DATA_MODE_SHARED : DATA_MODE_PER_SOCKET;
    for (unsigned s = 0; s < kSockets; ++s) data[s] = all || m_mapped[s] ? m_ff_page : nullptr;
    return 0;
  }
  const uint32_t copy = blk - e;
  if (copy >= 2)
    ExcErrorMsg(kErrAssert, m_layout->line_copy_index, SchemeFile(), "assert failed: bmp_copy<2 && bmp_copy>=0");
  mode = DATA_MODE_PER_SOCKET;
  for (unsigned s = 0; s < kSockets; ++s) data[s] = m_mapped[s] ? m_ffx_page[s][copy] : nullptr;
  return 0;
}

FfxBbmFields BBMgrDatalight_v3::Fields() const {
  uint32_t data_blocks = m_dev_blocks - m_rba_blocks;
  InsertParityBit(data_blocks, 1, 31);
  uint32_t code = ffx::BlockSizeCode(m_page_size * m_pages_per_blk * m_dev_word_size);
  InsertParityBit(code, 1, 15);
  uint16_t reserve = static_cast<uint16_t>(m_rba_blocks);
  InsertParityBit(reserve, 1, 15);
  return FfxBbmFields{data_blocks, static_cast<uint16_t>(code), reserve};
}

bool BBMgrDatalight_v3::BMPBufferGenerate() {
  const uint32_t entries = FfxReserveMap::Entries(m_mainarea_sz_bytes);
  void* block = HostTryAllocOf<uint32_t>(m_flashapi_p, entries);
  if (block == nullptr) Raise(kErrParam, kLineMapMalloc, "Malloc is not successful.");
  const HostBlock held{m_flashapi_p, block};
  uint32_t* map = static_cast<uint32_t*>(block);
  const FfxBbmFields fields = Fields();

  const uint16_t active = ActiveDUTMaskGet();
  bool stop = false;
  for (unsigned s = 0; s < kSockets && !stop; ++s) {
    m_mapped[s] = false;
    for (unsigned c = 0; c < 2; ++c) std::memset(m_ffx_page[s][c], kCopyFill + 2 * s + c, m_page_buf_bytes);
    // A socket out of the operation gets nothing; one reported here is not reported again.
    if ((active & (1u << s)) == 0) continue;
    const uint32_t n = BadBlkEntries(s);
    char line[96] = "";
    if (n > m_blk_bad_max || uint64_t(n) + kBbmBlocks > m_rba_blocks) {
      TextAppend(line, sizeof line, "Reserved block array too small, need:%" PRIu32 " blocks on DUT%u \n", n, s + 1);
      stop = FailSocket(s, line);
      continue;
    }
    if (uint64_t(n) + kBbmBlocks > entries) {
      TextAppend(line, sizeof line, "Map table is too small for %" PRIu32 " blocks on DUT%u \n", n, s + 1);
      stop = FailSocket(s, line);
      continue;
    }
    const uint32_t upper = BlockMapGenerate(s, map, true);
    if (upper == kNoBlock) {
      // Copies placed anyway would share blocks with the replacements.
      TextAppend(line, sizeof line, "No free pair of reserved blocks for the BBM blocks on DUT%u \n", s + 1);
      stop = FailSocket(s, line);
      continue;
    }
    m_bbm_block[s] = upper - 1;
    for (unsigned c = 0; c < 2; ++c) {
      ffx::WriteBbmPage(m_ffx_page[s][c], m_page_buf_bytes, m_mainarea_sz_bytes, m_dev_word_size, fields, map, c);
      FinishCopy(m_ffx_page[s][c]);
    }
    m_mapped[s] = true;
  }
  return stop;
}

uint32_t BBMgrDatalight_v3::BlockMapGenerate(unsigned s, uint32_t* map, bool from_top) {
  const uint32_t entries = FfxReserveMap::Entries(m_mainarea_sz_bytes);
  for (uint32_t k = 0; k < entries; ++k) map[k] = FfxReserveMap::kFree;
  const BadBlkTable* list = BadBlkList(s);
  const uint32_t n = BadBlkEntries(s);

  for (uint32_t j = n; j > 0 && list[j - 1].block >= m_rba_start; --j) {
    const uint32_t b = list[j - 1].block;
    if (b >= m_dev_blocks) continue;
    const uint32_t k = FfxReserveMap::EntryOf(m_dev_blocks, b);
    if (k < entries) map[k] = FfxReserveMap::kBadReserved;
    if (m_flashapi_p != nullptr) {
      char line[64] = "";
      TextAppend(line, sizeof line, "RBA area bad blocks - Skt:%X Index:%" PRIX32, s, k);
      m_flashapi_p->EvtLogPost(line);
    }
  }

  uint32_t upper = kNoBlock;
  for (uint32_t k = 0; k + 2 < m_rba_blocks && k + 1 < entries; ++k) {
    if (map[k] != FfxReserveMap::kFree || map[k + 1] != FfxReserveMap::kFree) continue;
    map[k] = map[k + 1] = FfxReserveMap::kBbmBlock;
    upper = m_dev_blocks - 1 - k;
    break;
  }
  if (upper == kNoBlock) return kNoBlock;

  int64_t c = from_top ? int64_t(m_dev_blocks) - 1 : int64_t(upper) - 2;
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t b = list[j].block;
    if (b >= m_rba_start) continue;
    while (c >= int64_t(m_rba_start) && map[FfxReserveMap::EntryOf(m_dev_blocks, uint32_t(c))] != FfxReserveMap::kFree)
      --c;
    if (c < int64_t(m_rba_start)) Raise(kErrParam, kLineTooManyBlocks, "BlockMapGenerate found too many blocks!\n");
    SetBadBlkInfo(s, j, uint32_t(c));
    map[FfxReserveMap::EntryOf(m_dev_blocks, uint32_t(c))] = FfxReserveMap::kReplaces | b;
    --c;
  }
  return upper;
}

uint32_t BBMgrDatalight_v3::DclEccGenerate(const uint8_t* data, uint32_t n) { return codec::DclEccGenerate(data, n); }

BB_SCHEME_REGISTER(BBMgrDatalight_v3)
