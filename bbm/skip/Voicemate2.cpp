// The Voicemate2 layouts' shared mechanism.
#include "bbm/skip/Voicemate2.h"

#include <cinttypes>
#include <cstring>

#include "codec/ByteOrder.h"
#include "codec/HammingVariants.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

namespace {
constexpr uint32_t kErrImageBuf = 552;
constexpr uint32_t kAlwaysProgrammed = 65;
constexpr uint32_t kNoWord = 0xFFFFFFFFu;
constexpr uint8_t kCountMask = 0x03;  // m_use: logical blocks landing on the block, saturated at 2
constexpr uint8_t kBadFlag = 0x04;    // m_use: the block is in the socket's list
constexpr uint32_t kLangSlots = 30;
constexpr unsigned kLangCached = 6;
constexpr uint32_t kLangCachedAt[kLangCached] = {0, 1, 2, 3, 68, 69};
// Address tables of a language region (block offsets) and their checksum blocks.
constexpr uint32_t kLangTables[3][2] = {{0, 2}, {1, 3}, {68, 69}};

bool Blank(const uint8_t* page, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i)
    if (page[i] != 0xFF) return false;
  return true;
}
}  // namespace

Voicemate2Skip::~Voicemate2Skip() {
  for (uint8_t*& page : m_MgmtPage) HostFree(page);
  delete[] m_use;
  delete[] m_page_buf;
  m_holder.Release();
}

// ---- Initialize ----

void Voicemate2Skip::Initialize() {
  const Voicemate2Layout& l = *m_layout;
  for (uint8_t*& page : m_MgmtPage)
    if (page == nullptr) page = static_cast<uint8_t*>(HostAlloc(m_PageBytes, "the management page", l.line_page_memory));
  ReadParams();

  const uint32_t n = m_dev_blocks;
  if (m_MainBytes < kPageUsed || n < MinDevBlocks() || uint64_t(n) * FlashBlockBytes() > UINT32_MAX)
    RaiseF(kErrParam, l.line_geometry,
           "Voicemate2 needs pages of %" PRIu32 " main bytes or more and %" PRIu32 " blocks or more below 4 GB",
           kPageUsed, MinDevBlocks());
  if (!m_holder.Allocate(m_flashapi_p, n))
    RaiseF(kErrParam, l.line_map_memory, "No enough memory for the block owners (4 x %" PRIu32 " bytes)",
           n * static_cast<uint32_t>(sizeof(uint32_t)));
  if (m_use == nullptr) m_use = NewBuffer(kSockets * n, 0, "the block use table", l.line_map_memory);
  if (m_page_buf == nullptr) m_page_buf = NewBuffer(m_PageBytes, 0xFF, "the page buffer", l.line_map_memory);

  // The cached blocks and their work-area slots.
  m_cached_count = 0;
  const auto tables = [&] {
    for (unsigned t = 0; t < l.table_count; ++t) {
      const uint32_t blocks[2] = {l.tables[t].source, l.tables[t].companion};
      CacheGroup(l.tables[t].slot, blocks, 2);
    }
  };
  if (l.tables_first) tables();
  for (uint32_t m = 0; m < LangCount(); ++m) {
    uint32_t blocks[kLangCached];
    for (unsigned i = 0; i < kLangCached; ++i) blocks[i] = LangBase() + kLangBlocks * m + kLangCachedAt[i];
    CacheGroup(l.lang_slot + kLangSlots * m, blocks, kLangCached);
  }
  if (!l.tables_first) tables();
  uint32_t slots = 0;
  for (unsigned i = 0; i < m_cached_count; ++i) {
    const Cached& c = m_cached[i];
    const uint32_t last = c.copy_slot + c.copy_stride * (kSockets - 1) + 1;
    if (last > slots) slots = last;
  }

  const uint32_t size = m_flashapi_p->WorkspaceGet(&m_Workspace_p);
  const uint64_t need = uint64_t(slots) * BlockBytes();
  if (m_Workspace_p == nullptr || size < need) {
    m_Workspace_p = nullptr;
    RaiseF(kErrParam, l.line_workspace, "Host work area too small for the Voicemate2 blocks (%" PRIu32 " of %" PRIu64 " bytes)",
           size, need);
  }
  for (unsigned i = 0; i < m_cached_count; ++i) {
    const uint64_t addr = uint64_t(m_cached[i].block) * BlockBytes();
    uint8_t* dst = Slot(m_cached[i].slot);
    if (addr > UINT32_MAX || m_flashapi_p->ImageBufGet(static_cast<uint32_t>(addr), &dst, BlockBytes()) < BlockBytes())
      Raise(kErrImageBuf, l.line_image, "ImageBufGet Failed");
  }

  m_flashapi_p->SectorSelectSet(1, kAlwaysProgrammed, 1);
  m_flashapi_p->SectorSelectCommit();
  BBMgr_Skip::Initialize();
}

