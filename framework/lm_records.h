// The load-module configuration record and the algorithm identification record.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace lm_records {

constexpr uint32_t kLmMagic = 0x2BAD4ADA;
constexpr uint32_t kLmTextArea = 0x1000;
constexpr size_t kLmRecordBytes = 4164;
constexpr size_t kLmTitleOffset = 0x24;
constexpr size_t kLmTextOffset = 0x44;
constexpr size_t kSigRecordBytes = 1040;
constexpr size_t kSigSectionBytes = kSigRecordBytes + 12;
constexpr size_t kSigTitleBytes = 40;

#define LM_MODULE_IDENTITY "4B3D0A71"
constexpr const char kModuleIdentity[] = LM_MODULE_IDENTITY;
constexpr const char kLmTitle[] = "OSE load module";
constexpr const char kLmSettings[] =
    "OSE_LM_IDENTITY=" LM_MODULE_IDENTITY "\n"
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
    "OSE_LM_POOL_SIZE=0x8000\n"
    "OSE_LM_SUPERVISOR_MODE=YES\n"
    "OSE_LM_MAIN_NAME=" LM_MODULE_IDENTITY "\n"
    "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
    "OSE_LM_MAIN_PRIORITY=20\n";
constexpr const char kSigTitle[] = "Vostrane Corporation Algorithm";

struct LmConfigurationRecord {
  std::array<uint8_t, 0x14> head;  // magic, text area, text length, two zero words (big-endian)
#if UINTPTR_MAX == 0xFFFFFFFFu
  const void* self;  // the record's own address, relocated at load
#else
  std::array<uint8_t, 4> self;  // a 64-bit build cannot carry a 32-bit relocated address
#endif
  std::array<uint8_t, kLmRecordBytes - 0x18> tail;  // zeros, title, settings text
};
static_assert(sizeof(LmConfigurationRecord) == kLmRecordBytes, "load-module configuration record size");

struct AlgoSignatureRecord {
  char title[kSigTitleBytes];
  char text[kSigRecordBytes - kSigTitleBytes];
  char padding[kSigSectionBytes - kSigRecordBytes];
};
static_assert(sizeof(AlgoSignatureRecord) == kSigSectionBytes, "algorithm identification record size");

extern LmConfigurationRecord lm_configuration;
extern const AlgoSignatureRecord algo_signature;

}  // namespace lm_records
