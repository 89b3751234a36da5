// Flash device algorithm interface: the operations of a programming job.
#pragma once
#include <cstdint>

#include "ZrAlgorithm.h"

class FlashAlg : public ZrAlgorithm {
 public:
  FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, ALGO_TYPE_E type = ALGO_FLASH,
           PROG_API_TYPE_E api_type = PROG_API_FLASH);

  void ProgApiPtrSet(ProgAPI* api) override;
  void PowerUp() override;
  void PowerDown() override;
  // Interface order continues after PowerDown.
  virtual bool IDCheck();
  virtual int BlankCheck();
  virtual int Erase();
  virtual int Program();
  virtual int Protect();
  virtual int Verify();
  virtual DEVSECTORS* GetDevSectors();
  virtual uint32_t GetNumSectors();
  virtual int Read();
  virtual int Function1(void* data, int size);
  virtual int Function2(void* data, int size);
  virtual int Function3(void* data, int size);
  virtual int Op1(void* data, int size);
  virtual int Op2(void* data, int size);
  virtual int Op3(void* data, int size);
  virtual int EraseBlock(int block);
  virtual int ProgramBlock(int block);
  virtual int ProtectBlock(int block);

 protected:
  ~FlashAlg() = default;

  FlashProgAPI* m_flash_prog_api_p;
  uint32_t m_unused_words[5];
  DEVSECTORS* m_dev_sectors_p;
};

// Layouts 3 and 4: a FlashAlg with a deleting destructor after ProtectBlock.
class DeletableFlashAlg : public FlashAlg {
 public:
  using FlashAlg::FlashAlg;
  virtual ~DeletableFlashAlg() {}
};

#include "FlashAlg_defaults.inl"