void Voicemate2Skip::CacheGroup(uint32_t first_slot, const uint32_t* blocks, unsigned count) {
  for (unsigned i = 0; i < count && m_cached_count < kCachedMax; ++i)
    m_cached[m_cached_count++] = Cached{blocks[i], first_slot + i, first_slot + count + i, count};
}

const Voicemate2Skip::Cached* Voicemate2Skip::CachedOf(uint32_t blk) const {
  for (unsigned i = 0; i < m_cached_count; ++i)
    if (m_cached[i].block == blk) return &m_cached[i];
  return nullptr;
}

// ---- Power-up ----

void Voicemate2Skip::NewDevicesNotify() {
  BBMgr_Skip::NewDevicesNotify();
  m_placed = false;
  m_guard_blk = kNoBlock;
  m_stop_blk = kNoBlock;
  for (unsigned d = 0; d < kSockets; ++d) {
    if (m_MgmtPage[d] != nullptr) {
      std::memset(m_MgmtPage[d], 0xFF, m_PageBytes);
      std::memcpy(m_MgmtPage[d], kSignature, std::strlen(kSignature));
      SetFixedEntries(static_cast<int>(d));
    }
    if (m_Workspace_p == nullptr) continue;
    for (unsigned i = 0; i < m_cached_count; ++i)
      std::memcpy(CopyOf(m_cached[i], d), Slot(m_cached[i].slot), BlockBytes());
  }
}

bool Voicemate2Skip::BadBlocksReadNotify() {
  if (BBMgr_Skip::BadBlocksReadNotify()) return true;
  if (m_Workspace_p == nullptr || m_use == nullptr || !m_holder.Allocated()) return false;
  for (unsigned d = 0; d < kSockets; ++d) {
    const int s = static_cast<int>(d);
    uint8_t* page = m_MgmtPage[d];
    PlaceRuns(s);
    std::memset(page + kEccAt[0], 0xFF, 4);
    Store_ECC_Into_Managment_Block(s, 0, codec::tools_calculate_ecc(page, 128));
    for (uint32_t m = 0; m < LangCount(); ++m) {
      const uint32_t r = LangBase() + kLangBlocks * m;
      const uint32_t a = Assign_Dynamic_Region(s, r, 2);
      const uint32_t b = Assign_Dynamic_Region(s, a + 2, 2);
      m_LangBlk[d][m][0] = a;
      m_LangBlk[d][m][1] = b;
      const uint32_t c = Search_Valid_Block(s, r + 68);
      const uint32_t e = 100 + 6 * m;
      Store_Address_Into_Managment_Block(s, e, a);
      Store_Address_Into_Managment_Block(s, e + 1, b);
      Store_Address_Into_Managment_Block(s, e + 2, r + 68);
      Store_Address_Into_Managment_Block(s, e + 3, c);
      Store_Address_Into_Managment_Block(s, e + 4, Search_Valid_Block(s, c + 1));
      Store_Address_Into_Managment_Block(s, e + 5, r + kLangBlocks);
    }
    std::memset(page + kEccAt[1], 0xFF, 4);
    Store_ECC_Into_Managment_Block(s, 1, codec::tools_calculate_ecc(page + 128, 128));
    // The page has room for 200 entries (bytes 256..1055): a longer list is cut there, and the event log says so.
    const uint32_t listed = BadBlkEntries(d);
    if (listed > kListEntries && m_flashapi_p != nullptr) {
      char line[112] = "";
      TextAppend(line, sizeof line,
                 "Skt%d: %" PRIu32 " of %" PRIu32 " bad blocks are not in the management page (it holds %" PRIu32 ")",
                 static_cast<int>(SocketNumChange(d + 1)), listed - kListEntries, listed, kListEntries);
      m_flashapi_p->EvtLogPost(line);
    }
    for (uint32_t k = 0; k < listed && k < kListEntries; ++k)
      Store_Address_Into_Managment_Block(s, 200 + k, BadBlkEntry(d, k).block);
  }
  m_placed = true;
  BuildUse();

  // The address tables, after every socket's runs are known.
  for (uint32_t m = 0; m < LangCount(); ++m) {
    const uint32_t r = LangBase() + kLangBlocks * m;
    for (const auto& t : kLangTables) {
      const Cached* source = CachedOf(r + t[0]);
      const Cached* companion = CachedOf(r + t[1]);
      if (source != nullptr && companion != nullptr) Rewrite(*source, *companion, nullptr);
    }
  }
  const Voicemate2Layout& l = *m_layout;
  for (unsigned t = 0; t < l.table_count; ++t) {
    const Cached* source = CachedOf(l.tables[t].source);
    const Cached* companion = CachedOf(l.tables[t].companion);
    uint32_t target[kSockets];
    for (unsigned d = 0; d < kSockets; ++d) target[d] = m_RegionBlk[d][l.tables[t].run] + l.tables[t].run_offset;
    if (source != nullptr && companion != nullptr) Rewrite(*source, *companion, target);
  }
  return false;
}

