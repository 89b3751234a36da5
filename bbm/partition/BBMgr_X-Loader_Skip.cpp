// Scheme "X-Loader Skip": the Generic Multiple Partition scheme under its own number, in every operation and
// message (its errors carry BBMgr_GenericMPF's file; its destructor writes no line of its own).
#include "bbm/partition/BBMgr_GenericMPF.h"

class BBMgr_XLoader_Skip : public SchemeOf<BBMgr_XLoader_Skip, BBMgr_GenericMPF> {
 public:
  static constexpr SchemeIdentity kIdentity{114, "X-Loader Skip", "bbm/partition/BBMgr_X-Loader_Skip.cpp",
                                            SchemeIdentity::kNoTrace};
  using SchemeOf::SchemeOf;
};

BB_SCHEME_REGISTER(BBMgr_XLoader_Skip)
