// Scheme "Qualcomm MSM6100 EFS style".
#include "bbm/partition/BBMgr_QualcommEFS.h"

BB_SCHEME_REGISTER(BBMgr_QualcommEFS)
