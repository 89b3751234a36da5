// Base of the test-only schemes: every logical block on the device block of its own number, on every socket,
// over the whole device. A test scheme adds the hooks it probes.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

class IdentityScheme : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;

  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    for (unsigned s = 0; s < kSockets; ++s) phys[s] = log;
    return 0;
  }
  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return m_dev_blocks; }
};
