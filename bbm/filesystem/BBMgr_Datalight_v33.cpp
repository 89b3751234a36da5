// Scheme 206 "Datalight FlashFX Pro 3.3": the header blocks, the replacements and the header pages.
#include "bbm/filesystem/BBMgr_Datalight_v33.h"

#include <cinttypes>
#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/Kernel.h"

namespace {
uint8_t* NewPage(uint32_t bytes) {
  uint8_t* p = new (std::nothrow) uint8_t[bytes];
  if (p != nullptr) std::memset(p, 0xFF, bytes);
  return p;
}
}  // namespace

BBMgrDatalight_v33::~BBMgrDatalight_v33() {
  for (unsigned s = 0; s < kSockets; ++s) {
    delete[] m_header_buf[s];
    delete[] m_header_page[s];
    m_header_buf[s] = m_header_page[s] = nullptr;
  }
}

void BBMgrDatalight_v33::Initialize() {
  uint32_t reserve = LayoutReserve();
  const uint32_t asked = ParamValue(ParamRecord{kMaxAllowed, kParamOptional, 0, kRangeUnchecked, 0, nullptr, reserve});
  if (asked < m_dev_blocks) reserve = asked;
  m_reserve = reserve;
  m_blk_bad_max = reserve;
  m_ReservedAreaBlocks = reserve + kHeaderBlocks.copies;
  dbgprintf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", static_cast<unsigned>(m_blk_bad_max),
            static_cast<unsigned>(m_ReservedAreaBlocks));
  m_serial_number = ParamValue(ParamRecord{kSerialNumber});
  dbgprintf("Serial Number = 0x%X\n", static_cast<unsigned>(m_serial_number));

  // The header block is logical img_blocks - 2 and both header blocks lie in the reserved area; the header's CRC
  // runs a 16-bit byte index.
  if (m_img_blocks > m_dev_blocks || m_img_blocks < kHeaderBlocks.copies)
    RaiseF(kErrParam, kLineImageBlocks, "Image blks (%" PRIu32 ") do not fit device blks (%" PRIu32 ")", m_img_blocks,
           m_dev_blocks);
  if (reserve < kHeaderBlocks.copies)
    RaiseF(kErrParam, kLineReserveTooSmall, "Reserved area of %" PRIu32 " blks cannot hold the 2 header blocks",
           reserve);
  if (dbbm5::HeaderBytes(m_ReservedAreaBlocks) > dbbm5::kMostBytes)
    RaiseF(kErrParam, kLineHeaderTooLarge,
           "Reserved area of %" PRIu32 " blks makes the header %" PRIu64 " bytes (%" PRIu32 " at most)", reserve,
           dbbm5::HeaderBytes(m_ReservedAreaBlocks), dbbm5::kMostBytes);

  BadBlockMgr::Initialize();
  m_header_bytes = static_cast<uint32_t>(dbbm5::HeaderBytes(m_ReservedAreaBlocks));

  for (unsigned s = 0; s < kSockets; ++s) {
    if (m_header_buf[s] == nullptr) m_header_buf[s] = NewPage(m_header_bytes + m_page_sz_bytes);
    if (m_header_page[s] == nullptr) m_header_page[s] = NewPage(m_page_sz_bytes);
    if (m_header_buf[s] == nullptr || m_header_page[s] == nullptr)
      Raise(kErrParam, kLineMemory, "NO enough memory gotten\n");
    std::memset(m_header_buf[s], 0xFF, m_header_bytes + m_page_sz_bytes);
    std::memset(m_header_page[s], 0xFF, m_page_sz_bytes);
  }

  if (m_flashapi_p == nullptr) return;
  char line[320] = "";
  if (m_img_blocks < m_dev_blocks) {
    TextAppend(line, sizeof line,
               "WARNNING!!!!Only #%" PRIu32 " blocks had been supported by the algo while this chips has #%" PRIu32
               " blocks, Please note the block#%" PRIu32
               "th within your data file have to be empty, otherwise this BBM CANNOT work properly!\n",
               m_img_blocks, m_dev_blocks, m_img_blocks - 2);
    m_flashapi_p->EvtLogPost(line);
  }
  line[0] = '\0';
  TextAppend(line, sizeof line,
             "Please note the blocks from #%" PRIu32 " to #%" PRIu32
             " of data file will be truncated as this is bad block reserved area!\n",
             m_dev_blocks - reserve, m_dev_blocks - 1);
  m_flashapi_p->EvtLogPost(line);

  for (uint32_t b = m_dev_blocks; b-- > m_dev_blocks - reserve;)
    if (b < m_img_blocks && b != m_img_blocks - 2) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
  m_flashapi_p->SectorSelectSet(kSelectProgram, m_img_blocks - 2, 1);
  m_flashapi_p->SectorSelectCommit();
  m_flashapi_p->EvtLogPost("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

int BBMgrDatalight_v33::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  for (unsigned s = 0; s < kSockets; ++s) phys[s] = log;
  if (log == m_img_blocks - 2) {
    for (unsigned s = 0; s < kSockets; ++s) phys[s] = m_mapped[s] ? m_HeaderPhyBlock[s] : kNoBlock;
    dbgprintf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n", static_cast<int>(phys[0]),
              static_cast<int>(phys[1]), static_cast<int>(phys[2]), static_cast<int>(phys[3]));
    return 0;
  }
  // A listed block goes to its replacement; a block that holds another's replacement gets nothing of its own.
  for (unsigned s = 0; s < kSockets; ++s) {
    const uint32_t n = BadBlkEntries(s);
    for (uint32_t j = 0; j < n; ++j) {
      const BadBlkTable& e = BadBlkEntry(s, j);
      if (e.block == log) {
        phys[s] = m_mapped[s] ? e.info : kNoBlock;
        break;
      }
      if (m_mapped[s] && e.info == log) {
        phys[s] = kNoBlock;
        break;
      }
    }
  }
  return 0;
}

