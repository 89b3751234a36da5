// Standard NAND algorithm: bad-block marking and blocks programmed ahead of the main pass.
#include "nand/stdnand.h"

void StdNand::WriteNewBadBlocks() {}
void StdNand::FillBadBlock() {}
void StdNand::MarkBadBlock() {}
int StdNand::PreProgVeriBlocks() { return 0; }
void StdNand::SetBadBlockMarks() {}
