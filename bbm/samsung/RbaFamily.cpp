// The reserved-area family's Initialize.
#include "bbm/samsung/RbaFamily.h"

void RbaFamily::Initialize() {
  m_control.ReadParts();
  m_blk_bad_max = m_control.ReadReserve();
  BadBlockMgr::Initialize();
  TakeOwnBuffers();
  m_control.TakeBuffers();
  m_control.ReadAreas();
  ReadOwnParams();
  m_control.CheckAreas();
  m_control.SelectSpecials();
}
