// Bad-block scheme base behaviour: per-socket lists, their checks and report, page data, skip translation,
// buffer utilities, parameters and the image-size check.
#include "bbm/BadBlockMgr.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

namespace {
constexpr uint16_t kLineNeededGoodArea = 542;
constexpr uint16_t kLineNotInitReset = 674;
constexpr uint16_t kLineReportBuffer = 732;
constexpr uint16_t kLinePageImage = 978;
constexpr uint16_t kLinePageWindow = 988;
constexpr uint16_t kLineSwapNoBuffer = 1040;
constexpr uint16_t kLineSwapOdd16 = 1061;
constexpr uint16_t kLineSwapOdd32 = 1074;
constexpr uint16_t kLineSwapWidth = 1089;
constexpr uint16_t kLineSkipBeyond = 1149;
constexpr uint16_t kLineFlexmemcpy = 1202;
constexpr uint16_t kLineNotInitReport = 1228;
constexpr uint16_t kLineImageTooLarge = 607;
constexpr uint16_t kLineWholeTooLarge = 617;
constexpr uint16_t kLineDieDataTooLarge = 627;
constexpr uint16_t kLineDieAvailTooLarge = 637;

constexpr uint32_t kSysTextImageSize = 0x12;
constexpr unsigned kEvtLogLine = 85;
constexpr size_t kReportSlack = 60;
constexpr size_t kReportPerBlock = 8;

const char* SpareAreaWord(uint32_t value) {
  switch (value) {
    case 0:
      return "unused";
    case 1:
      return "enabled";
    case 2:
      return "ecc";
    case 3:
      return "ecc linux";
    case 4:
      return "update ecc field";
    case 5:
      return "ecc imx31";
    default:
      return "unkonw option";
  }
}
}  // namespace

const char* const BadBlockMgr::m_spec_func_RBA_start = "RBA area: Start block";
const char* const BadBlockMgr::m_spec_func_RBA_size = "RBA area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_UBA_start = "UBA area: Start block";
const char* const BadBlockMgr::m_spec_func_BB_type = "Bad block handling type";
const char* const BadBlockMgr::m_spec_func_spare_area_type = "Spare area";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_start = "Required good block area: Start block";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_size = "Required good block area: Number of blocks";

// ---- BlockMap ----

bool BlockMap::Allocate(FlashProgAPI* api, uint32_t blocks) {
  if (Allocated()) return true;
  if (api == nullptr || blocks == 0 || blocks > UINT32_MAX / sizeof(uint32_t)) return false;
  if (m_map[0] == nullptr && m_map[1] == nullptr && m_map[2] == nullptr && m_map[3] == nullptr) {
    m_api = api;
    m_blocks = blocks;
  }
  for (unsigned d = 0; d < 4; ++d) {
    if (m_map[d] != nullptr) continue;
    m_map[d] = static_cast<uint32_t*>(m_api->MemAlloc(m_blocks * static_cast<uint32_t>(sizeof(uint32_t))));
    if (m_map[d] == nullptr) return false;
    Clear(d);
  }
  return true;
}

void BlockMap::Release() {
  for (auto& map : m_map) {
    if (map != nullptr && m_api != nullptr) m_api->MemFree(map);
    map = nullptr;
  }
}

void BlockMap::Clear(unsigned dut) {
  if (m_map[dut] == nullptr) return;
  for (uint32_t k = 0; k < m_blocks; ++k) m_map[dut][k] = kUnmapped;
}

// ---- Object life ----

