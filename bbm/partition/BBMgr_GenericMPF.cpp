// Scheme "Generic Multiple Partition".
#include "bbm/partition/BBMgr_GenericMPF.h"

BB_SCHEME_REGISTER(BBMgr_GenericMPF)