// Each address word of the source block (as the image holds it) moved on every socket where its block lies
// elsewhere: to the block the scheme translates it to, or (target) to the socket's one target block. The
// word's checksum goes to the same offset of the companion's copy. 0xFFFFFFFF and addresses beyond the device
// stay as they are.
void Voicemate2Skip::Rewrite(const Cached& source, const Cached& companion, const uint32_t* target) {
  const uint32_t u = FlashBlockBytes();
  const uint8_t* image = Slot(source.slot);
  uint32_t last = kNoBlock, phys[kSockets] = {};
  for (uint32_t at = 0; at + 4 <= BlockBytes(); at += 4) {
    const uint32_t w = bytes::LoadBE32(image + at);
    if (w == kNoWord) continue;
    const uint32_t c = w / u;
    if (c >= m_dev_blocks) continue;
    if (target != nullptr) {
      for (unsigned d = 0; d < kSockets; ++d) phys[d] = target[d];
    } else if (c != last) {
      Place(c, phys, false);
      last = c;
    }
    for (unsigned d = 0; d < kSockets; ++d) {
      if (phys[d] == c || phys[d] >= m_dev_blocks) continue;
      const uint32_t moved = w + (phys[d] - c) * u;
      bytes::StoreBE32(CopyOf(source, d) + at, moved);
      uint8_t word[4];
      bytes::StoreBE32(word, moved);
      bytes::StoreBE32(CopyOf(companion, d) + at, codec::tools_calculate_ecc(word, 4));
    }
  }
}

// ---- The management page ----

void Voicemate2Skip::Store_Address_Into_Managment_Block(int socket, uint32_t entry, uint32_t block) {
  uint8_t* page = m_MgmtPage[socket];
  const uint32_t at = entry < 100   ? kEntryLowAt + 4 * entry
                      : entry < 200 ? kEntryHighAt + 4 * (entry - 100)
                                    : kListAt + 4 * (entry - 200);
  if (page == nullptr || at + 4 > kPageUsed) return;
  bytes::StoreBE32(page + at, block * FlashBlockBytes());
}

void Voicemate2Skip::Store_ECC_Into_Managment_Block(int socket, uint32_t which, uint32_t ecc) {
  if (m_MgmtPage[socket] != nullptr && which < 2) bytes::StoreBE32(m_MgmtPage[socket] + kEccAt[which], ecc);
}

// ---- Searches ----

uint32_t Voicemate2Skip::Search_Valid_Block(int socket, uint32_t block) const {
  return NextGood(static_cast<unsigned>(socket), block, kNoBlock);
}

uint32_t Voicemate2Skip::Assign_Dynamic_Region(int socket, uint32_t block, uint32_t count) const {
  return NextGoodRun(static_cast<unsigned>(socket), block, count, kNoBlock);
}

// ---- Translation ----

void Voicemate2Skip::SkipClamp(uint32_t log, uint32_t start, uint32_t last, uint32_t* phys, bool checked) {
  if (checked) {
    BBMgr_Skip::BlockNumTranslate(log, phys, start);
  } else {
    for (unsigned d = 0; d < kSockets; ++d) phys[d] = SkipFrom(d, log, start);
  }
  for (unsigned d = 0; d < kSockets; ++d)
    if (phys[d] > last) phys[d] = last;
}

