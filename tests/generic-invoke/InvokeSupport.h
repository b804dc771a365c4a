#pragma once
// What the generic invocation tests share: argument lists, wrappers of objects and values, and
// the calls by attribute id.

#include <initializer_list>
#include <string>

#include "mox/GenericIf.h"
#include "mox/GenericIfBuiltin.h"
#include "mox/MoxType.h"

namespace MoxTest {

using Op = Mox::GenericIf::AttributeOp;

inline Mox::Ptr<Mox::GenericIf> wrap(Mox::PtrInterface* object, bool isConst = false) {
  return Mox::MoxType::genericIf(object, isConst);
}
template <class T>
Mox::Ptr<Mox::GenericIf> wrap(const Mox::Ptr<T>& object, bool isConst = false) {
  return wrap(const_cast<Mox::PtrInterface*>(static_cast<const Mox::PtrInterface*>(object.ptr())), isConst);
}

inline Mox::Ptr<Mox::GenericIf> args(std::initializer_list<Mox::Ptr<Mox::GenericIf>> members = {}) {
  return Mox::GenericIf::newGenericIf<Mox::GenericIf::List_>(Mox::GenericIf::List(members));
}

// A call of the function attribute id with the argument list (or whatever stands in its place).
inline Mox::Ptr<Mox::GenericIf> call(const Mox::Ptr<Mox::GenericIf>& w, Mox::AttributeId id,
                                     const Mox::Ptr<Mox::GenericIf>& list) {
  return w->attributeOp(Op(id, Op::opGet), list, nullptr);
}

// A new instance of the type from the argument list.
inline Mox::Ptr<Mox::GenericIf> build(Mox::MoxType* type, const Mox::Ptr<Mox::GenericIf>& list) {
  return type->genericIf(static_cast<const Mox::GenericIf*>(list.ptr()), true);
}

template <class T>
T valueOf(const Mox::Ptr<Mox::GenericIf>& w) {
  return *w->voidPtrAs<T>(Mox::Builtin<T>::_fwkType());
}

// The exception kind and text a call raises: "Kind: text", or "no exception".
template <class F>
std::string failure(F&& f) {
  try {
    f();
  } catch (const Mox::TypeException& e) {
    return std::string("type: ") + e.what();
  } catch (const Mox::UnknownArgException& e) {
    return std::string("unknown argument: ") + e.what();
  } catch (const Mox::OpNotSupportedException& e) {
    return std::string("not supported: ") + e.what();
  } catch (const Mox::ConstException& e) {
    return std::string("const: ") + e.what();
  } catch (const Mox::InternalException& e) {
    return std::string("internal: ") + e.what();
  } catch (const Mox::ErrnoException& e) {
    return std::string("errno ") + std::to_string(e.error()) + ": " + e.what();
  } catch (const Mox::RangeException& e) {
    return std::string("range: ") + e.what();
  }
  return "no exception";
}

}  // namespace MoxTest
