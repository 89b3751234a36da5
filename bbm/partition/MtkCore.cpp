// What the MTK layouts share: the scan, the socket failures and the patched pages.
#include "bbm/partition/MtkCore.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "codec/ByteOrder.h"

namespace {
constexpr size_t kMsgBytes = 192;
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kLargePageWords = 2048;

// The boot header: six u16 entries, eight times at 64-byte intervals from byte 50.
constexpr uint32_t kBootGroups = 8;
constexpr uint32_t kBootFirst = 50;
constexpr uint32_t kBootStride = 64;
// The pattern page: the value at bytes 64 and 320.
constexpr uint32_t kPatternAt[2] = {64, 320};
// The super block table.
constexpr uint32_t kSuperLowSlots = 10;
constexpr uint32_t kSuperLowAt = 8;
constexpr uint32_t kSuperHighAt = 144;
constexpr uint32_t kSuperSlotBytes = 12;
constexpr uint32_t kSuperSpareBytes = 16;
constexpr uint32_t kSuperZeroFrom = 192;
constexpr uint32_t kSuperSumAt = 268;

constexpr const char* kFotaHeaderText = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";
constexpr uint32_t kFotaHeaderBytes = 31;
}  // namespace

namespace mtk_page {
void PutBootEntries(uint8_t* buf, const uint16_t (&entries)[kBootEntries]) {
  for (uint32_t g = 0; g < kBootGroups; ++g)
    for (uint32_t i = 0; i < kBootEntries; ++i)
      bytes::StoreLE16(buf + kBootStride * g + kBootFirst + 2 * i, entries[i]);
}
void PutPatternValue(uint8_t* buf, uint32_t value) {
  for (uint32_t at : kPatternAt) bytes::StoreLE32(buf + at, value);
}
void PutTag(uint8_t* at, const char* tag) {
  for (unsigned i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(tag[i]);
}
void PutFotaHeader(uint8_t* buf) {
  for (uint32_t i = 0; i < kFotaHeaderBytes; ++i) buf[i] = static_cast<uint8_t>(kFotaHeaderText[i]);
}
void PutSuperSlot(uint8_t* buf, uint32_t s, uint32_t first, uint32_t last, uint32_t max_blocks) {
  uint8_t* slot = buf + (s < kSuperLowSlots ? kSuperLowAt + kSuperSlotBytes * s
                                            : kSuperHighAt + kSuperSlotBytes * (s - kSuperLowSlots));
  bytes::StoreLE32(slot, first);
  bytes::StoreLE32(slot + 4, last);
  bytes::StoreLE32(slot + 8, max_blocks != 0 ? first + max_blocks - 1 : last);
}
void PutSuperSpare(uint8_t* buf) { std::memset(buf + kSuperSpareAt, 0xFF, kSuperSpareBytes); }
void PutSuperSum(uint8_t* buf) {
  std::memset(buf + kSuperZeroFrom, 0, kSuperSumAt - kSuperZeroFrom);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kSuperSumAt; i += 4) sum += bytes::LoadLE32(buf + i);
  bytes::StoreLE32(buf + kSuperSumAt, sum);
}
}  // namespace mtk_page

MtkCore::~MtkCore() {
  m_block_map.Release();
  for (unsigned d = 0; d < kSockets; ++d) {
    delete[] m_page_buf[d];
    m_page_buf[d] = nullptr;
  }
}

uint32_t MtkCore::NumBlocksProgGet() { return m_blk_bad_max < m_dev_blocks ? m_dev_blocks - m_blk_bad_max : 0; }

uint32_t MtkCore::MapAt(unsigned d, uint32_t log) const {
  const uint32_t* map = m_block_map[d];
  return map != nullptr && log < m_block_map.Blocks() ? map[log] : BlockMap::kUnmapped;
}

void MtkCore::AllocatePageBuffers(uint16_t line) {
  for (unsigned d = 0; d < kSockets; ++d)
    if (m_page_buf[d] == nullptr) m_page_buf[d] = NewBuffer(m_page_sz_bytes, 0xFF, "the page buffers", line);
}