void* BadBlockMgr::operator new(size_t size, ALIGNED_BUF_E) {
  void* block = LM_Phapi::AlignedBufGet(size);
  // With a host the wrapper has raised already; without one a new-expression must not go on with nothing.
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void BadBlockMgr::operator delete(void* block, ALIGNED_BUF_E) {
  if (block != nullptr) LM_Phapi::AlignedBufFree(block);
}

void BadBlockMgr::operator delete(void* block) {
  if (block != nullptr) LM_Phapi::AlignedBufFree(block);
}

void BadBlockMgr::DeleteObj(BadBlockMgr* mgr) {
  if (mgr == nullptr) return;
  mgr->~BadBlockMgr();
  LM_Phapi::AlignedBufFree(mgr);
}

BadBlockMgr::BadBlockMgr(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                         uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                         uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end,
                         uint32_t die_data_end, uint32_t whole_avail_size, uint32_t bbmark_offset)
    : m_dev_blocks(dev_blocks),
      m_img_blocks(img_blocks),
      m_die_avail_start(die_avail_start),
      m_die_data_start(die_data_start),
      m_whole_avail_size(whole_avail_size),
      m_die_avail_end(die_avail_end),
      m_die_data_end(die_data_end),
      m_pages_per_blk(pages_per_blk),
      m_page_size(page_size),
      m_main_size(page_size),
      m_spare_size(spare_size),
      m_full_page_size(page_size + spare_size),
      m_mainarea_sz_bytes(page_size * data_width / 8),
      m_spare_sz_bytes(spare_size * data_width / 8),
      m_page_bytes(data_width / 8u * (page_size + spare_size)),
      m_page_sz_bytes(data_width / 8u * (page_size + spare_size)),
      m_dev_word_size(data_width / 8u),
      m_data_width(data_width),
      m_prog_spare(0),
      m_blk_bad_max(blk_bad_max),
      m_needed_good_blk_start(0),
      m_needed_good_blk_size(0),
      m_initialized(0),
      m_flashapi_p(api),
      m_bad_blk_list{nullptr, nullptr, nullptr, nullptr},
      m_bad_blk_listed{0, 0, 0, 0},
      m_bad_blk_found{0, 0, 0, 0},
      m_bbmark_offset(bbmark_offset),
      m_post_info_cnt(0),
      m_bad_blk_capacity(0),
      m_bad_blk_sorted{true, true, true, true} {}

BadBlockMgr::~BadBlockMgr() {
  dbgwrite("BadBlockMgr: dtor\n");
  ReleaseLists();
}

void BadBlockMgr::ReleaseLists() {
  for (auto& list : m_bad_blk_list) {
    delete[] list;
    list = nullptr;
  }
}

void BadBlockMgr::RaiseError(uint32_t code, uint16_t line, const char* file, const char* msg) const {
  if (m_flashapi_p != nullptr) m_flashapi_p->ExceptionThrow(code, line, file, msg);
  ExcErrorMsg(code, line, file, msg);
}

size_t BadBlockMgr::TextAppend(char* buf, size_t size, const char* format, ...) {
  size_t len = std::strlen(buf);
  if (len + 1 >= size) return len;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf + len, size - len, format, args);
  va_end(args);
  return std::strlen(buf);
}

// ---- Initialize and the lists ----

