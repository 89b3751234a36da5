// "Not supported" bodies of the FlashAlg operations an algorithm may leave out.
// Each raises 0x21 with its own line in this file and returns the value after it.
#pragma once

namespace flashalg_defaults {
constexpr const char* kFile = "include/FlashAlg_defaults.inl";
constexpr uint32_t kNotSupported = 0x21;
constexpr uint16_t kLinePowerUp = 28;
constexpr uint16_t kLinePowerDown = 34;
constexpr uint16_t kLineIDCheck = 40;
constexpr uint16_t kLineBlankCheck = 47;
constexpr uint16_t kLineErase = 54;
constexpr uint16_t kLineProgram = 61;
constexpr uint16_t kLineProtect = 68;
constexpr uint16_t kLineVerify = 75;
constexpr uint16_t kLineRead = 82;
constexpr uint16_t kLineEraseBlock = 90;
constexpr uint16_t kLineProgramBlock = 98;
constexpr uint16_t kLineProtectBlock = 106;
constexpr uint16_t kLineFunction1 = 115;
constexpr uint16_t kLineFunction2 = 124;
constexpr uint16_t kLineFunction3 = 133;
constexpr uint16_t kLineOp1 = 142;
constexpr uint16_t kLineOp2 = 151;
constexpr uint16_t kLineOp3 = 160;
}  // namespace flashalg_defaults

#define FLASHALG_NOT_SUPPORTED(line) \
  m_flash_prog_api_p->ExceptionThrow(flashalg_defaults::kNotSupported, (line), flashalg_defaults::kFile, nullptr)

inline void FlashAlg::PowerUp() { FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLinePowerUp); }
inline void FlashAlg::PowerDown() { FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLinePowerDown); }
inline bool FlashAlg::IDCheck() {
  FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLineIDCheck);
  return false;
}
inline int FlashAlg::BlankCheck() {
  FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLineBlankCheck);
  return 2;
}
inline int FlashAlg::Erase() {
  FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLineErase);
  return 2;
}
inline int FlashAlg::Program() {
  FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLineProgram);
  return 2;
}
inline int FlashAlg::Protect() {
  FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLineProtect);
  return 2;
}
inline int FlashAlg::Verify() {
  FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLineVerify);
  return 2;
}
inline int FlashAlg::Read() {
  FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLineRead);
  return 2;
}
inline int FlashAlg::EraseBlock(int) {
  FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLineEraseBlock);
  return 0;
}
inline int FlashAlg::ProgramBlock(int) {
  FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLineProgramBlock);
  return 0;
}
inline int FlashAlg::ProtectBlock(int) {
  FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLineProtectBlock);
  return 0;
}
inline int FlashAlg::Function1(void*, int) {
  FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLineFunction1);
  return 0;
}
inline int FlashAlg::Function2(void*, int) {
  FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLineFunction2);
  return 0;
}
inline int FlashAlg::Function3(void*, int) {
  FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLineFunction3);
  return 0;
}
inline int FlashAlg::Op1(void*, int) {
  FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLineOp1);
  return 0;
}
inline int FlashAlg::Op2(void*, int) {
  FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLineOp2);
  return 0;
}
inline int FlashAlg::Op3(void*, int) {
  FLASHALG_NOT_SUPPORTED(flashalg_defaults::kLineOp3);
  return 0;
}

#undef FLASHALG_NOT_SUPPORTED
