#include "nand/NANDAPI.h"

#include <new>

#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
  void* block = LM_Phapi::AlignedBufGet(sizeof(NANDHardwareAPI));
  return block != nullptr ? new (block) NANDHardwareAPI() : nullptr;
}

void NANDHardwareAPI::DeleteObj(NANDHardwareAPI* api) {
  if (api == nullptr) return;
  api->~NANDHardwareAPI();
  LM_Phapi::AlignedBufFree(api);
}

NANDHardwareAPI::~NANDHardwareAPI() { dbgprintf("NANDHardwareAPI: dtor\n"); }
