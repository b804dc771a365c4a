#pragma once
// Text of enumerations whose enumerators are numbered 0..n-1 in the order of a name table.

#include <cstddef>
#include <span>
#include <string_view>

#include "mox/String.h"

namespace Mox {

// The enumerator's name; any other number gives "<typeName>(<number as int>)".
String8 enumStringValue(U32 v, std::span<const char* const> names, const char* typeName);
// The number of the enumerator named exactly s (case matters); otherwise RangeException(typeName).
U32 enumInstance(std::string_view s, std::span<const char* const> names, const char* typeName);
// v itself when it numbers an enumerator; otherwise RangeException(typeName).
U32 enumInstance(U32 v, std::span<const char* const> names, const char* typeName);

}  // namespace Mox