void BadBlockMgr::Initialize() {
  m_needed_good_blk_start = 0;
  m_needed_good_blk_size = 0;
  if (m_flashapi_p != nullptr) {
    m_flashapi_p->ParamGet(m_spec_func_needed_good_blk_start, &m_needed_good_blk_start);
    m_flashapi_p->ParamGet(m_spec_func_needed_good_blk_size, &m_needed_good_blk_size);
  }
  if (uint64_t(m_needed_good_blk_start) + m_needed_good_blk_size > m_dev_blocks)
    RaiseError(kErrParam, kLineNeededGoodArea, kFile, "NeededGoodBlock area exceeds device size.");
  m_prog_spare = 1;

  uint32_t spare_area = 0;
  if (m_flashapi_p != nullptr && m_flashapi_p->ParamGet(m_spec_func_spare_area_type, &spare_area)) {
    char text[64] = "";
    TextAppend(text, sizeof text, "Spare Area settings = %s", SpareAreaWord(spare_area));
    m_flashapi_p->EvtLogPost(text);
    dbgwrite("Please note spare area will normally programmed even set as DISABLED unless BBM has other handling\n");
  }
  dbgwrite("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

  // "BB: max allowed" may exceed the device: no list needs more entries than there are blocks.
  m_initialized = 0;
  ReleaseLists();
  const uint64_t capacity = uint64_t(m_blk_bad_max < m_dev_blocks ? m_blk_bad_max : m_dev_blocks) + 1;
  m_bad_blk_capacity = 0;
  for (unsigned d = 0; d < kSockets; ++d) {
    if (capacity <= UINT32_MAX && capacity <= SIZE_MAX / sizeof(BadBlkTable))
      m_bad_blk_list[d] = new (std::nothrow) BadBlkTable[static_cast<size_t>(capacity)]();
    if (m_bad_blk_list[d] == nullptr) {
      ReleaseLists();
      char msg[96] = "";
      TextAppend(msg, sizeof msg, "No enough memory for the bad block lists (%" PRIu64 " entries)", capacity);
      RaiseError(kErrParam, __LINE__, kFile, msg);
    }
    m_bad_blk_listed[d] = 0;
    m_bad_blk_found[d] = 0;
    m_bad_blk_sorted[d] = true;
  }
  m_bad_blk_capacity = static_cast<uint32_t>(capacity);
  m_post_info_cnt = 0;
  m_initialized = 1;
}

int BadBlockMgr::ReportBadBlock(uint16_t socket_mask, uint32_t blk) {
  if (!m_initialized) RaiseError(kErrAssert, kLineNotInitReport, kFile, "not intialized");
  for (unsigned d = 0; d < kSockets; ++d) {
    if ((socket_mask & (1u << d)) == 0) continue;
    uint32_t listed = m_bad_blk_listed[d];
    if (listed <= m_blk_bad_max && listed < m_bad_blk_capacity) {
      if (listed > 0 && m_bad_blk_list[d][listed - 1].block >= blk) m_bad_blk_sorted[d] = false;
      m_bad_blk_list[d][listed].block = blk;
      m_bad_blk_listed[d] = listed + 1;
    }
    ++m_bad_blk_found[d];
  }
  return 0;
}

void BadBlockMgr::NewDevicesNotify() {
  if (!m_initialized) RaiseError(kErrAssert, kLineNotInitReset, kFile, "not intialized");
  for (unsigned d = 0; d < kSockets; ++d) {
    if (m_bad_blk_list[d] != nullptr) std::memset(m_bad_blk_list[d], 0, sizeof(BadBlkTable) * m_bad_blk_capacity);
    m_bad_blk_listed[d] = 0;
    m_bad_blk_found[d] = 0;
    m_bad_blk_sorted[d] = true;
  }
}

void BadBlockMgr::BadBlockListsChanged() {
  for (unsigned d = 0; d < kSockets; ++d) {
    m_bad_blk_sorted[d] = true;
    for (uint32_t i = 1; i < m_bad_blk_listed[d] && i < m_bad_blk_capacity; ++i)
      if (m_bad_blk_list[d][i - 1].block >= m_bad_blk_list[d][i].block) m_bad_blk_sorted[d] = false;
  }
}

bool BadBlockMgr::BadBlocksReadNotify() {
  bool stop = false;
  for (unsigned d = 0; d < kSockets; ++d) {
    const int socket = static_cast<int>(SocketNumChange(d + 1));
    char msg[96] = "";
    if (m_bad_blk_listed[d] > m_blk_bad_max) {
      TextAppend(msg, sizeof msg, "To many bad blocks on Skt%d, need:%" PRIu32 " blocks", socket,
                 m_bad_blk_listed[d] + 1);
      m_bad_blk_listed[d] = m_blk_bad_max;
    } else {
      for (uint32_t i = 0; i < m_bad_blk_listed[d]; ++i) {
        uint32_t b = m_bad_blk_list[d][i].block;
        if (b == 0) {
          TextAppend(msg, sizeof msg, "Block 0 is bad on Skt%d", socket);
          break;
        }
        if (b >= m_needed_good_blk_start && b - m_needed_good_blk_start < m_needed_good_blk_size) {
          TextAppend(msg, sizeof msg, "Bad block in Required good block area on Skt%d", socket);
          break;
        }
      }
    }
    if (msg[0] == '\0' || m_flashapi_p == nullptr) continue;
    m_flashapi_p->EvtLogPost(msg);
    if (m_flashapi_p->DutFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0) stop = true;
  }
  return stop;
}

// ---- The operator report ----

void BadBlockMgr::PostBadBlockInfo() {
  ++m_post_info_cnt;
  uint32_t most = 0;
  for (unsigned d = 0; d < kSockets; ++d)
    if (m_bad_blk_listed[d] > most) most = m_bad_blk_listed[d];
  if (most > m_bad_blk_capacity) most = m_bad_blk_capacity;
  const size_t buf_len = kReportPerBlock * most + kReportSlack;
  std::unique_ptr<char[]> buf(new (std::nothrow) char[buf_len]);
  if (!buf) RaiseError(kErrParam, __LINE__, kFile, "No enough memory for the bad block report");
  char* msg = buf.get();

  const uint16_t active = ActiveDUTMaskGet();  // sets the wrapper up first
  for (unsigned d = 0; d < kSockets; ++d) {
    msg[0] = '\0';
    TextAppend(msg, buf_len, "Skt%d bad blocks= ", static_cast<int>(SocketNumChange(d + 1)));
    if (active & (1u << d)) {
      TextAppend(msg, buf_len, "<%2" PRIu32 ">", m_bad_blk_found[d]);
      if (m_bad_blk_found[d] > m_bad_blk_listed[d])
        TextAppend(msg, buf_len, " found(only %2" PRIu32 " listed)", m_bad_blk_listed[d]);
    } else {
      TextAppend(msg, buf_len, "<disabled> ");
    }
    const uint32_t listed = m_bad_blk_listed[d] < m_bad_blk_capacity ? m_bad_blk_listed[d] : m_bad_blk_capacity;
    for (uint32_t i = 0; i < listed; ++i) {
      if (!(std::strlen(msg) + 6 < buf_len))
        ExcErrorMsg(kErrAssert, kLineReportBuffer, kFile, "assert failed: strlen(msg)+6 < buf_len");
      TextAppend(msg, buf_len, " %" PRIu32 ",", m_bad_blk_list[d][i].block);
    }
    if (buf_len > kEvtLogLine)
      MgrLogMsg(msg, static_cast<int>(buf_len));
    else if (m_flashapi_p != nullptr)
      m_flashapi_p->EvtLogPost(msg);
  }
}

void BadBlockMgr::MgrLogMsg(const char* text, int len) {
  if (text == nullptr || len <= 0 || m_flashapi_p == nullptr) return;
  const void* end = std::memchr(text, '\0', static_cast<size_t>(len));
  size_t left = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : static_cast<size_t>(len);
  char piece[kEvtLogLine + 1];
  while (left > 0) {
    size_t n = left;
    if (n > kEvtLogLine) {
      n = kEvtLogLine;
      for (size_t i = kEvtLogLine - 1; i >= 1; --i) {  // positions 2..85
        if (text[i] == ',') {
          n = i + 1;
          break;
        }
      }
    }
    std::memcpy(piece, text, n);
    piece[n] = '\0';
    m_flashapi_p->EvtLogPost(piece);
    text += n;
    left -= n;
  }
}

// ---- Pages ----

uint32_t BadBlockMgr::NumWordsProgPerPageGet(uint32_t, uint32_t) {
  return m_prog_spare ? m_page_size + m_spare_size : m_page_size;
}

uint32_t BadBlockMgr::NumWordsReadPerPageGet(uint32_t blk, uint32_t page) { return NumWordsProgPerPageGet(blk, page); }

int BadBlockMgr::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  mode = DATA_MODE_SHARED;
  const uint64_t page_bytes = m_page_sz_bytes;
  const uint64_t off = (uint64_t(blk) * m_pages_per_blk + page) * page_bytes;
  const uint64_t image_bytes = uint64_t(m_img_blocks) * m_pages_per_blk * page_bytes;
  if (off >= image_bytes || (blk > NumBlocksProgGet() && blk > NumBlocksReadGet()) || page > m_pages_per_blk)
    RaiseError(kErrRange, kLinePageImage, kFile, nullptr);

  // The page must lie wholly inside the host's window [buf_p, buf_end_p].
  const uintptr_t first = reinterpret_cast<uintptr_t>(info.buf_p);
  const uintptr_t last = reinterpret_cast<uintptr_t>(info.buf_end_p);
  const uint64_t window = info.buf_p != nullptr && last >= first ? uint64_t(last - first) + 1 : 0;
  if (off < info.buf_offset || off - info.buf_offset + page_bytes > window)
    RaiseError(kErrRange, kLinePageWindow, kFile, nullptr);
  uint8_t* p = info.buf_p + static_cast<size_t>(off - info.buf_offset);
  for (unsigned d = 0; d < kSockets; ++d) data[d] = p;
  return 0;
}

