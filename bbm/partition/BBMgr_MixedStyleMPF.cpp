// Scheme "Mixed style Multiple Partition".
#include "bbm/partition/BBMgr_MixedStyleMPF.h"

#include <cinttypes>
#include <cstring>

#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

namespace {
// The lines the host receives with the scheme's errors.
constexpr uint16_t kLineTablePageBuf = 190;
constexpr uint16_t kLineSwapPageBuf = 192;
constexpr uint16_t kLineEndBeyond = 231;
constexpr uint16_t kLineLengthOverSpan = 233;
constexpr uint16_t kLineLengthOverDevice = 235;
constexpr uint16_t kLineBackwardWithoutEnd = 237;
constexpr uint16_t kLineBackwardNoPadding = 239;
constexpr uint16_t kLineOverlap = 244;
constexpr uint16_t kLineBadBlockInfo = 284;
constexpr uint16_t kLineTableRecord = 290;
constexpr uint16_t kLineNoPartition = 340;
constexpr uint16_t kLineStyle = 355;
constexpr uint16_t kLineSkipRev = 402;
constexpr uint16_t kLineImageBuf = 470;
constexpr uint32_t kErrImageBuf = 552;

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kNoPaddingBit = 0x80;
constexpr uint32_t kStyleBits = 0x7F;
constexpr size_t kTextBytes = 192;

// The first answer of BBMDisturbBlankCheck, kept for the module's life: -1 not asked yet.
int8_t g_disturb_blank_check = -1;

// A socket over a partition's budget, or whose table would mark its own block.
constexpr BadBlockMgr::SocketFailure kBudgetFailure{AlgorithmTypes::BBMARK, 0, 1};
}  // namespace

void BBMgr_MixedStyleMPF::ForgetKeptBlankCheckAnswer() { g_disturb_blank_check = -1; }

void BBMgr_MixedStyleMPF::SetUpMembers() {
  for (uint32_t i = 0; i < kPartitions; ++i) {
    m_DatafileStart[i] = kNone;
    m_PartStart[i] = kNone;
    m_PartEnd[i] = kNone;
    m_PartLength[i] = 0;
    m_PartStyle[i] = MIXSTYLE_SKIP;
    m_PartMaxBB[i] = 0;
    m_NoPadding[i] = false;
  }
  for (unsigned d = 0; d < kSockets; ++d) m_TablePageBuf[d] = nullptr;
  m_BBTablepagesPerBlock = 0;
  m_BadBlockInfo_p = nullptr;
  m_BBMarkLocation = 0;
  m_bbmarkmask = 0;
  m_BBMapBlock = kNone;
  m_SwapPageBuf = nullptr;
  m_swap_block0 = false;
  m_table_scan = false;
  dbgwrite("BBMgr_MixedStyleMPF: construct\n");
}

BBMgr_MixedStyleMPF::~BBMgr_MixedStyleMPF() {
  for (auto& buf : m_TablePageBuf) HostFree(buf);
  HostFree(m_BadBlockInfo_p);
  HostFree(m_SwapPageBuf);
}

// ---- Initialize ----

