#pragma once
// Test support: generic values and argument lists made in one call, and a wrapper's text.

#include <initializer_list>
#include <string>

#include "mox/GenericIfBuiltin.h"

namespace MoxTest {

using GenericPtr = Mox::Ptr<Mox::GenericIf>;

inline GenericPtr u8(Mox::U8 v) { return Mox::genericIfOfValue(v, false); }
inline GenericPtr u16(Mox::U16 v) { return Mox::genericIfOfValue(v, false); }
inline GenericPtr u32(Mox::U32 v) { return Mox::genericIfOfValue(v, false); }
inline GenericPtr dbl(double v) { return Mox::genericIfOfValue(v, false); }
inline GenericPtr flag(bool v) { return Mox::genericIfOfValue(v, false); }
inline GenericPtr str(std::string const& v) { return Mox::genericIfOfValue(Mox::String8(v), false); }
inline GenericPtr name(char const* v) { return Mox::genericIfOfValue(Mox::Name(v), false); }
// A value of the type (an enumeration, a value type) through its type object.
template <class V>
GenericPtr valueOf(Mox::MoxType const* type, V const& v, bool isConst = false) {
  return type->genericIf(static_cast<void const*>(&v), isConst);
}
// The wrapper of an object, through its own type object.
inline GenericPtr obj(Mox::PtrInterface* p) { return Mox::MoxType::genericIf(p, false); }
inline Mox::Ptr<Mox::GenericIf::List_> list(std::initializer_list<GenericPtr> members) {
  return Mox::GenericIf::newGenericIf<Mox::GenericIf::List_>(Mox::GenericIf::List(members));
}
// A wrapper's text form, "null" for none.
inline std::string rep(GenericPtr const& g) { return g ? std::string(g->strRep().view()) : "null"; }

}  // namespace MoxTest
