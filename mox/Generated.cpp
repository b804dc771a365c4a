/*
 * Backs generated code with its error messages and its enumeration conversions. The conversions
 * search the descriptor's enumerator table by value or by name instead of indexing it, so the
 * numbers may have gaps and stand in any order. The raisers end in a throw, so a caller needs no
 * return after them.
 */
#include "mox/Generated.h"

#include <string>

namespace Mox {

void throwReinstantiation(const Name& name, const char* param, const String8& given, const String8& current) {
  std::string text = "Reinstantiating the entity with name ";
  text += valueToStrep(name).view();
  text += " where constructor parameter attribute _";
  text += param;
  text += " has a different value of ";
  text += given.view();
  text += " than the current value of ";
  text += current.view();
  text += " not allowed";
  throwNameInUseException(String8(text));
}

void throwNullParameter(const char* typeName, const char* attr) {
  std::string text = "null _";
  text += attr;
  text += " parameter to mutator for ";
  text += typeName;
  text += "::";
  text += attr;
  text += " not allowed\"";
  throwRangeException(String8(text));
}

void throwNullValidPtr() { throwRangeException("null ValidPtr"); }

void throwLinkQueueError(LinkQueueError e) {
  // Any error other than indexSpaceFull is reported as out of range.
  throwRangeException(e == LinkQueueError::indexSpaceFull ? "linkqueue index space full"
                                                           : "linkqueue index out of range");
}

String8 enumStringValue(const TypeInfo& t, U32 v) {
  for (U32 i = 0; i < t.enumeratorCount; ++i) {
    // When two enumerators share a value, the one earlier in the table gives the name.
    if (t.enumerators[i].value == v) return t.enumerators[i].name;
  }
  return format("%s(%d)", t.scopedName, static_cast<int>(static_cast<S32>(v)));
}

String8 enumValueToStrep(const TypeInfo& t, U32 v) {
  std::string text = "'";
  // A number without an enumerator is quoted too: 7 in ns::Id gives 'ns::Id(7)'.
  text += enumStringValue(t, v).view();
  text += "'";
  return String8(text);
}

U32 enumInstance(const TypeInfo& t, U32 n) {
  for (U32 i = 0; i < t.enumeratorCount; ++i) {
    if (t.enumerators[i].value == n) return n;
  }
  throwRangeException(t.scopedName);
}

U32 enumInstance(const TypeInfo& t, const String8& s) {
  for (U32 i = 0; i < t.enumeratorCount; ++i) {
    if (s == t.enumerators[i].name) return t.enumerators[i].value;
  }
  throwRangeException(t.shortName);
}

}  // namespace Mox
