#include "mox/StrepRef.h"

#include "mox/Entity.h"
#include "mox/Exception.h"
#include "mox/GenericIf.h"
#include "mox/MoxType.h"

namespace Mox {

namespace {


// The full type name of an object, or the framework root of its kind when it has no type object.
String8 typeNameOf(const PtrInterface* p, bool entity) {
  if (const MoxType* t = MoxType::typeOf(p)) return internal::fullTypeName(t);
  return entity ? "Mox::Entity" : "Mox::PtrInterface";
}

bool startsWith(StrepPos pos, StrepPos end, std::string_view word) noexcept {
  return std::string_view(pos, static_cast<std::size_t>(end - pos)).starts_with(word);
}

// Reads None or Ref('<type>'[, '<name>']) and returns the named type ("" for None).
String8 readReference(StrepPos& pos, StrepPos end, const char* expectedName) {
  skipBlanks(pos, end);
  StrepPos start = pos;
  if (startsWith(pos, end, "None")) {
    pos += 4;
    return {};
  }
  String8 named;
  try {
    needString(pos, end, "Ref ( ");
    named = readString(pos, end);
    skipBlanks(pos, end);
    if (pos != end && *pos == ',') {
      needString(pos, end, ", ");
      readString(pos, end);
    }
    needString(pos, end, " )");
  } catch (const RangeException&) {
    named = String8();
  }
  // Anything but a well-formed reference (a number, an address) is no reference at all.
  if (named.empty()) cannotConvert(start, end, expectedName);
  return named;
}

// Is named one of the type objects made over base, directly or further down?
bool derivedByName(const MoxType* base, std::string_view named) {
  for (const Ptr<MoxType>& d : base->derivedTypeQ()) {
    if (internal::fullTypeName(d.ptr()).view() == named || derivedByName(d.ptr(), named)) return true;
  }
  return false;
}

// May a reference to named stand where expected is asked for?
bool accepts(const MoxType* expected, std::string_view named, bool entity) {
  if (expected == PtrInterface::_fwkType()) return true;
  if (expected == Entity::_fwkType()) return entity;
  if (internal::fullTypeName(expected).view() == named) return true;
  // The type tree tells derived types. A unit that registers nothing leaves its types out of the
  // tree; the type objects made over expected still know them.
  if (const MoxType* t = MoxType::typeNode(named)) return t->isA(expected);
  return derivedByName(expected, named);
}

template <class P>
P* readAgainstName(StrepPos& pos, StrepPos end, const char* typeName, bool entity) {
  StrepPos start = pos;
  String8 named = readReference(pos, end, typeName);
  if (named.empty()) return nullptr;
  std::string_view expected(typeName ? typeName : "");
  bool ok = expected == "Mox::PtrInterface" || (entity && expected == "Mox::Entity") || named.view() == expected;
  if (!ok) {
    // The type objects tell derived types apart.
    const MoxType* want = MoxType::typeNode(expected);
    ok = want && accepts(want, named.view(), entity);
  }
  if (!ok) cannotConvert(start, end, typeName);
  return nullptr;
}

template <class P>
P* readAgainstType(StrepPos& pos, StrepPos end, const MoxType* expected, bool entity) {
  StrepPos start = pos;
  String8 expectedName = internal::fullTypeName(expected);
  String8 named = readReference(pos, end, expectedName.c_str());
  if (!named.empty() && !accepts(expected, named.view(), entity)) cannotConvert(start, end, expectedName.c_str());
  return nullptr;
}

}  // namespace

String8 valueToStrepOfRawPtr(const Entity* p) {
  if (!p) return "None";
  return format("Ref(%s, %s)", valueToStrep(typeNameOf(p, true)).c_str(), valueToStrep(p->name()).c_str());
}

String8 valueToStrepOfRawPtr(const PtrInterface* p) {
  if (!p) return "None";
  if (auto const* e = dynamic_cast<const Entity*>(p)) return valueToStrepOfRawPtr(e);
  return format("Ref(%s)", valueToStrep(typeNameOf(p, false)).c_str());
}

Entity* sequenceToValueOfPtr(StrepPos& pos, StrepPos end, Entity**, const char* typeName) {
  return readAgainstName<Entity>(pos, end, typeName, true);
}

PtrInterface* sequenceToValueOfPtr(StrepPos& pos, StrepPos end, PtrInterface**, const char* typeName) {
  return readAgainstName<PtrInterface>(pos, end, typeName, false);
}

Entity* sequenceToValueOfPtr(StrepPos& pos, StrepPos end, Entity**, const MoxType* expected) {
  return readAgainstType<Entity>(pos, end, expected, true);
}

PtrInterface* sequenceToValueOfPtr(StrepPos& pos, StrepPos end, PtrInterface**, const MoxType* expected) {
  return readAgainstType<PtrInterface>(pos, end, expected, false);
}

void needEndOfStrep(StrepPos pos, const String8& text) {
  skipBlanks(pos, text.end());
  if (pos != text.end()) internal::throwJunk(static_cast<long long>(pos - text.begin()), text);
}

void cannotConvert(StrepPos pos, StrepPos end, const char* typeName) {
  std::string_view text(pos, static_cast<std::size_t>(end - pos));
  throwRangeException(format("cannot convert '%.*s' to %s", static_cast<int>(text.size()), text.data(),
                             typeName ? typeName : ""));
}

}  // namespace Mox
