#include "mox/StrepRef.h"

#include "mox/Entity.h"
#include "mox/Exception.h"
#include "mox/GenericIf.h"
#include "mox/MoxType.h"

namespace Mox {

namespace {

// The full type name of an object, or the framework root of its kind when it has no type object.
String8 typeNameOf(const PtrInterface* p, bool entity) {
  if (const MoxType* t = MoxType::typeOf(p)) return t->qualifiedName();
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
    if (d->qualifiedName().view() == named || derivedByName(d.ptr(), named)) return true;
  }
  return false;
}

// May a reference to named stand where expected (called expectedName) is asked for? The roots take
// every reference of their kind. A name that no type object carries (expected null) takes only
// references to that name.
bool accepts(const MoxType* expected, std::string_view expectedName, std::string_view named, bool entity) {
  if (expected == PtrInterface::_fwkType()) return true;
  if (expected == Entity::_fwkType()) return entity;
  if (expectedName == named) return true;
  if (!expected) return false;
  // The type tree tells derived types. A unit that registers nothing leaves its types out of the
  // tree; the type objects made over expected still know them.
  if (const MoxType* t = MoxType::typeNode(named)) return t->isA(expected);
  return derivedByName(expected, named);
}

// The one reader of both forms: expected is the type object asked for, expectedName its name.
template <class P>
P* readAgainst(StrepPos& pos, StrepPos end, const MoxType* expected, const char* expectedName, bool entity) {
  StrepPos start = pos;
  String8 named = readReference(pos, end, expectedName);
  if (!named.empty() && !accepts(expected, expectedName, named.view(), entity)) cannotConvert(start, end, expectedName);
  return nullptr;
}

// The type object a full type name stands for: the framework roots by their names, the others
// through the type tree; null for a name no type object carries.
const MoxType* typeNamed(const char* typeName) {
  std::string_view name(typeName ? typeName : "");
  if (name == "Mox::PtrInterface") return PtrInterface::_fwkType();
  if (name == "Mox::Entity") return Entity::_fwkType();
  return MoxType::typeNode(name);
}

template <class P>
P* readAgainstName(StrepPos& pos, StrepPos end, const char* typeName, bool entity) {
  return readAgainst<P>(pos, end, typeNamed(typeName), typeName ? typeName : "", entity);
}

template <class P>
P* readAgainstType(StrepPos& pos, StrepPos end, const MoxType* expected, bool entity) {
  const String8 expectedName = expected ? expected->qualifiedName() : String8();
  return readAgainst<P>(pos, end, expected, expectedName.c_str(), entity);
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

void cannotConvert(StrepPos pos, StrepPos end, const char* typeName) {
  std::string_view text(pos, static_cast<std::size_t>(end - pos));
  throwRangeException(format("cannot convert '%.*s' to %s", static_cast<int>(text.size()), text.data(),
                             typeName ? typeName : ""));
}

}  // namespace Mox
