#include "framework/lm_records.h"

#include "lm_build_info.h"

namespace lm_records {
namespace {

constexpr size_t kTextLength = sizeof kLmSettings - 1;
static_assert(kTextLength < kLmTextArea, "settings text must fit its area");

constexpr void PutBE32(std::array<uint8_t, 0x14>& a, size_t at, uint32_t v) {
  a[at] = static_cast<uint8_t>(v >> 24);
  a[at + 1] = static_cast<uint8_t>(v >> 16);
  a[at + 2] = static_cast<uint8_t>(v >> 8);
  a[at + 3] = static_cast<uint8_t>(v);
}

constexpr std::array<uint8_t, 0x14> MakeHead() {
  std::array<uint8_t, 0x14> a{};
  PutBE32(a, 0x00, kLmMagic);
  PutBE32(a, 0x04, kLmTextArea);
  PutBE32(a, 0x08, static_cast<uint32_t>(kTextLength));
  return a;
}

constexpr std::array<uint8_t, kLmRecordBytes - 0x18> MakeTail() {
  std::array<uint8_t, kLmRecordBytes - 0x18> a{};
  for (size_t i = 0; i + 1 < sizeof kLmTitle; ++i) a[kLmTitleOffset - 0x18 + i] = static_cast<uint8_t>(kLmTitle[i]);
  for (size_t i = 0; i < kTextLength; ++i) a[kLmTextOffset - 0x18 + i] = static_cast<uint8_t>(kLmSettings[i]);
  return a;
}

}  // namespace

__attribute__((section(".lmcon"), used)) LmConfigurationRecord lm_configuration = {
    MakeHead(),
#if UINTPTR_MAX == 0xFFFFFFFFu
    &lm_configuration,
#else
    {},
#endif
    MakeTail()};

__attribute__((section(".algo_sig"), used)) const AlgoSignatureRecord algo_signature = {
    "Vostrane Corporation Algorithm",
    "OS=OSE 4.3.1\n"
    "Compiler=" LM_BUILD_COMPILER "\n"
    "Builddate=" LM_BUILD_DATE "\n"
    "Signature=" LM_BUILD_SIGNATURE,
    {}};

}  // namespace lm_records
