// What a scheme file builds on: its identity record (bbm/SchemeIdentity.h), the registry macros and
// SchemeOf, the layer that turns the record into the parts every scheme class has.
//
// SchemeOf<Self, Base> sits between a scheme class and its family's class (or another scheme it extends):
//   - the framework's constructor list (the 14 BadBlockMgr values) is passed on unchanged: a scheme without a
//     constructor body of its own says `using SchemeOf::SchemeOf;`, one with a body
//     `template <class... Args> explicit Self(Args... args) : SchemeOf(args...) { ... }`
//   - the identity Self::kIdentity becomes the object's (its raises carry its file) as Self's own part is built
//   - a family that takes a layout record (it names the record's type `Layout` and keeps `m_layout`) gets
//     Self::kLayout
//   - the destructor writes "<class>: dtor\n" before the base's destructor runs (none for kNoTrace)
//   - the static Construct builds Self from the scheme parameters in the pseudo-heap
#pragma once
#include <type_traits>

#include "bbm/BBRegistry.h"
#include "bbm/BadBlockMgr.h"
#include "bbm/SchemeIdentity.h"
#include "platform/Kernel.h"

namespace scheme_detail {
template <class B, class = void>
struct HasLayout : std::false_type {};
template <class B>
struct HasLayout<B, std::void_t<typename B::Layout>> : std::true_type {};
}  // namespace scheme_detail

template <class Self, class Base>
class SchemeOf : public Base {
 public:
  template <class... Args>
  explicit SchemeOf(Args... args) : Base(args...) {
    this->SetIdentity(Self::kIdentity);
    if constexpr (scheme_detail::HasLayout<Base>::value) this->m_layout = &Self::kLayout;
  }
  ~SchemeOf() override {
    if (Self::kIdentity.class_name[0] != '\0') dbgprintf("%s: dtor\n", Self::kIdentity.class_name);
  }

  static BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BadBlockMgr::template ConstructScheme<Self>(params);
  }
};
