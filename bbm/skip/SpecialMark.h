// Skip schemes with a special bad-block mark table (60, 84, 146 and 150): the basic skip layout, and the table of the
// scheme's MarkTableLayout record built at Initialize and handed to the algorithm's mark check.
//
//   MarkedSkip   HasSpecialBBmark only while a table is held (a refused allocation raises in Initialize),
//                GetSpecialBBmark, BuildMarks (once per object: the parameters are not read again), the table
//                returned to the host by the destructor
#pragma once
#include <cstdint>

#include "bbm/MarkTable.h"
#include "bbm/skip/SkipFamily.h"

class MarkedSkip : public SkipFamily {
 public:
  using Layout = MarkTableLayout;
  using SkipFamily::SkipFamily;

  bool HasSpecialBBmark() override { return m_marks.Held(); }
  uint16_t* GetSpecialBBmark() override { return m_marks.Table(); }

 protected:
  void BuildMarks() { m_marks.Build(*m_layout, *this); }

  const MarkTableLayout* m_layout = nullptr;
  MarkTable m_marks;
};