void Voicemate2Skip::Place(uint32_t log, uint32_t* phys, bool checked) {
  const uint32_t base = LangBase();
  if (log >= m_dev_blocks || !m_placed) {
    AllOn(kNoBlock, phys);
    return;
  }
  if (log == 0) {
    SkipClamp(0, 0, kNoBlock, phys, checked);
    return;
  }
  if (log <= kLowLast) {
    SkipClamp(log, 1, kLowLast, phys, checked);
    return;
  }
  if (log < base || log - base >= kLangBlocks * LangCount()) {
    TranslateAreas(log, phys, checked);
    return;
  }
  const uint32_t m = (log - base) / kLangBlocks, g = (log - base) % kLangBlocks;
  const uint32_t r = base + kLangBlocks * m;
  for (unsigned d = 0; d < kSockets; ++d) {
    const uint32_t a = m_LangBlk[d][m][0], b = m_LangBlk[d][m][1];
    uint32_t p;
    if (g < 2) {
      p = a + g;
    } else if (g < 4) {
      p = b + g - 2;
    } else if (g < 68) {
      p = SkipFrom(d, b + 2 + (g - 4), b + 2);
      if (p > r + 67) p = r + 67;
    } else {
      p = SkipFrom(d, log, r + 68);
      if (p > r + kLangBlocks - 1) p = r + kLangBlocks - 1;
    }
    phys[d] = p;
  }
}

int Voicemate2Skip::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  Place(log, phys, true);
  if (log >= m_dev_blocks) return 0;
  // A run that a socket's bad blocks pushed past the device has no block to go to.
  for (unsigned d = 0; d < kSockets; ++d)
    if (phys[d] >= m_dev_blocks) RaiseError(kErrRange, kLineSkipBeyond, BBMgr_Skip::kIdentity.file, nullptr);
  if (log != m_stop_blk) m_stop_blk = kNoBlock;
  LeaveBadBlocks(log, phys);
  return 0;
}

// A block that a clamp puts on one of a socket's bad blocks gets no block there: no blank check, erase, program,
// verify or read of the algorithm reaches the bad block for it. When the host selected it for program, its data
// fails the socket at once, before any walk would read the bad block (and while the socket is still active,
// before a die pass parks it); a read judges nothing. A stop answer ends the walk at the block's page data.
void Voicemate2Skip::LeaveBadBlocks(uint32_t log, uint32_t* phys) {
  if (!m_placed || m_use == nullptr) return;
  const uint32_t n = m_dev_blocks;
  bool asked = false, judged = false;
  for (unsigned d = 0; d < kSockets; ++d) {
    const uint32_t p = phys[d];
    if ((m_use[d * n + p] & kBadFlag) == 0) continue;
    phys[d] = kNoBlock;
    if (m_flashapi_p == nullptr || m_stop_blk == log) continue;
    if (!asked) {
      asked = true;
      const HostCurrentOp* op = m_flashapi_p->CurrentOpGet();
      judged = (op == nullptr || op->op != kHostOpRead) && m_flashapi_p->SectorSelectedGet(kSelectProgram, log);
    }
    if (!judged || (ActiveDUTMaskGet() & (1u << d)) == 0 || !HoldsData(log, d)) continue;
    char msg[96] = "";
    TextAppend(msg, sizeof msg, "Voicemate2: block %" PRIu32 " falls on bad block %" PRIu32 " on Skt%d", log, p,
               static_cast<int>(SocketNumChange(d + 1)));
    if (FailSocket(d, msg)) m_stop_blk = log;
  }
}

// Whether the socket's data for the block holds a byte other than 0xFF: its copy of a cached block, else the
// image's pages.
bool Voicemate2Skip::HoldsData(uint32_t log, unsigned dut) {
  if (log == 0 || log == kAlwaysProgrammed) return true;  // the management page
  if (const Cached* cached = m_Workspace_p != nullptr ? CachedOf(log) : nullptr)
    return !Blank(CopyOf(*cached, dut), BlockBytes());
  return m_page_buf != nullptr && ImageBlockHoldsData(log, m_page_buf, m_layout->line_image);
}

// ---- Page data ----

