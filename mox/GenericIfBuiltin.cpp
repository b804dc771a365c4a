// The framework's own type objects: the builtins, the "no result" type, argument lists and
// ActivityConfig. Each is made on first request and lives for the whole process.

#include "mox/GenericIfBuiltin.h"

#include "mox/Activity.h"
#include "mox/StrepRef.h"

namespace Mox {

template class GenericIfBuiltin<bool>;
template class GenericIfBuiltin<U8>;
template class GenericIfBuiltin<U16>;
template class GenericIfBuiltin<U32>;
template class GenericIfBuiltin<double>;
template class GenericIfBuiltin<String8>;
template class GenericIfBuiltin<Name>;

namespace {

// A framework type object: never destroyed, whatever references come and go.
class FrameworkType : public MoxType {
 public:
  explicit FrameworkType(char const* name) : MoxType(name, nullptr, nullptr, MoxTypeFlags{}) {
    isNondestructingIs(true);
  }
  using MoxType::genericIf;

  // No generic constructor, no text form of its own: the framework's error.
  Ptr<GenericIf> genericIf(GenericIf const*, bool) const override { notSupported(); }
  Ptr<GenericIf> genericIf(String8 const&, bool) const override { notSupported(); }
  Ptr<GenericIf> genericIf_(PtrInterface*, bool) const override { notSupported(); }

 protected:
  [[noreturn]] void notSupported() const {
    GenericIf::throwOpNotSupportedException(name().c_str(), GenericIf::AttributeOp::opGet, false);
  }
};

template <class T>
class BuiltinType final : public FrameworkType {
 public:
  explicit BuiltinType(char const* name) : FrameworkType(name) {
    if constexpr (std::is_same_v<T, String8>) {
      attrs_.push_back(makePtr<MoxAttr>(Name("value"), this, this, nullptr, MoxAttr::AttrFlags{}, kStringValueAttrId));
    }
  }
  using FrameworkType::genericIf;

  // Null: the default value.
  Ptr<GenericIf> genericIf(void const* value, bool isConst) const override {
    return GenericIf::newGenericIf<GenericIfBuiltin<T>>(value ? *static_cast<T const*>(value) : T{}, isConst);
  }
  Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const override {
    T v = strepToValue<T>(text);
    return genericIf(static_cast<void const*>(&v), isConst);
  }
};

// What a function without result returns: nothing.
class NoResultType final : public FrameworkType {
 public:
  NoResultType() : FrameworkType("void") {}
  using FrameworkType::genericIf;
  Ptr<GenericIf> genericIf(void const*, bool) const override { return nullptr; }
  Ptr<GenericIf> genericIf(String8 const& text, bool) const override {
    StrepPos pos = text.begin();
    skipBlanks(pos, text.end());
    needString(pos, text.end(), "None");
    needEndOfStrep(pos, text);
    return nullptr;
  }
};

class ListType final : public FrameworkType {
 public:
  ListType() : FrameworkType("List") {}
  using FrameworkType::genericIf;
  Ptr<GenericIf> genericIf(void const* value, bool isConst) const override {
    auto const* l = static_cast<GenericIf::List const*>(value);
    return GenericIf::newGenericIf<GenericIf::List_>(l ? *l : GenericIf::List(), isConst);
  }
};

class ActivityConfigType final : public FrameworkType {
 public:
  ActivityConfigType() : FrameworkType("ActivityConfig") {}
  using FrameworkType::genericIf;
  Ptr<GenericIf> genericIf(void const*, bool) const override { notSupported(); }
};

}  // namespace

template <>
MoxType* Builtin<bool>::_fwkType() {
  static auto* t = new BuiltinType<bool>("bool");
  return t;
}
template <>
MoxType* Builtin<U8>::_fwkType() {
  static auto* t = new BuiltinType<U8>("U8");
  return t;
}
template <>
MoxType* Builtin<U16>::_fwkType() {
  static auto* t = new BuiltinType<U16>("U16");
  return t;
}
template <>
MoxType* Builtin<U32>::_fwkType() {
  static auto* t = new BuiltinType<U32>("U32");
  return t;
}
template <>
MoxType* Builtin<double>::_fwkType() {
  static auto* t = new BuiltinType<double>("double");
  return t;
}
template <>
MoxType* Builtin<String8>::_fwkType() {
  static auto* t = new BuiltinType<String8>("String");
  return t;
}
template <>
MoxType* Builtin<Name>::_fwkType() {
  static auto* t = new BuiltinType<Name>("Name");
  return t;
}
template <>
MoxType* Builtin<void*>::_fwkType() {
  static auto* t = new NoResultType();
  return t;
}

MoxType* GenericIf::List::_fwkType() {
  static auto* t = new ListType();
  return t;
}

MoxType* ActivityConfig::_fwkType() {
  static auto* t = new ActivityConfigType();
  return t;
}

}  // namespace Mox
