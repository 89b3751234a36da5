// The services every scheme uses: raises in the scheme's name, parameters as records, the device checks,
// memory, text, the image-size check.
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/BadBlockMgr.h"
#include "bbm/HostTryAlloc.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

namespace {
constexpr uint16_t kLineImageSizeText = 507;
constexpr uint16_t kLineImageTooLarge = 607;
constexpr uint16_t kLineWholeTooLarge = 617;
constexpr uint16_t kLineDieDataTooLarge = 627;
constexpr uint16_t kLineDieAvailTooLarge = 637;
constexpr uint32_t kSysTextImageSize = 0x12;
constexpr uint32_t kLargePageSpare = 64;
constexpr uint32_t kLargePageWords = 2048;
constexpr size_t kMsgBytes = 160;
constexpr uint32_t kErrImageBufShort = 552;

}  // namespace

// ---- Raising ----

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

void BadBlockMgr::Raise(uint32_t code, uint16_t line, const char* msg) const {
  RaiseError(code, line, SchemeFile(), msg);
}

void BadBlockMgr::RaiseF(uint32_t code, uint16_t line, const char* format, ...) const {
  char msg[kMsgBytes] = "";
  va_list args;
  va_start(args, format);
  std::vsnprintf(msg, sizeof msg, format, args);
  va_end(args);
  RaiseError(code, line, SchemeFile(), msg);
}

// ---- Parameters ----

uint32_t BadBlockMgr::ParamValue(const ParamRecord& param, uint32_t most) const {
  uint32_t value = param.fallback;
  switch (param.need) {
    case kParamOptional:
      if (!ParamRead(param.name, &value)) value = param.fallback;
      break;
    case kParamMissedFeature:
      if (!ParamRead(param.name, &value))
        RaiseF(kErrParam, param.missing_line, "Missed Special Feature '%s'", param.name);
      break;
    case kParamMissing:
      SFValueGetPrivate(param.name, &value, param.missing_line, SchemeFile());
      break;
  }
  if (param.range_text != kRangeUnchecked && value > most) {
    char msg[kMsgBytes] = "";
    ParamRangeMessage(param, value, most, msg, sizeof msg);
    Raise(kErrParam, param.range_line, msg);
  }
  return value;
}

void BadBlockMgr::ParamRangeMessage(const ParamRecord& param, uint32_t value, uint32_t most, char* msg, size_t size) {
  msg[0] = '\0';
  switch (param.range_text) {
    case kRangeUnchecked:
      break;
    case kRangeOverRange:
      TextAppend(msg, size, "the value of '%s' is over range!", param.name);
      break;
    case kRangeOverRangeValue:
      TextAppend(msg, size, "the value of '%s' is over range! (%" PRIu32 ")", param.name, value);
      break;
    case kRangeInvalidSetting:
      TextAppend(msg, size, "Invalid setting for \"%s\" (%" PRIu32 "%s)", param.name, value,
                 param.range_note != nullptr ? param.range_note : "");
      break;
    case kRangeTableEntries:
      TextAppend(msg, size, "Invalid setting for \"%s\": %" PRIu32 " (the mark table has %" PRIu32 " entries)",
                 param.name, value, most + 1);
      break;
  }
}

bool BadBlockMgr::ParamRead(const char* name, uint32_t* value) const { return ParamReadOn(m_flashapi_p, name, value); }

bool BadBlockMgr::ParamReadOn(FlashProgAPI* api, const char* name, uint32_t* value) {
  return api != nullptr && api->ParamGet(name, value);
}

bool BadBlockMgr::SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file) {
  FlashProgAPI* api = LM_Phapi::RegisteredAPI();
  bool found = ParamReadOn(api, name, value);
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
    RaiseError(kErrParam, kLineImageSizeText, kFile, "User data image size not available from the host");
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

// ---- The device ----

void BadBlockMgr::RequireDataWidth(uint16_t line, bool byte_only) const {
  if (m_dev_word_size == 1 || (!byte_only && m_dev_word_size == 2)) return;
  Raise(kErrParam, line, kDataWidthText);
}

void BadBlockMgr::MoveFactoryMarkOnLargePage(uint32_t offset, uint16_t line) {
  uint32_t marker = 0;
  if (!ParamRead("Bad Block Marker Offset", &marker) || marker != 1) return;
  if (m_page_size != kLargePageWords || m_spare_size <= offset)
    Raise(kErrParam, line, "Invalid setting for \"BB Marker Offset\"");
  m_bbmark_offset = offset;
}

void BadBlockMgr::RequireLargePageSpare(uint16_t line) const {
  if (m_spare_size != kLargePageSpare) Raise(kErrParam, line, "Only Large page devices supportted by this BBM now");
}

// ---- Memory ----

void* BadBlockMgr::HostAlloc(uint32_t bytes, const char* what, uint16_t line) const {
  void* block = HostTryAlloc(m_flashapi_p, bytes);
  if (block == nullptr) RaiseF(kErrParam, line, "No enough memory for %s (%" PRIu32 " bytes)", what, bytes);
  return block;
}

void* BadBlockMgr::HostAllocOr(uint32_t bytes, uint32_t code, uint16_t line, const char* msg) const {
  void* block = HostTryAlloc(m_flashapi_p, bytes);
  if (block == nullptr) Raise(code, line, msg);
  return block;
}

uint8_t* BadBlockMgr::NewBuffer(uint32_t bytes, uint8_t fill, const char* what, uint16_t line) const {
  uint8_t* buffer = new (std::nothrow) uint8_t[bytes];
  if (buffer == nullptr) RaiseF(kErrParam, line, "No enough memory for %s", what);
  std::memset(buffer, fill, bytes);
  return buffer;
}

// ---- Page data ----

bool BadBlockMgr::ImageBlockHoldsData(uint32_t blk, uint8_t* page, uint16_t line) const {
  if (blk >= m_img_blocks) return false;
  for (uint32_t p = 0; p < m_pages_per_blk; ++p) {
    const uint64_t addr = (uint64_t(blk) * m_pages_per_blk + p) * m_page_sz_bytes;
    uint8_t* at = page;
    if (m_flashapi_p == nullptr || addr > UINT32_MAX - m_page_sz_bytes ||
        m_flashapi_p->ImageBufGet(static_cast<uint32_t>(addr), &at, m_page_sz_bytes) < m_page_sz_bytes || at == nullptr)
      Raise(kErrImageBufShort, line, "ImageBufGet Failed");
    for (uint32_t i = 0; i < m_page_sz_bytes; ++i)
      if (at[i] != 0xFF) return true;
  }
  return false;
}

void BadBlockMgr::DropBlankPageWhileProgramming(uint32_t blk, uint32_t page, uint8_t** data, const uint8_t* blank,
                                                uint32_t bytes) const {
  const HostCurrentOp* op = m_flashapi_p != nullptr ? m_flashapi_p->CurrentOpGet() : nullptr;
  if (op == nullptr || op->op != kHostOpProgram || data[0] == nullptr) return;
  if (std::memcmp(data[0], blank, bytes) != 0) return;
  for (unsigned d = 0; d < kSockets; ++d) data[d] = nullptr;
  dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(blk), static_cast<int>(page));
}
