// Bad-block scheme base: Initialize, the per-socket lists, their checks after a scan and the operator report.
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "bbm/BadBlockMgr.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

namespace {
constexpr uint16_t kLineNeededGoodArea = 542;
constexpr uint16_t kLineNotInitReset = 674;
constexpr uint16_t kLineReportBuffer = 732;
constexpr uint16_t kLineNotInitReport = 1228;
constexpr uint16_t kLineListMemory = 217;
constexpr uint16_t kLineReportMemory = 300;
constexpr unsigned kEvtLogLine = 85;
constexpr size_t kReportSlack = 60;
constexpr size_t kReportPerBlock = 8;
// A socket that breaks the list rules is reported whether the host has it active or not.
constexpr BadBlockMgr::SocketFailure kReportEvenWhenOut{AlgorithmTypes::READ, 0, 1, true};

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

void BadBlockMgr::Initialize() {
  m_needed_good_blk_start = 0;
  m_needed_good_blk_size = 0;
  ParamRead(m_spec_func_needed_good_blk_start, &m_needed_good_blk_start);
  ParamRead(m_spec_func_needed_good_blk_size, &m_needed_good_blk_size);
  if (uint64_t(m_needed_good_blk_start) + m_needed_good_blk_size > m_dev_blocks)
    RaiseError(kErrParam, kLineNeededGoodArea, kFile, "NeededGoodBlock area exceeds device size.");
  m_prog_spare = 1;

  uint32_t spare_area = 0;
  if (ParamRead(m_spec_func_spare_area_type, &spare_area)) {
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
      RaiseError(kErrParam, kLineListMemory, kFile, msg);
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
    if (msg[0] != '\0' && FailSocket(d, msg, kReportEvenWhenOut)) stop = true;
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
  if (!buf) RaiseError(kErrParam, kLineReportMemory, kFile, "No enough memory for the bad block report");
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
