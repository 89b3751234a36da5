// Scheme "Skip with Atmel BBM Largepage": a plain Skip Bad Blocks scheme under its own number.
#include "bbm/BBMgr_Skip.h"

namespace {
constexpr SchemeIdentity kAtmelLargepage{181, "Skip with Atmel BBM Largepage", "bbm/BBMgr_Skip_Atmel_Largepage.cpp"};
}  // namespace

BB_SCHEME_REGISTER_AS(kAtmelLargepage, BBMgr_Skip::Construct)
