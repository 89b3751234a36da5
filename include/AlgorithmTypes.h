// Enumerations shared by the algorithm interfaces and the host.
#pragma once
#include <cstdint>

class AlgorithmTypes {
 public:
  enum ALGO_TYPE_E : uint32_t {
    ALGO_ZR = 1,
    ALGO_FLASH = 2,
    ALGO_TYPE_3 = 3,
    ALGO_TYPE_4 = 4,
    ALGO_FLASH64 = 5,
    ALGO_TYPE_6 = 6,
    ALGO_TYPE_8 = 8,
    ALGO_TYPE_9 = 9,
  };
  enum OSC_FREQ_E : uint32_t {
    OSC_FREQ_0 = 0,
  };
  enum ALG_SUPPORT_QUERY_E : uint32_t {
    ALG_SUPPORT_QUERY_0 = 0,
  };
  enum DEV_OP_E : uint32_t {
    IDCHECK = 0,
    BLANKCHECK = 1,
    ERASE = 2,
    PROGRAM = 3,
    VERIFY = 5,
    READ = 6,
    BBMARK = 7,
  };
};

enum PROG_API_TYPE_E : uint32_t {
  PROG_API_DEFAULT = 1,
  PROG_API_FLASH = 2,
};

// Bit 31 of the algorithm type word: the object lives in the pseudo-heap.
constexpr uint32_t kAlgoTypeInPseudoHeap = 0x80000000u;
