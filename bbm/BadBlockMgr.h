// Bad-block scheme interface the standard NAND algorithm talks to.
#pragma once
#include <cstddef>
#include <cstdint>

class BadBlockMgr {
 public:
  enum ALIGNED_BUF_E { ALIGNED_BUF = 1 };
  static void* operator new(size_t size, ALIGNED_BUF_E);
  static void operator delete(void*, ALIGNED_BUF_E) {}
  static void operator delete(void*) {}
  static void DeleteObj(BadBlockMgr* mgr);
  virtual ~BadBlockMgr();

 protected:
  BadBlockMgr() = default;
};
