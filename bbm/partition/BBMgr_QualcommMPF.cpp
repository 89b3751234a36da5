// Scheme "Qualcomm Multiple Partition style".
#include "bbm/partition/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER(BBMgr_QualcommMPF)
