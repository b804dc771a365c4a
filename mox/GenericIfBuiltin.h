#pragma once
// The framework's builtin value types as generic values. Builtin<T>::_fwkType() is the type
// object of T for bool, U8, U16, U32, double, String8 and Name, and of the "no result" type
// void*; generated code converts attribute values, keys and arguments through these type objects
// (genericIfOfValue to wrap, voidPtrAs to read back). The type object of String8 carries the
// attribute "value" (id 4), which reads the text itself.

#include "mox/GenericIf.h"
#include "mox/Strep.h"

namespace Mox {

template <class T>
struct Builtin {
  static MoxType* _fwkType();
};

template <> MoxType* Builtin<bool>::_fwkType();
template <> MoxType* Builtin<U8>::_fwkType();
template <> MoxType* Builtin<U16>::_fwkType();
template <> MoxType* Builtin<U32>::_fwkType();
template <> MoxType* Builtin<double>::_fwkType();
template <> MoxType* Builtin<String8>::_fwkType();
template <> MoxType* Builtin<Name>::_fwkType();
// The "no result" type: a function without result gives null.
template <> MoxType* Builtin<void*>::_fwkType();

// Attribute id of the text of a String8.
inline constexpr AttributeId kStringValueAttrId = 4;

// A value of the builtin T, held by value.
template <class T>
class GenericIfBuiltin final : public GenericIf {
 public:
  GenericIfBuiltin(T value, bool isConst) : GenericIf(isConst), value_(std::move(value)) {
    isRegisteredNotifieeIs(true);
  }

  T const& value() const noexcept { return value_; }
  void valueIs(T value) { value_ = std::move(value); }

  MoxType const* type() const override { return Builtin<T>::_fwkType(); }
  // Only T's own type object: a builtin is no other type.
  void const* voidPtrIs(Ptr<MoxType const> const& t) const override {
    if (t.ptr() != type()) throwTypeException(typeShortName());
    return &value_;
  }
  String8 attributeString(AttributeId id) const override {
    if constexpr (std::is_same_v<T, String8>) {
      if (id == kStringValueAttrId) return "value";
    }
    return GenericIf::attributeString(id);
  }
  // Attribute 0 compares (256, 257 with the operand in key) and tests for the default (262).
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                             Ptr<GenericIf> const& v) override {
    moxConstCheck(op);
    if (op.attributeId == 0) {
      switch (op.opId) {
        case AttributeOp::opEq:
        case AttributeOp::opNe: {
          if (!key) throwTypeException("moxOpArg");
          bool eq = value_ == *key->template voidPtrAs<T>(type());
          return wrapBool(op.opId == AttributeOp::opEq ? eq : !eq);
        }
        case AttributeOp::opNot: return wrapBool(value_ == T{});
        default: break;
      }
    }
    if constexpr (std::is_same_v<T, String8>) {
      if (op.attributeId == kStringValueAttrId) {
        moxReadOnlyCheck("value", op, key);
        return newGenericIf<GenericIfBuiltin>(value_, isConst());
      }
    }
    return GenericIf::attributeOp(op, key, v);
  }
  String8 strRep() const override { return valueToStrep(value_); }
  Ptr<GenericIf> clone() override { return newGenericIf<GenericIfBuiltin>(value_, isConst()); }

 private:
  Ptr<GenericIf> wrapBool(bool b) const;

  T value_;
};

// The generic value of v with the const flag, made by T's type object.
template <class T>
Ptr<GenericIf> genericIfOfValue(T const& v, bool isConst) {
  return Builtin<T>::_fwkType()->genericIf(static_cast<void const*>(&v), isConst);
}

template <class T>
Ptr<GenericIf> GenericIfBuiltin<T>::wrapBool(bool b) const {
  return genericIfOfValue(b, isConst());
}

extern template class GenericIfBuiltin<bool>;
extern template class GenericIfBuiltin<U8>;
extern template class GenericIfBuiltin<U16>;
extern template class GenericIfBuiltin<U32>;
extern template class GenericIfBuiltin<double>;
extern template class GenericIfBuiltin<String8>;
extern template class GenericIfBuiltin<Name>;

}  // namespace Mox