int BadBlockMgr::PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
  DATA_MODE_E mode;
  uint8_t* data[kSockets];
  int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  dst = data[0];
  return result;
}

// ---- Skip translation ----

uint32_t BadBlockMgr::SkipFrom(unsigned dut, uint32_t log, uint32_t start) const {
  const BadBlkTable* list = m_bad_blk_list[dut];
  uint32_t n = m_bad_blk_listed[dut] < m_bad_blk_capacity ? m_bad_blk_listed[dut] : m_bad_blk_capacity;
  if (list == nullptr || n == 0) return log;
  if (m_bad_blk_sorted[dut]) {
    // Strictly ascending list: entry first + m is counted when it lies at or below log + m, and list[i] - i never
    // falls, so the counted entries are a prefix found by two binary searches.
    uint32_t first = 0, hi = n;
    while (first < hi) {
      uint32_t mid = first + (hi - first) / 2;
      if (list[mid].block < start)
        first = mid + 1;
      else
        hi = mid;
    }
    uint32_t k = 0;
    hi = n - first;
    while (k < hi) {
      uint32_t mid = k + (hi - k) / 2;
      if (list[first + mid].block <= uint64_t(log) + mid)
        k = mid + 1;
      else
        hi = mid;
    }
    return k > UINT32_MAX - log ? UINT32_MAX : log + k;
  }
  uint32_t cur = log;
  uint32_t lo = start;
  for (;;) {
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i)
      if (list[i].block >= lo && list[i].block <= cur) ++k;
    if (k == 0 || cur == UINT32_MAX) return cur;
    lo = cur + 1;
    cur = k > UINT32_MAX - cur ? UINT32_MAX : cur + k;
  }
}

