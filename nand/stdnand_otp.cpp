// Standard NAND algorithm: the OTP areas.
#include "nand/stdnand.h"

int StdNand::ProgramOTP(ImagePageInfo&) { return 0; }
int StdNand::VerifyOTP(ImagePageInfo&) { return 0; }
int StdNand::ReadOTP(ImagePageInfo&) { return 0; }
int StdNand::BlankCheckOTP() { return 0; }
