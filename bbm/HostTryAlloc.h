// The one way to the host's memory (MemAlloc): HostAlloc, HostAllocOr and the block maps go through it, and a
// scheme that raises a refusal in words of its own after other steps uses it directly.
#pragma once
#include <cstdint>

#include "ProgAPI.h"

// bytes from the host; nullptr when the host refuses them or there is no host.
void* HostTryAlloc(FlashProgAPI* api, uint32_t bytes);

template <class T>
T* HostTryAllocOf(FlashProgAPI* api, uint32_t count) {
  return static_cast<T*>(HostTryAlloc(api, count * static_cast<uint32_t>(sizeof(T))));
}