void BadBlockMgr::BlockNumTranslate_Skip(uint32_t log, uint32_t* phys, uint32_t start) {
  bool beyond = false;
  for (unsigned d = 0; d < kSockets; ++d) {
    phys[d] = SkipFrom(d, log, start);
    if (phys[d] >= m_dev_blocks) beyond = true;
  }
  if (!beyond) return;
  const uint16_t active = ActiveDUTMaskGet();
  for (unsigned d = 0; d < kSockets; ++d)
    if (phys[d] >= m_dev_blocks && (active & (1u << d))) RaiseError(kErrRange, kLineSkipBeyond, kFile, nullptr);
}

// ---- Buffer utilities ----

void BadBlockMgr::BBMgr_SwapEndian(uint8_t* src, uint32_t n, uint8_t* dst, uint8_t width) {
  if (src == nullptr) RaiseError(kErrParam, kLineSwapNoBuffer, kFile, "wrong parameters 1\n");
  if (dst == nullptr) dst = src;
  if (width == 0) width = static_cast<uint8_t>(m_dev_word_size * 8);
  if (n == 0) n = m_page_sz_bytes;
  switch (width) {
    case 8:
      if (dst != src) std::memmove(dst, src, n);
      break;
    case 16:
      if (n % 2 != 0) RaiseError(kErrParam, kLineSwapOdd16, kFile, "wrong parameters A\n");
      for (uint32_t i = 0; i < n; i += 2) {
        uint8_t a = src[i], b = src[i + 1];
        dst[i] = b;
        dst[i + 1] = a;
      }
      break;
    case 32:
      if (n % 4 != 0) RaiseError(kErrParam, kLineSwapOdd32, kFile, "wrong parameters A\n");
      for (uint32_t i = 0; i < n; i += 4) {
        uint8_t a = src[i], b = src[i + 1], c = src[i + 2], e = src[i + 3];
        dst[i] = e;
        dst[i + 1] = c;
        dst[i + 2] = b;
        dst[i + 3] = a;
      }
      break;
    default:
      RaiseError(kErrParam, kLineSwapWidth, kFile, "wrong parameters 2\n");
  }
}

