#pragma once
// Text forms of object references. A reference is written with its object's type and name so a
// reader can tell what it named; it is never read back into a pointer, since text from outside
// must not become an address.

#include "mox/Strep.h"

namespace Mox {

class Entity;

// The text form of a reference to p (null: None).
String8 valueToStrepOfRawPtr(const Entity* p);
String8 valueToStrepOfRawPtr(const PtrInterface* p);

// Reads one reference at pos and leaves pos after it. typeName is the type the caller expects;
// a reference that names another type raises cannotConvert, every other reference yields null.
Entity* sequenceToValueOfPtr(StrepPos& pos, StrepPos end, Entity**, const char* typeName);
PtrInterface* sequenceToValueOfPtr(StrepPos& pos, StrepPos end, PtrInterface**, const char* typeName);

// The conversion error: the text from pos to end cannot be a typeName.
[[noreturn]] void cannotConvert(StrepPos pos, StrepPos end, const char* typeName);

}  // namespace Mox
