// Base interface of every device algorithm; the host receives a pointer to it.
#pragma once
#include <cstdint>

#include "AlgorithmTypes.h"
#include "DevRecords.h"
#include "ProgAPI.h"

class ZrAlgorithm : public AlgorithmTypes {
 public:
  ZrAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E api_type);
  ZrAlgorithm(DEVPARMS* parms, DEVPINS* pins);

  // Interface order is the host contract.
  virtual void ProgApiPtrSet(ProgAPI* api);
  virtual void Initialize();
  virtual DEVPARMS* GetDevParms();
  virtual DEVPINS* GetDevPins();
  virtual uint32_t AlgoTypeGet();
  virtual PROG_API_TYPE_E APITypeGet();
  virtual void PowerUp();
  virtual void PowerDown();

  // Destroys an algorithm handed out to the host (the host's destroy request).
  static void AlgorithmDestruct(ZrAlgorithm* algorithm);

 protected:
  ~ZrAlgorithm() = default;  // not virtual: the destroy routine reaches the right destructor

  struct BaseAddrPair {
    uint32_t aux;
    uintptr_t gang;
  };

  ProgAPI* m_prog_api_p;
  DEVPARMS* m_dev_parms_p;
  DEVPINS* m_dev_pins_p;
  uint32_t m_algo_type;
  uint32_t m_api_type;
  BaseAddrPair m_base_addrs[3];
  volatile uint16_t* m_cmp_value_reg_p;
  volatile uint16_t* m_cmp_mask_reg_p;
};
