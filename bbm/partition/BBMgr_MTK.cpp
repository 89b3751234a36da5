// Scheme "MTK File Trans format": the MTK file-translation layout with "MTK Partition N" Start, Size, CodeFlag and
// MFlag parameters and the version 1 spare codes.
#include "bbm/partition/MtkFileTrans.h"
#include "platform/Kernel.h"

class BBMgr_MTK : public SchemeOf<BBMgr_MTK, MtkFileTrans> {
 public:
  static constexpr SchemeIdentity kIdentity{99, "MTK File Trans format", "bbm/partition/BBMgr_MTK.cpp"};
  static constexpr MtkLayout kLayout = MtkLayout::FileTrans();

  template <class... Args>
  explicit BBMgr_MTK(Args... args) : SchemeOf(args...) {
    dbgwrite("BBMgr_MTK: ctor\n");
  }
};

BB_SCHEME_REGISTER(BBMgr_MTK)
