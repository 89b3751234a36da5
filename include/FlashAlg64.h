// The algorithm layout the host sees as type 5: AlgImagePaging, FlashAlg and Alg64 in one object.
#pragma once
#include "Alg64.h"
#include "AlgImagePaging.h"
#include "FlashAlg.h"

class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
 public:
  FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, ALGO_TYPE_E type = ALGO_FLASH64)
      : FlashAlg(parms, pins, sectors, type, PROG_API_FLASH), Alg64(nullptr, nullptr) {}

  ~FlashAlg64() override;

  using FlashAlg::Program;
  using FlashAlg::Read;
  using FlashAlg::Verify;

  // Declared first: it follows IsSupported in the AlgImagePaging table.
  virtual int ReadSecProt();

  // FlashAlg side.
  void PowerUp() override;
  void PowerDown() override;
  bool IDCheck() override;
  int BlankCheck() override;
  int Erase() override;
  int Protect() override;
  int EraseBlock(int block) override;
  int ProgramBlock(int block) override;
  int ProtectBlock(int block) override;
  int Function1(void* data, int size) override;
  int Function2(void* data, int size) override;
  int Function3(void* data, int size) override;
  int Op1(void* data, int size) override;
  int Op2(void* data, int size) override;
  int Op3(void* data, int size) override;

  // AlgImagePaging side.
  int Program(ImagePageInfo& info) override;
  int Verify(ImagePageInfo& info) override;
  int VerifySecProt() override;
  int Read(ImagePageInfo& info) override;
};

#include "FlashAlg64_defaults.inl"
