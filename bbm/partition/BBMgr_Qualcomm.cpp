// Scheme "Qualcomm MSM6100 style".
#include "bbm/partition/BBMgr_Qualcomm.h"

BB_SCHEME_REGISTER(BBMgr_Qualcomm)
