#pragma once
// Test support: hand-written types standing in for generated ones: a descriptor with only the
// facts a type object is made from, and the getter over it.

#include "mox/MoxType.h"
#include "mox/Type.h"

namespace MoxTest {

constexpr Mox::TypeInfo typeInfo(const char* name, const char* shortName, Mox::TypeKind kind,
                                 Mox::MoxType* (*base)() = nullptr) {
  return Mox::TypeInfo{
      name, shortName, shortName, "", "", 0, kind, "", base, 0, 0, "", nullptr, 0, nullptr, 0, nullptr, 0};
}

// The getter a generated unit has for the type of info, registering through registration.
template <const Mox::TypeInfo& info, void (*registration)() = nullptr>
Mox::MoxType* typeObject() {
  static constinit Mox::TypeObjectCache type(info, registration);
  return type.get();
}

}  // namespace MoxTest