void BBMgr_MixedStyleMPF::Initialize() {
  dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
  BadBlockMgr::Initialize();

  m_BBMapBlock = kNone;
  m_swap_block0 = false;
  m_table_scan = false;
  for (auto& buf : m_TablePageBuf)
    if (buf == nullptr) buf = HostAllocOf<uint8_t>(m_page_sz_bytes, "a BB map table page", kLineTablePageBuf);
  if (m_SwapPageBuf == nullptr) m_SwapPageBuf = HostAllocOf<uint8_t>(m_page_sz_bytes, "a swap page", kLineSwapPageBuf);

  ReadPartitions();

  // No padding: the partitions above a no-padding partition lose its reserve from their data start.
  for (uint32_t j = 0; j < kPartitions; ++j) {
    if (!IsPartitionUsed(j) || !m_NoPadding[j]) continue;
    for (uint32_t k = 0; k < kPartitions; ++k)
      if (IsPartitionUsed(k) && m_PartStart[k] > m_PartStart[j]) m_DatafileStart[k] -= Reserve(j);
  }

  for (uint32_t j = 0; j < kPartitions; ++j) {
    if (!IsPartitionUsed(j)) continue;
    CheckPartition(j);
    char line[kTextBytes] = "";
    TextAppend(line, sizeof line, "Partition#%d: ", static_cast<int>(j));
    TextAppend(line, sizeof line, "start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) ",
               static_cast<unsigned>(m_PartStart[j]), static_cast<unsigned>(m_PartEnd[j]),
               static_cast<unsigned>(m_PartLength[j]), static_cast<int>(m_DatafileStart[j]));
    if (m_NoPadding[j]) TextAppend(line, sizeof line, "NO PADDING ");
    TextAppend(line, sizeof line, "style = 0x%X, maxBB = #%d [IN BLOCK]\n", static_cast<unsigned>(m_PartStyle[j]),
               static_cast<int>(m_PartMaxBB[j]));
    m_flashapi_p->EvtLogPost(line);
  }
  RefuseOverlaps();
  m_flashapi_p->EvtLogPost(
      "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n");

  SelectBlocks();

  if (m_BadBlockInfo_p == nullptr)
    m_BadBlockInfo_p = static_cast<uint8_t*>(
        HostAllocOr(m_dev_blocks, kErrAssert, kLineBadBlockInfo, "assert failed: m_BadBlockInfo_p"));
  std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);

  m_bbmarkmask = 0xFF00;
  m_BBMarkLocation = (m_page_sz_bytes / BBMapTable::kSectorBytes) * BBMapTable::kSectorBytes - 15;
  if (m_dev_word_size == 2)
    m_flashapi_p->EvtLogPost(
        "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function under "
        "16bit mode.\n");

  if (!m_table.Setup(m_dev_blocks, m_mainarea_sz_bytes, m_page_sz_bytes))
    Raise(kErrParam, kLineTableRecord, "No enough memory for the BB map table record");
  m_BBTablepagesPerBlock = static_cast<int32_t>(m_table.PagesPerCopy());
  // The copies of the first BB-map partition: its first Length blocks (style 3) or its top Length (style 2).
  const uint32_t first = FirstBBMapPartition();
  TablePlacement copies = kCopies.With(&TablePlacement::pages, m_table.PagesPerCopy());
  if (first != kPartitions && m_PartStyle[first] == MIXSTYLE_BBMAP_NONE)
    copies = copies.In(m_PartStart[first], m_PartStart[first] + m_PartLength[first]);
  else if (first != kPartitions)
    copies = copies.In(m_PartEnd[first] + 1 - m_PartLength[first], m_PartEnd[first] + 1);
  m_copies.Bind(copies);
  dbgprintf("m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n", static_cast<int>(m_BBTablepagesPerBlock),
            BB_TableGetNumPages());
  char line[kTextBytes] = "";
  TextAppend(line, sizeof line, "BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
             static_cast<int>((m_BBMarkLocation - m_main_size) / m_dev_word_size), static_cast<unsigned>(m_bbmarkmask));
  m_flashapi_p->EvtLogPost(line);
}

void BBMgr_MixedStyleMPF::ReadPartitions() {
  const auto get = [this](uint32_t i, const char* what, uint32_t* value) {
    char name[64] = "";
    TextAppend(name, sizeof name, "QMP Partition %d %s", static_cast<int>(i + 1), what);
    return ParamRead(name, value);
  };
  for (uint32_t i = 0; i < kPartitions; ++i) {
    uint32_t value = 0;
    m_PartStart[i] = get(i, "Start", &value) ? value : kNone;
    m_DatafileStart[i] = m_PartStart[i];
    m_PartEnd[i] = get(i, "End", &value) ? value : kNone;
    m_PartLength[i] = get(i, "Length", &value) ? value : 0;

    uint32_t attribute = 0;
    m_NoPadding[i] = false;
    if (get(i, "Style", &value) && value == kNone) {
      m_PartStyle[i] = static_cast<int32_t>(kNone);
    } else if (get(i, "Attribute", &attribute) && (attribute & 0xFF) != 0xFF) {
      m_PartStyle[i] = static_cast<int32_t>(attribute & kStyleBits);
      m_NoPadding[i] = (attribute & kNoPaddingBit) != 0;
    } else {
      m_PartStyle[i] = MIXSTYLE_SKIP;
    }

    const uint32_t start = m_PartStart[i], end = m_PartEnd[i];
    if (get(i, "maxBB", &value) && value == kNone) {
      m_PartMaxBB[i] = kNone;
    } else if (get(i, "Attribute", &attribute) && (attribute >> 16) != 0xFFFF) {
      m_PartMaxBB[i] = attribute >> 16;
    } else if (m_PartStyle[i] == MIXSTYLE_NONE) {
      m_PartMaxBB[i] = end - start;
    } else if (m_PartStyle[i] == MIXSTYLE_BBMAP_NONE) {
      m_PartMaxBB[i] = end == start ? 0 : end - start - 1;
    } else {
      m_PartMaxBB[i] = end - start - m_PartLength[i] + 1;
    }
  }
}

