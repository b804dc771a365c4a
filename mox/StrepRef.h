#pragma once
// Text forms of object references. A reference is written with its object's full type name and,
// for an entity, its name:
//   Ref('Ombrix::RestRequest', 'req1')    Ref('Ombrix::SoapThread')    None
// so a reader can tell what it named. It is never read back into a pointer, since text from
// outside must not become an address: the reader checks the type and gives no object.

#include <string_view>

#include "mox/Strep.h"

namespace Mox {

class Entity;
class MoxType;

// The text form of a reference to p (null: None).
String8 valueToStrepOfRawPtr(const Entity* p);
String8 valueToStrepOfRawPtr(const PtrInterface* p);

// Reads one reference at pos and leaves pos after it; the result is always null. A reference
// that names another type than the expected one raises cannotConvert, as does text that is no
// reference (an address among it). typeName: the expected full type name ("Mox::Entity" and
// "Mox::PtrInterface" take every reference of their kind).
Entity* sequenceToValueOfPtr(StrepPos& pos, StrepPos end, Entity**, const char* typeName);
PtrInterface* sequenceToValueOfPtr(StrepPos& pos, StrepPos end, PtrInterface**, const char* typeName);
// The same against a type object: references to it and to types derived from it pass.
Entity* sequenceToValueOfPtr(StrepPos& pos, StrepPos end, Entity**, const MoxType* expected);
PtrInterface* sequenceToValueOfPtr(StrepPos& pos, StrepPos end, PtrInterface**, const MoxType* expected);

// The conversion error: the text from pos to end cannot be a typeName.
[[noreturn]] void cannotConvert(StrepPos pos, StrepPos end, const char* typeName);

}  // namespace Mox