void BadBlockMgr::BBTable_Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t n, uint8_t width) {
  if (width == 0) width = static_cast<uint8_t>(m_dev_word_size * 8);
  if (n == 0) n = m_page_size + m_spare_size;
  if ((width != 8 && width != 16) || dst == nullptr || src == nullptr)
    RaiseError(kErrParam, kLineFlexmemcpy, kFile, "BBTable_Flexmemcpy Error\n");
  if (width == 16) {
    std::memmove(dst, src, size_t(n) * 2);
    return;
  }
  // One 16-bit cell per data word, the byte in the low half of the cell's value.
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t cell;
    std::memcpy(&cell, src + size_t(i) * 2, sizeof cell);
    dst[i] = static_cast<uint8_t>(cell & 0xFF);
  }
}

// ---- Parameters and the image size ----

bool BadBlockMgr::SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file) {
  FlashProgAPI* api = LM_Phapi::RegisteredAPI();
  bool found = api != nullptr && api->ParamGet(name, value);
  if (!found) {
    char msg[160] = "";
    TextAppend(msg, sizeof msg, "Missing parameter: %s", name != nullptr ? name : "");
    ExcErrorMsg(kErrParam, line, file, msg);
  }
  return found;
}

uint32_t BadBlockMgr::UserDataSizeCheck(uint32_t max_bytes) {
  const char* text = m_flashapi_p != nullptr ? m_flashapi_p->SysTextGet(kSysTextImageSize) : nullptr;
  const char* p = text;
  while (p != nullptr && (*p == ' ' || *p == '\t')) ++p;
  if (p == nullptr || *p < '0' || *p > '9')
    RaiseError(kErrParam, __LINE__, kFile, "User data image size not available from the host");
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > UINT32_MAX) value = UINT32_MAX;  // larger than any limit
  }
  const uint32_t image = static_cast<uint32_t>(value);

  struct Check {
    const char* what;
    uint16_t line;
    uint32_t provided, max;
  };
  const uint32_t data_span = m_die_data_end - m_die_data_start;
  const uint32_t avail_span = m_die_avail_end - m_die_avail_start;
  Check failed{nullptr, 0, 0, 0};
  if (m_whole_avail_size == 0) {
    if (image > max_bytes)
      failed = {"User data image size exceeds maximum available size", kLineImageTooLarge, image, max_bytes};
  } else if (image > m_whole_avail_size) {
    failed = {"Whole user data image size exceeds whole maximum available size on the devic", kLineWholeTooLarge, image,
              m_whole_avail_size};
  } else if (data_span > avail_span) {
    failed = {"User data image size for the Die exceeds maximum available size on the Die", kLineDieDataTooLarge,
              data_span, avail_span};
  } else if (avail_span > max_bytes) {
    failed = {
        "User data image size exceeds maximum available size on the Die for the requirement of the "
        "BadBlockScheme",
        kLineDieAvailTooLarge, avail_span, max_bytes};
  }
  if (failed.what != nullptr) {
    char msg[192] = "";
    TextAppend(msg, sizeof msg, "%s (%" PRIu32 " bytes provided, %" PRIu32 " bytes max)", failed.what, failed.provided,
               failed.max);
    RaiseError(kErrImageSize, failed.line, kFile, msg);
  }
  return image;
}