// A used partition lies inside the device with its data inside its range, so every translation stays there.
void BBMgr_MixedStyleMPF::CheckPartition(uint32_t j) const {
  const uint32_t start = m_PartStart[j], end = m_PartEnd[j], length = m_PartLength[j];
  const int32_t style = m_PartStyle[j];
  char msg[kTextBytes] = "";
  if (end != kNone && end >= m_dev_blocks) Raise(kErrParam, kLineEndBeyond, "Partition End Address exceeds device size.");
  if (end != kNone && (start > end || length > end - start + 1)) {
    TextAppend(msg, sizeof msg,
               "Partition Length exceeds partition size (partition %" PRIu32 ": Start %" PRIu32 ", End %" PRIu32
               ", Length %" PRIu32 ")",
               j, start, end, length);
    Raise(kErrParam, kLineLengthOverSpan, msg);
  }
  if (end == kNone && uint64_t(start) + length > m_dev_blocks) {
    TextAppend(msg, sizeof msg,
               "Partition Length exceeds device size (partition %" PRIu32 ": Start %" PRIu32 ", Length %" PRIu32
               ", device blocks %" PRIu32 ")",
               j, start, length, m_dev_blocks);
    Raise(kErrParam, kLineLengthOverDevice, msg);
  }
  if (style == MIXSTYLE_BBMAP_SKIP && end == kNone) {
    TextAppend(msg, sizeof msg, "Partition#%" PRIu32 ": style 0x2 skips back from its End, which is not given", j);
    Raise(kErrParam, kLineBackwardWithoutEnd, msg);
  }
  if (style == MIXSTYLE_BBMAP_SKIP && m_NoPadding[j]) {
    TextAppend(msg, sizeof msg, "Partition#%" PRIu32 ": NO PADDING is not supported with style 0x2", j);
    Raise(kErrParam, kLineBackwardNoPadding, msg);
  }
}

uint64_t BBMgr_MixedStyleMPF::PartLast(uint32_t i) const {
  return m_PartEnd[i] == kNone ? uint64_t(m_dev_blocks) - 1 : m_PartEnd[i];
}

void BBMgr_MixedStyleMPF::RefuseOverlaps() const {
  for (uint32_t i = 0; i < kPartitions; ++i) {
    if (!IsPartitionUsed(i)) continue;
    for (uint32_t j = i + 1; j < kPartitions; ++j) {
      if (!IsPartitionUsed(j) || PartLast(i) < m_PartStart[j] || PartLast(j) < m_PartStart[i]) continue;
      char msg[kTextBytes] = "";
      TextAppend(msg, sizeof msg,
                 "Partitions overlap: QMP Partition %" PRIu32 " (blocks %" PRIu32 "..%" PRIu64
                 ") and QMP Partition %" PRIu32 " (blocks %" PRIu32 "..%" PRIu64 ")",
                 i + 1, m_PartStart[i], PartLast(i), j + 1, m_PartStart[j], PartLast(j));
      Raise(kErrParam, kLineOverlap, msg);
    }
  }
}

