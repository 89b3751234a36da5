// "Not supported" bodies of the FlashAlg64 operations an algorithm may leave out.
// Each raises 0x21 with its own line in this file; the argument-less Program, Verify and Read stay FlashAlg's.
#pragma once

namespace flashalg64_defaults {
constexpr const char* kFile = "include/FlashAlg64_defaults.inl";
constexpr uint16_t kLinePowerUp = 27;
constexpr uint16_t kLinePowerDown = 33;
constexpr uint16_t kLineIDCheck = 39;
constexpr uint16_t kLineBlankCheck = 46;
constexpr uint16_t kLineErase = 53;
constexpr uint16_t kLineProgram = 60;
constexpr uint16_t kLineProtect = 67;
constexpr uint16_t kLineVerify = 74;
constexpr uint16_t kLineRead = 81;
constexpr uint16_t kLineVerifySecProt = 90;
constexpr uint16_t kLineReadSecProt = 96;
constexpr uint16_t kLineEraseBlock = 108;
constexpr uint16_t kLineProgramBlock = 116;
constexpr uint16_t kLineProtectBlock = 124;
constexpr uint16_t kLineFunction1 = 133;
constexpr uint16_t kLineFunction2 = 142;
constexpr uint16_t kLineFunction3 = 151;
constexpr uint16_t kLineOp1 = 160;
constexpr uint16_t kLineOp2 = 169;
constexpr uint16_t kLineOp3 = 178;
}  // namespace flashalg64_defaults

#define FLASHALG64_NOT_SUPPORTED(line) \
  m_flash_prog_api_p->ExceptionThrow(flashalg_defaults::kNotSupported, (line), flashalg64_defaults::kFile, nullptr)

inline void FlashAlg64::PowerUp() {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLinePowerUp);
}
inline void FlashAlg64::PowerDown() {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLinePowerDown);
}
inline bool FlashAlg64::IDCheck() {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineIDCheck);
  return false;
}
inline int FlashAlg64::BlankCheck() {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineBlankCheck);
  return 2;
}
inline int FlashAlg64::Erase() {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineErase);
  return 2;
}
inline int FlashAlg64::Program(ImagePageInfo&) {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineProgram);
  return 2;
}
inline int FlashAlg64::Protect() {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineProtect);
  return 2;
}
inline int FlashAlg64::Verify(ImagePageInfo&) {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineVerify);
  return 2;
}
inline int FlashAlg64::Read(ImagePageInfo&) {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineRead);
  return 2;
}
inline int FlashAlg64::VerifySecProt() {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineVerifySecProt);
  return 2;
}
inline int FlashAlg64::ReadSecProt() {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineReadSecProt);
  return 2;
}
inline int FlashAlg64::EraseBlock(int) {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineEraseBlock);
  return 0;
}
inline int FlashAlg64::ProgramBlock(int) {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineProgramBlock);
  return 0;
}
inline int FlashAlg64::ProtectBlock(int) {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineProtectBlock);
  return 0;
}
inline int FlashAlg64::Function1(void*, int) {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineFunction1);
  return 0;
}
inline int FlashAlg64::Function2(void*, int) {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineFunction2);
  return 0;
}
inline int FlashAlg64::Function3(void*, int) {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineFunction3);
  return 0;
}
inline int FlashAlg64::Op1(void*, int) {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineOp1);
  return 0;
}
inline int FlashAlg64::Op2(void*, int) {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineOp2);
  return 0;
}
inline int FlashAlg64::Op3(void*, int) {
  FLASHALG64_NOT_SUPPORTED(flashalg64_defaults::kLineOp3);
  return 0;
}

#undef FLASHALG64_NOT_SUPPORTED
