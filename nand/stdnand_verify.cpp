// Standard NAND algorithm: verify and read on the plain path.
#include "nand/stdnand.h"
// PLACEHOLDER: bodies being written.

int StdNand::Verify(ImagePageInfo& info) { return Verify_Std(info); }
int StdNand::Read(ImagePageInfo&) { return 0; }
int StdNand::Verify_Std(ImagePageInfo&) { return 0; }
int StdNand::VerifyBlock_Std(ImagePageInfo&, uint32_t, const uint32_t*) { return 0; }
int StdNand::PageVerifyGang(uint32_t, uint32_t, const uint8_t*, uint32_t) { return 0; }
int StdNand::PageVerifySet(uint32_t, uint32_t, uint8_t* const*, uint32_t) { return 0; }
uint16_t StdNand::ProcessVerifyBitFail(uint32_t, uint32_t, uint16_t r) { return r; }