int Voicemate2Skip::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  if (blk == m_stop_blk) {
    m_stop_blk = kNoBlock;
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned d = 0; d < kSockets; ++d) data[d] = nullptr;
    return 1;
  }
  const Cached* cached = m_Workspace_p != nullptr && page < m_pages_per_blk ? CachedOf(blk) : nullptr;
  const bool management = page == 0 && (blk == 0 || blk == kAlwaysProgrammed) && m_MgmtPage[0] != nullptr &&
                          m_MgmtPage[1] != nullptr && m_MgmtPage[2] != nullptr && m_MgmtPage[3] != nullptr;
  if (management || cached != nullptr) {
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned d = 0; d < kSockets; ++d)
      data[d] = management ? m_MgmtPage[d] : CopyOf(*cached, d) + static_cast<size_t>(page) * m_PageBytes;
  } else {
    const int result = BBMgr_Skip::PageDataGet(blk, page, mode, data, info);
    if (result != 0) return result;
  }
  return Guard(blk, mode, data);
}

// m_use from the translation of every logical block: a physical block that two of them reach is shared.
void Voicemate2Skip::BuildUse() {
  const uint32_t n = m_dev_blocks;
  std::memset(m_use, 0, static_cast<size_t>(kSockets) * n);
  for (unsigned d = 0; d < kSockets; ++d) {
    m_holder.Clear(d);
    const uint32_t listed = BadBlkEntries(d);
    for (uint32_t i = 0; i < listed; ++i)
      if (BadBlkEntry(d, i).block < n) m_use[d * n + BadBlkEntry(d, i).block] |= kBadFlag;
  }
  uint32_t phys[kSockets];
  for (uint32_t log = 0; log < n; ++log) {
    Place(log, phys, false);
    for (unsigned d = 0; d < kSockets; ++d) {
      if (phys[d] >= n) continue;
      uint8_t& use = m_use[d * n + phys[d]];
      if ((use & kCountMask) < 2) ++use;
    }
  }
}

// Several logical blocks may land on one physical block (the clamps), and a clamp may land on a bad block. A
// shared or bad block gets none of their blank pages; the first logical block with data holds a shared block;
// data of another one, or any data for a bad block, fails the socket.
int Voicemate2Skip::Guard(uint32_t blk, DATA_MODE_E& mode, uint8_t** data) {
  if (!m_placed || m_use == nullptr || blk >= m_dev_blocks) return 0;
  const uint32_t n = m_dev_blocks;
  if (blk != m_guard_blk) {
    Place(blk, m_guard_phys, false);
    m_guard_blk = blk;
  }
  bool watched = false;
  for (unsigned d = 0; d < kSockets; ++d)
    if (m_guard_phys[d] < n && (m_use[d * n + m_guard_phys[d]] & (kBadFlag | 2)) != 0) watched = true;
  if (!watched) return 0;
  if (mode == DATA_MODE_SHARED) {
    for (unsigned d = 1; d < kSockets; ++d) data[d] = data[0];
    mode = DATA_MODE_PER_SOCKET;
  }
  const uint16_t active = ActiveDUTMaskGet();
  for (unsigned d = 0; d < kSockets; ++d) {
    const uint32_t p = m_guard_phys[d];
    if (data[d] == nullptr || p >= n) continue;
    const uint8_t use = m_use[d * n + p];
    if ((use & (kBadFlag | 2)) == 0) continue;
    if (Blank(data[d], m_PageBytes)) {
      data[d] = nullptr;
      continue;
    }
    const uint32_t holder = m_holder[d][p];
    if ((use & kBadFlag) == 0) {
      if (holder == BlockMap::kUnmapped) m_holder[d][p] = blk;
      if (holder == BlockMap::kUnmapped || holder == blk) continue;
    }
    data[d] = nullptr;
    if ((active & (1u << d)) == 0 || m_flashapi_p == nullptr) continue;
    char msg[96] = "";
    if ((use & kBadFlag) != 0)
      TextAppend(msg, sizeof msg, "Voicemate2: block %" PRIu32 " falls on bad block %" PRIu32 " on Skt%d", blk, p,
                 static_cast<int>(SocketNumChange(d + 1)));
    else
      TextAppend(msg, sizeof msg, "Voicemate2: blocks %" PRIu32 " and %" PRIu32 " share block %" PRIu32 " on Skt%d",
                 holder, blk, p, static_cast<int>(SocketNumChange(d + 1)));
    if (FailSocket(d, msg)) {
      for (unsigned s = 0; s < kSockets; ++s) data[s] = nullptr;
      return 1;
    }
  }
  return 0;
}
