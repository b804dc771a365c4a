/*
 * Uses an enumerator's number as its index into the caller's name table, so the table must have no
 * gaps and stand in number order.
 */
#include "mox/EnumText.h"

#include "mox/Exception.h"

namespace Mox {

String8 enumStringValue(U32 v, std::span<const char* const> names, const char* typeName) {
  if (v < names.size()) return names[v];
  // The cast prints large values as negative: 0xFFFFFFFF of type Id gives "Id(-1)".
  return format("%s(%d)", typeName, static_cast<int>(v));
}

U32 enumInstance(std::string_view s, std::span<const char* const> names, const char* typeName) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (s == names[i]) return static_cast<U32>(i);
  throwRangeException(typeName);
}

U32 enumInstance(U32 v, std::span<const char* const> names, const char* typeName) {
  if (v >= names.size()) throwRangeException(typeName);
  return v;
}

}  // namespace Mox
