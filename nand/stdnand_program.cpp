// Standard NAND algorithm: program on the plain path.
#include "nand/stdnand.h"
// PLACEHOLDER: bodies being written.

int StdNand::Program(ImagePageInfo& info) { return Program_Std(info); }
int StdNand::Program_Std(ImagePageInfo&) { return 0; }
int StdNand::ProgramBlock_Std(ImagePageInfo&, uint32_t, const uint32_t*) { return 0; }
int StdNand::GetProgResult(uint32_t, const uint32_t*, uint32_t) { return 0; }
int StdNand::ProgStatusCheck() { return 0; }
void StdNand::CheckImageBadBlkmark(uint32_t, uint8_t* const*, int, uint32_t, uint32_t, const uint16_t*) {}
bool StdNand::CheckBlockFreePages(ImagePageInfo&, uint32_t) { return true; }
bool StdNand::SkipPageAsFree(uint32_t, uint32_t) { return false; }
bool StdNand::CheckPageFree(const uint8_t*, uint32_t, uint32_t, uint16_t) { return true; }
void StdNand::PageProgramSet(uint8_t* const*, uint32_t) {}
void StdNand::GenerateDevAddr(const uint32_t*, uint32_t, uint32_t*) {}
