// Standard NAND algorithm: program, verify and blank check on the sequence machine.
#include "nand/stdnand.h"

// Placeholder until the sequence-machine pass exists: the plain pass.
int StdNand::Program_SM(ImagePageInfo& info) { return Program_Std(info); }
int StdNand::Verify_SM(ImagePageInfo& info) { return Verify_Std(info); }
int StdNand::BlankCheck_SM() { return BlankCheck_Std(); }
