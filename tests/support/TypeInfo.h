#pragma once
// Test support: the descriptor of a hand-written type standing in for a generated one, with only
// the facts a type object is made from.

#include "mox/Type.h"

namespace MoxTest {

constexpr Mox::TypeInfo typeInfo(const char* name, const char* shortName, Mox::TypeKind kind,
                                 Mox::MoxType* (*base)() = nullptr) {
  return Mox::TypeInfo{name, shortName, shortName, "",      "", 0,       kind, "",      base,
                       0,    0,         "",        nullptr, 0,  nullptr, 0,    nullptr, 0};
}

}  // namespace MoxTest
