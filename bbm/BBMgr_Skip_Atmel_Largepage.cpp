// Scheme "Skip with Atmel BBM Largepage": a plain Skip Bad Blocks scheme under its own number.
#include "bbm/BBMgr_Skip.h"
#include "bbm/BBRegistry.h"

BB_SCHEME_REGISTRATION(181, "Skip with Atmel BBM Largepage", "bbm/BBMgr_Skip_Atmel_Largepage.cpp",
                       BBMgr_Skip::Construct)
