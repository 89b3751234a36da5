// Host memory that a scheme checks itself.
#include "bbm/HostTryAlloc.h"

void* HostTryAlloc(FlashProgAPI* api, uint32_t bytes) { return api != nullptr ? api->MemAlloc(bytes) : nullptr; }
