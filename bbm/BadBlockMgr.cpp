#include "bbm/BadBlockMgr.h"

#include "framework/LM_Phapi.h"

void* BadBlockMgr::operator new(size_t size, ALIGNED_BUF_E) { return LM_Phapi::AlignedBufGet(size); }

void BadBlockMgr::DeleteObj(BadBlockMgr* mgr) {
  if (mgr == nullptr) return;
  mgr->~BadBlockMgr();
  LM_Phapi::AlignedBufFree(mgr);
}

BadBlockMgr::~BadBlockMgr() {}
