#pragma once
// Type objects of the host's hand-written value types (Interface::IntfStatistics, Pelnix::IpAddr,
// Pelnix::IpAddrWithMask), with the generic value they make: a wrapper that holds its own copy of
// one value. Generic access to an attribute of such a type reads through the type object
// (genericIf of a pointer to the value) and writes through the value's voidPtrIs.
//
// T needs: T() (the default value), copy, T(StrepPos&, StrepPos) (its text form read back),
// valueToStrep(const T&), and static T::_fwkType() returning its ValueTypeObject<T>.

#include "mox/GenericIf.h"
#include "mox/Strep.h"

namespace Platform {

template <class T>
class ValueGenericIf final : public Mox::GenericIf {
 public:
  ValueGenericIf(T value, bool isConst) : GenericIf(isConst, T::_fwkType()), value_(std::move(value)) {
    isRegisteredNotifieeIs(true);
  }

  const T& value() const noexcept { return value_; }

  // Only T's own type object: the value is no other type.
  void const* voidPtrIs(Mox::Ptr<Mox::MoxType const> const& t) const override {
    if (t.ptr() != type()) throwTypeException(typeShortName());
    return &value_;
  }
  Mox::String8 strRep() const override { return valueToStrep(value_); }
  Mox::Ptr<Mox::GenericIf> clone() override { return newGenericIf<ValueGenericIf>(value_, isConst()); }

 private:
  T value_;
};

template <class T>
class ValueTypeObject final : public Mox::MoxType {
 public:
  // shortName: "IntfStatistics"; the getter names the object in the type tree.
  explicit ValueTypeObject(const char* shortName) : MoxType(Mox::String8(shortName), nullptr, nullptr, {}) {}

  using MoxType::genericIf;
  // A copy of the value at value (null: the default value).
  Mox::Ptr<Mox::GenericIf> genericIf(void const* value, bool isConst) const override {
    return Mox::GenericIf::newGenericIf<ValueGenericIf<T>>(value ? *static_cast<const T*>(value) : T(), isConst);
  }
  // The value a whole text form denotes; a malformed one, or text after it, raises the framework's
  // range error.
  Mox::Ptr<Mox::GenericIf> genericIf(Mox::String8 const& text, bool isConst) const override {
    return Mox::GenericIf::newGenericIf<ValueGenericIf<T>>(Mox::strepToValue<T>(text), isConst);
  }
};

// The getter's body: made once, marked non-destructing and named fullName in the type tree.
template <class T>
Mox::MoxType* makeValueTypeObject(const char* shortName, const char* fullName) {
  Mox::MoxType* made = nullptr;
  Mox::makeTypeObject<ValueTypeObject<T>>(made, shortName);
  Mox::MoxType::typeNodeIs(made, fullName);
  return made;
}

}  // namespace Platform