uint8_t* BBMgrDatalight_v33::MapPage(unsigned s, uint32_t, uint32_t page, const uint8_t* image) {
  std::memcpy(m_header_page[s], image, m_page_sz_bytes);
  std::memcpy(m_header_page[s], m_header_buf[s] + page * m_mainarea_sz_bytes, m_mainarea_sz_bytes);
  return m_header_page[s];
}

bool BBMgrDatalight_v33::MapSockets() {
  bool stop = false;
  for (unsigned s = 0; s < kSockets && !stop; ++s) m_mapped[s] = PlaceSocket(s, &stop);
  if (stop) {
    ClearMapped();
    return true;
  }
  BMPBufferGenerate();
  return false;
}

bool BBMgrDatalight_v33::PlaceSocket(unsigned s, bool* stop) {
  const BadBlkTable* list = BadBlkList(s);
  const uint32_t n = BadBlkEntries(s);
  const uint32_t low = m_dev_blocks - m_reserve;  // the reserved area's first block
  // A socket out of the operation is not reported again; it gets nothing.
  char line[128] = "";
  auto fail = [&]() {
    if (FailSocket(s, line)) *stop = true;
    return false;
  };
  // The spare header block above the reserved area's first block, the header block at or above it.
  TableEngine headers;
  headers.Bind(kHeaderBlocks.In(low, m_dev_blocks));
  uint32_t blocks[kHeaderBlocks.copies] = {kNoBlock, kNoBlock};
  const uint32_t placed = headers.Place([&](uint32_t b) { return !Listed(s, b); }, blocks, kHeaderBlocks.copies);
  if (placed == 0 || blocks[0] == low) {
    TextAppend(line, sizeof line, "FAILED to found m_HeaderPhyBlockNext at dut%u", s);
    return fail();
  }
  m_HeaderPhyBlockNext[s] = blocks[0];
  if (placed == 1) {
    TextAppend(line, sizeof line, "FAILED to found m_HeaderPhyBlock at dut%u", s);
    return fail();
  }
  m_HeaderPhyBlock[s] = blocks[1];

  // Replacements counted down from the top, past both header blocks and every listed block, as far as the
  // header's map reaches. Below the reserved area a candidate is refused where the image's block of that number
  // holds data: both would be programmed there.
  const uint32_t next = m_HeaderPhyBlockNext[s], header = m_HeaderPhyBlock[s];
  const int64_t map_low = m_dev_blocks > m_ReservedAreaBlocks ? int64_t(m_dev_blocks) - m_ReservedAreaBlocks : 0;
  int64_t c = m_dev_blocks;
  for (uint32_t j = 0; j < n; ++j) SetBadBlkInfo(s, j, kNoBlock);
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t b = list[j].block;
    if (b > low) {
      SetBadBlkInfo(s, j, b);
      continue;
    }
    --c;
    for (bool changed = true; changed && c >= map_low;) {
      const int64_t before = c;
      if (c == next) --c;
      if (c == header) --c;
      for (uint32_t k = n; k-- > 0;)
        if (list[k].block == c) --c;
      changed = c != before;
    }
    if (c < map_low || (c < int64_t(low) && DataOnItsOwnBlock(static_cast<uint32_t>(c), m_header_page[s]))) {
      TextAppend(line, sizeof line, "FAILED to found a replacement block for block %" PRIu32 " at dut%u", b, s);
      return fail();
    }
    SetBadBlkInfo(s, j, static_cast<uint32_t>(c));
  }
  return true;
}

bool BBMgrDatalight_v33::DataOnItsOwnBlock(uint32_t blk, uint8_t* page) const {
  // The header's logical block goes to the header block.
  return blk != m_img_blocks - 2 && ImageBlockHoldsData(blk, page, kLineImageBuf);
}

dbbm5::Fields BBMgrDatalight_v33::FieldsOf(unsigned s) const {
  return dbbm5::Fields{m_serial_number, m_pages_per_blk, m_mainarea_sz_bytes, m_dev_blocks, m_ReservedAreaBlocks,
                       m_HeaderPhyBlockNext[s]};
}

bool BBMgrDatalight_v33::BMPBufferGenerate() {
  for (unsigned s = 0; s < kSockets; ++s) {
    uint8_t* header = m_header_buf[s];
    std::memset(header, 0xFF, m_header_bytes);
    if (!m_mapped[s]) continue;
    const dbbm5::Fields f = FieldsOf(s);
    dbbm5::Begin(header, f);
    TableEngine::WriteSignature(kHeaderBlocks, header, false, false);
    const uint32_t n = BadBlkEntries(s);
    for (uint32_t j = 0; j < n; ++j)
      if (BadBlkEntry(s, j).info != kNoBlock)
        dbbm5::SetEntry(header, f, BadBlkEntry(s, j).info, BadBlkEntry(s, j).block & dbbm5::kBlockBits);
    for (uint32_t b : {m_HeaderPhyBlock[s], m_HeaderPhyBlockNext[s]})
      dbbm5::SetEntry(header, f, b, (b & dbbm5::kBlockBits) | dbbm5::kHeaderBlockTag);
    dbbm5::Seal(header, f);
    BBMgr_SwapEndian(header, m_header_bytes, nullptr, 0);
  }
  return false;
}

BB_SCHEME_REGISTER(BBMgrDatalight_v33)
