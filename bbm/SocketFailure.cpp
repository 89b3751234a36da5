// Socket failures: the scheme's line, the host's report and the once-per-operation rule, in one place.
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "bbm/BadBlockMgr.h"
#include "framework/LM_Phapi.h"

bool BadBlockMgr::FailSocket(unsigned dut, const char* line, const SocketFailure& how) {
  if (dut >= kSockets) return false;
  const uint16_t bit = static_cast<uint16_t>(1u << dut);
  if ((m_failed_sockets & bit) != 0) return false;
  if (!how.even_when_out && m_flashapi_p != nullptr && (ActiveDUTMaskGet() & bit) == 0) return false;
  m_failed_sockets = static_cast<uint16_t>(m_failed_sockets | bit);
  if (m_flashapi_p == nullptr) return false;
  if (line != nullptr) m_flashapi_p->EvtLogPost(line);
  return m_flashapi_p->DutFailReport(how.op, static_cast<uint8_t>(bit), how.address, how.data) == 0;
}

bool BadBlockMgr::FailSocket(unsigned dut, const char* line) { return FailSocket(dut, line, SocketFailure()); }

bool BadBlockMgr::FailSocketF(unsigned dut, const SocketFailure& how, const char* format, ...) {
  char line[192] = "";
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return FailSocket(dut, line, how);
}
