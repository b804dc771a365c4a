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
      frameworkAttrIs(Name("value"), this, MoxAttr::AttrFlags{}, kStringValueAttrId);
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

// One type object per T, made on the first request and named in the type tree as the framework
// spells it ("Mox::Builtin<unsigned int>").
template <class Made, class... Args>
MoxType* once(const char* fullName, Args... args) {
  static MoxType* const t = [&] {
    MoxType* made = new Made(args...);
    MoxType::typeNodeIs(made, fullName);
    return made;
  }();
  return t;
}

}  // namespace

template <> MoxType* Builtin<bool>::_fwkType() { return once<BuiltinType<bool>>("Mox::Builtin<bool>", "bool"); }
template <> MoxType* Builtin<U8>::_fwkType() { return once<BuiltinType<U8>>("Mox::Builtin<unsigned char>", "U8"); }
template <> MoxType* Builtin<U16>::_fwkType() { return once<BuiltinType<U16>>("Mox::Builtin<unsigned short>", "U16"); }
template <> MoxType* Builtin<U32>::_fwkType() { return once<BuiltinType<U32>>("Mox::Builtin<unsigned int>", "U32"); }
template <> MoxType* Builtin<double>::_fwkType() { return once<BuiltinType<double>>("Mox::Builtin<double>", "double"); }
template <> MoxType* Builtin<String8>::_fwkType() { return once<BuiltinType<String8>>("Mox::Builtin<Mox::String8>", "String"); }
template <> MoxType* Builtin<Name>::_fwkType() { return once<BuiltinType<Name>>("Mox::Name", "Name"); }
MoxType* Name::_fwkType() { return Builtin<Name>::_fwkType(); }
template <> MoxType* Builtin<void*>::_fwkType() { return once<NoResultType>("Mox::Builtin<void*>"); }
MoxType* GenericIf::List::_fwkType() { return once<ListType>("Mox::GenericIf::List"); }
MoxType* ActivityConfig::_fwkType() { return once<ActivityConfigType>("Mox::ActivityConfig"); }

}  // namespace Mox