void BBMgr_MixedStyleMPF::SelectBlocks() {
  const uint32_t blocks = NumBlocksProgGet();
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint32_t p = FindPartition(static_cast<int>(b));
    if (p == kPartitions) {
      m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
      m_flashapi_p->SectorSelectCommit();
    } else if (m_PartStyle[p] == MIXSTYLE_BBMAP_SKIP || m_PartStyle[p] == MIXSTYLE_BBMAP_NONE) {
      m_BBMapBlock = b;
      dbgprintf("Found BBMAP block, setting program flag for block #%d\n", static_cast<int>(b));
      m_flashapi_p->SectorSelectSet(kSelectProgram, b, 1);
      m_flashapi_p->SectorSelectCommit();
    }
  }
  // Block 0 and the BB-map block change places only when both have a partition to be translated in.
  m_swap_block0 = m_BBMapBlock != kNone && m_BBMapBlock != 0 && FindPartition(0) != kPartitions;
}

uint32_t BBMgr_MixedStyleMPF::FirstBBMapPartition() const {
  for (uint32_t i = 0; i < kPartitions; ++i)
    if (IsBBMapStyle(i)) return i;
  return kPartitions;
}

// ---- Partitions and translation ----

uint32_t BBMgr_MixedStyleMPF::FindPartition(int block) const {
  const uint32_t b = static_cast<uint32_t>(block);
  for (uint32_t i = 0; i < kPartitions; ++i) {
    if (!IsPartitionUsed(i)) continue;
    uint64_t first = m_DatafileStart[i];
    if (m_PartStyle[i] == MIXSTYLE_BBMAP_SKIP) {
      const uint64_t span = PartLast(i) - m_PartStart[i] + 1;
      if (span < m_PartLength[i]) continue;  // refused at Initialize
      first += span - m_PartLength[i];
    }
    if (b >= first && b - first < m_PartLength[i]) return i;
  }
  return kPartitions;
}

bool BBMgr_MixedStyleMPF::ProgramOrVerify() const {
  const HostCurrentOp* op = m_flashapi_p != nullptr ? m_flashapi_p->CurrentOpGet() : nullptr;
  return op != nullptr && (op->op == kHostOpProgram || op->op == kHostOpVerify);
}

// Program and verify reach the BB-map block at block 0's turn and block 0 at the BB-map block's, so that the
// table goes first; only when the host selected both, so that each is processed by its own selection.
bool BBMgr_MixedStyleMPF::SwapsWithBlockZero(uint32_t blk) const {
  return m_swap_block0 && (blk == 0 || blk == m_BBMapBlock) && ProgramOrVerify() &&
         m_flashapi_p->SectorSelectedGet(kSelectProgram, 0) &&
         m_flashapi_p->SectorSelectedGet(kSelectProgram, m_BBMapBlock);
}

int BBMgr_MixedStyleMPF::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  // The table scan asks for device blocks: each copy is read where it lies, on every socket, since a copy is on
  // every good block of the top (or first) Length blocks; the lists still hold the previous chips'.
  if (m_table_scan) {
    for (unsigned d = 0; d < kSockets; ++d) phys[d] = log;
    return 0;
  }
  if (SwapsWithBlockZero(log)) log = log == 0 ? m_BBMapBlock : 0;
  const uint32_t p = FindPartition(static_cast<int>(log));
  if (p == kPartitions) Raise(kErrRange, kLineNoPartition, nullptr);
  const uint32_t e = log - m_DatafileStart[p] + m_PartStart[p];
  for (unsigned d = 0; d < kSockets; ++d) phys[d] = e;
  switch (m_PartStyle[p]) {
    case MIXSTYLE_NONE:
    case MIXSTYLE_BBMAP_NONE:
      break;
    case MIXSTYLE_SKIP:
      BadBlockMgr::BlockNumTranslate_Skip(e, phys, m_PartStart[p]);
      break;
    case MIXSTYLE_BBMAP_SKIP:
      Skip_Rev(e, phys, m_PartEnd[p]);
      break;
    default:
      Raise(kErrRange, kLineStyle, nullptr);
  }
  return 0;
}

