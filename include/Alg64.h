// Interface of the 64-bit device description.
#pragma once
#include "DevRecords.h"

class Alg64 {
 public:
  Alg64(DEVSECTORGROUPS* groups, DEVPARMS_64* parms64) : m_dev_sector_groups_p(groups), m_dev_parms_64_p(parms64) {}
  virtual DEVSECTORGROUPS* GetDevSectorGroups() { return m_dev_sector_groups_p; }
  virtual DEVPARMS_64* GetDevParms64() { return m_dev_parms_64_p; }
  virtual ~Alg64() {}

 protected:
  DEVSECTORGROUPS* m_dev_sector_groups_p;
  DEVPARMS_64* m_dev_parms_64_p;
};
