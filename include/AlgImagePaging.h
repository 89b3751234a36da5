// Interface of the image-paged program, verify and read operations.
#pragma once
#include "AlgorithmTypes.h"
#include "DevRecords.h"

class AlgImagePaging : public AlgorithmTypes {
 public:
  virtual ~AlgImagePaging() {}
  virtual int Program(ImagePageInfo& info) = 0;
  virtual int Verify(ImagePageInfo& info) = 0;
  virtual int VerifySecProt() = 0;
  virtual int Read(ImagePageInfo& info) = 0;
  // Only query 0 is answered yes; *out (when given) is set to NULL.
  virtual bool IsSupported(ALG_SUPPORT_QUERY_E query, void** out) {
    if (out != nullptr) *out = nullptr;
    return query == ALG_SUPPORT_QUERY_0;
  }
};