void BBMgr_MixedStyleMPF::Skip_Rev(uint32_t log, uint32_t* phys, uint32_t end) {
  const uint16_t active = ActiveDUTMaskGet();
  for (unsigned d = 0; d < kSockets; ++d) {
    int64_t cur = log, top = end;
    for (;;) {
      const uint32_t n = ListedIn(d, static_cast<uint32_t>(cur), top >= UINT32_MAX ? UINT32_MAX : uint32_t(top + 1));
      if (n == 0) break;
      top = cur - 1;
      cur -= n;
      if (cur < 0) break;  // below block 0
    }
    phys[d] = static_cast<uint32_t>(cur);
    if ((cur < 0 || cur >= m_dev_blocks) && (active & (1u << d))) Raise(kErrRange, kLineSkipRev, nullptr);
  }
}

// ---- Page data ----

int BBMgr_MixedStyleMPF::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                     ImagePageInfo& info) {
  if (SwapsWithBlockZero(blk)) {
    blk = blk == 0 ? m_BBMapBlock : 0;
    mode = DATA_MODE_SHARED;
    const uint64_t addr = (uint64_t(blk) * m_pages_per_blk + page) * m_page_bytes;
    uint8_t* dst = m_SwapPageBuf;
    if (page >= m_pages_per_blk || addr > UINT32_MAX ||
        m_flashapi_p->ImageBufGet(static_cast<uint32_t>(addr), &dst, m_page_bytes) < m_page_bytes)
      Raise(kErrImageBuf, kLineImageBuf, "ImageBufGet Failed");
    for (unsigned d = 0; d < kSockets; ++d) data[d] = m_SwapPageBuf;
  } else {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  }

  const uint32_t p = FindPartition(static_cast<int>(blk));
  if (p == kPartitions) return 0;
  const uint32_t e = blk - m_DatafileStart[p] + m_PartStart[p];
  const int32_t style = m_PartStyle[p];
  if (style == MIXSTYLE_NONE || style == MIXSTYLE_BBMAP_NONE) {
    for (unsigned d = 0; d < kSockets; ++d) {
      if (!Listed(d, e)) continue;
      mode = DATA_MODE_PER_SOCKET;
      data[d] = nullptr;
    }
  }
  if ((style == MIXSTYLE_BBMAP_SKIP || style == MIXSTYLE_BBMAP_NONE) && m_table.IsTablePage(page)) {
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned d = 0; d < kSockets; ++d) {
      if (data[d] == nullptr) continue;
      uint8_t* buf = m_TablePageBuf[d];
      std::memmove(buf, data[d], m_page_sz_bytes);
      BBMgr_SwapEndian(buf, 0, nullptr, 0);
      if (m_table.Sectors() != 0) TableEngine::WriteSignature(kCopies, buf, e != m_dev_blocks - 1, false);
      m_table.Build(buf, page, BadBlkList(d), BadBlkEntries(d));
      BBMgr_SwapEndian(buf, 0, nullptr, 0);
      data[d] = buf;
    }
  }
  return 0;
}

// ---- Power-up ----

void BBMgr_MixedStyleMPF::NewDevicesNotify() {
  m_table_scan = false;
  BadBlockMgr::NewDevicesNotify();
}

bool BBMgr_MixedStyleMPF::TableHitsMark(unsigned dut, uint32_t* block) const {
  const uint32_t mark = m_mainarea_sz_bytes + m_bbmark_offset * m_dev_word_size;
  for (uint32_t i = 0; i < BadBlkEntries(dut); ++i) {
    const uint32_t b = BadBlkEntry(dut, i).block;
    uint32_t page = 0, byte = 0;
    m_table.EntryOf(b, &page, &byte);
    if (b < m_dev_blocks && byte >= mark && byte - mark < m_dev_word_size) {
      *block = b;
      return true;
    }
  }
  return false;
}

