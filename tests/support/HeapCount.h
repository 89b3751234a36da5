// Every allocation the test binary makes through the global operator new (every form, module and test alike),
// counted, so that a test can assert that a stretch of scheme calls allocates nothing.
#pragma once
#include <cstdint>

namespace kit {
uint32_t HeapAllocations();
}  // namespace kit
