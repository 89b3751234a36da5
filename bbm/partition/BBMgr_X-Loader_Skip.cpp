// Scheme "X-Loader Skip": the Generic Multiple Partition scheme under its own number.
#include "bbm/BBRegistry.h"
#include "bbm/partition/BBMgr_GenericMPF.h"

class BBMgr_XLoader_Skip : public BBMgr_GenericMPF {
 public:
  using BBMgr_GenericMPF::BBMgr_GenericMPF;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_XLoader_Skip>(params); }
};

BB_SCHEME_REGISTRATION(114, "X-Loader Skip", "bbm/partition/BBMgr_X-Loader_Skip.cpp", BBMgr_XLoader_Skip::Construct)