bool BBMgr_MixedStyleMPF::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  const bool tables = FirstBBMapPartition() != kPartitions;
  for (unsigned d = 0; d < kSockets; ++d) {
    // A socket the base reported is out of the operation.
    if ((ActiveDUTMaskGet() & (1u << d)) == 0) continue;
    uint32_t count[kPartitions] = {};
    for (uint32_t k = 0; k < BadBlkEntries(d); ++k) {
      const uint32_t b = BadBlkEntry(d, k).block;
      for (uint32_t j = 0; j < kPartitions; ++j) {
        if (IsPartitionUsed(j) && m_PartStart[j] <= b && b <= m_PartEnd[j]) {
          ++count[j];
          break;
        }
      }
    }
    bool reported = false;
    for (uint32_t j = 0; j < kPartitions && !reported; ++j) {
      if (!IsPartitionUsed(j)) continue;
      // A skipping partition holds no more bad blocks than its reserve, or its data would reach past its range.
      uint32_t budget = m_PartMaxBB[j];
      const bool skips = m_PartStyle[j] == MIXSTYLE_SKIP || m_PartStyle[j] == MIXSTYLE_BBMAP_SKIP;
      if (skips && budget > Reserve(j)) budget = Reserve(j);
      if (count[j] <= budget) continue;
      char line[kTextBytes] = "";
      TextAppend(line, sizeof line, "There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d BB allowed\n",
                 static_cast<int>(count[j]), static_cast<int>(j), static_cast<int>(d), static_cast<int>(budget));
      if (FailSocket(d, line, kBudgetFailure)) return true;
      reported = true;
    }
    uint32_t hit = 0;
    if (!reported && tables && TableHitsMark(d, &hit)) {
      char line[kTextBytes] = "";
      TextAppend(line, sizeof line,
                 "Bad block #%d on DUT%d would put a bad block mark into the BB map table pages\n",
                 static_cast<int>(hit), static_cast<int>(d));
      if (FailSocket(d, line, kBudgetFailure)) return true;
    }
  }
  return false;
}

bool BBMgr_MixedStyleMPF::BBMDisturbBlankCheck() {
  if (g_disturb_blank_check < 0) {
    bool disturb = false;
    for (uint32_t i = 0; i < kPartitions; ++i)
      if (IsPartitionUsed(i) && (m_PartStyle[i] == MIXSTYLE_NONE || m_PartStyle[i] == MIXSTYLE_BBMAP_NONE))
        disturb = true;
    g_disturb_blank_check = disturb ? 1 : 0;
  }
  return g_disturb_blank_check == 1;
}

BB_MARK_STYLE_E BBMgr_MixedStyleMPF::BB_QueryStyle() {
  return FirstBBMapPartition() != kPartitions ? BBMARK_TABLE : BBMARK_DEFAULT;
}

// ---- The table scan ----

int BBMgr_MixedStyleMPF::BB_InitialHandleBBMark() {
  if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
  m_table.Forget();
  m_copies.Forget();
  m_table_scan = true;
  return 1;
}

int BBMgr_MixedStyleMPF::BB_TableQueryPage(int index, int& block, int& page) {
  uint32_t b = 0, p = 0;
  if (!m_copies.Query(index, &b, &p)) return 0;
  block = static_cast<int>(b);
  page = static_cast<int>(p);
  dbgprintf("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", block, page);
  return 1;
}

// Each sector of a copy's page counts on its own parity: the copies read on a socket together make its table.
int BBMgr_MixedStyleMPF::BB_TableAnalyzeResult(int index, uint16_t** buffers) {
  uint32_t block = 0, page = 0;
  if (!m_copies.Query(index, &block, &page) || m_BadBlockInfo_p == nullptr) return 0;
  m_copies.Analyze(index, buffers, m_page_size + m_spare_size, m_dev_word_size, ActiveDUTMaskGet(), m_TablePageBuf,
                   [](unsigned, const uint8_t*) {},
                   [&](unsigned d, const uint8_t* buf, const TableEngine::Copy& copy) {
                     return m_table.Analyze(d, copy.page, buf, m_BadBlockInfo_p);
                   });
  return 1;
}

bool BBMgr_MixedStyleMPF::BB_GetBadBlockInfo(uint8_t* table) {
  m_table_scan = false;
  if (table == nullptr || m_BadBlockInfo_p == nullptr) return false;
  const uint16_t active = ActiveDUTMaskGet();
  for (unsigned d = 0; d < kSockets; ++d)
    if ((active & (1u << d)) != 0 && !m_table.Complete(d)) return false;
  std::memcpy(table, m_BadBlockInfo_p, m_dev_blocks);
  return true;
}

BB_SCHEME_REGISTER(BBMgr_MixedStyleMPF)