void MtkCore::RequireMtkGeometry(uint16_t line) const {
  if (!codec::MtkSpareFits({m_page_size, m_spare_sz_bytes}) || m_mainarea_sz_bytes < kSectorBytes)
    RaiseF(kErrParam, line,
           "The MTK layout needs a main area of 512 bytes or more and a spare of %u bytes or more (%" PRIu32
           " and %" PRIu32 " bytes)",
           m_page_size == kLargePageWords ? 64u : 16u, m_mainarea_sz_bytes, m_spare_sz_bytes);
}

// ---- The scan ----

bool MtkCore::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  m_given_up = 0;
  if (TooManyBadBlocks()) return true;
  BeforeMapping();
  for (unsigned d = 0; d < kSockets; ++d)
    if (!GivenUp(d) && MapSocket(d)) return true;
  AfterMapping();
  return false;
}

bool MtkCore::TooManyBadBlocks() {
  const MtkCountedArea area = CountedArea();
  const uint64_t end = uint64_t(area.first) + uint64_t(kRegionBlocks) * area.regions;
  const uint64_t slots = uint64_t(kRegionSlots) * area.regions;
  const uint64_t allowed = area.counted && slots > area.logical ? slots - area.logical : 0;
  for (unsigned d = 0; d < kSockets; ++d) {
    bool stop = false;
    if (BadBlkListed(d) > m_blk_bad_max) {
      stop = FailPlacement(d, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                           static_cast<int>(BadBlkListed(d)), SocketOf(d), static_cast<int>(m_blk_bad_max));
    } else if (area.counted) {
      const uint32_t in_fs = ListedIn(d, area.first, end < kNoBlock ? static_cast<uint32_t>(end) : kNoBlock);
      if (in_fs > allowed)
        stop = FailPlacement(d, "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n",
                             static_cast<int>(in_fs), SocketOf(d), static_cast<int>(allowed));
    }
    if (stop) return true;
  }
  return false;
}

bool MtkCore::FailPlacement(unsigned d, const char* format, ...) {
  ClearPlacement(d);
  m_given_up = static_cast<uint16_t>(m_given_up | (1u << d));
  char line[kMsgBytes] = "";
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return FailSocket(d, line);
}

// ---- The pages ----

void MtkCore::PatchSockets(uint32_t kind, uint32_t arg, uint32_t blk, uint32_t page, const uint8_t* image,
                           bool swap_pairs, DATA_MODE_E& mode, uint8_t** data) {
  mode = DATA_MODE_PER_SOCKET;
  for (unsigned d = 0; d < kSockets; ++d) {
    data[d] = nullptr;
    uint8_t* buf = m_page_buf[d];
    if (buf == nullptr || MapAt(d, blk) == BlockMap::kUnmapped) continue;
    std::memcpy(buf, image, m_page_sz_bytes);
    if (swap_pairs) SwapPairs(buf, m_page_sz_bytes);
    PatchPage(kind, arg, d, blk, page, buf);
    if (swap_pairs) SwapPairs(buf, m_page_sz_bytes);
    data[d] = buf;
  }
}

void MtkCore::PatchFotaPage(unsigned d, uint32_t fota_page, uint8_t* buf) const {
  if (fota_page == 0) {
    mtk_page::PutFotaHeader(buf);
    return;
  }
  if (fota_page == 1)
    WriteSuperBlock(d, buf);
  else
    WriteFotaList(d, buf);
  WriteSpare(buf, false, 0);
}

void MtkCore::PatchPatternPage(uint8_t* buf, uint32_t bad_in_region) const {
  const uint32_t value = bad_in_region + kPatternBias;
  mtk_page::PutPatternValue(buf, value);
  WriteSpare(buf, true, static_cast<int32_t>(value));
}

void MtkCore::WriteMtkSpare(uint8_t* buf, bool version2, bool special, int32_t value,
                            const codec::MtkSpecialForm& form) const {
  const codec::MtkPageGeometry geometry{m_page_size, m_spare_sz_bytes};
  uint8_t* spare = buf + m_mainarea_sz_bytes;
  if (version2)
    codec::SetSpareAreaValues_Ver2(geometry, buf, spare, special, value, form);
  else
    codec::SetSpareAreaValues(geometry, buf, spare, special, value, form);
}

void MtkCore::SwapPairs(uint8_t* buf, uint32_t n) const {
  if (m_dev_word_size != 2) return;
  for (uint32_t i = 0; i + 1 < n; i += 2) {
    const uint8_t t = buf[i];
    buf[i] = buf[i + 1];
    buf[i + 1] = t;
  }
}
