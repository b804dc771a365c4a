#pragma once
// Everything the code that moxgen writes relies on. Generated headers include this one header;
// hand-written code includes the generated header of its unit.

#include <ostream>

#include "mox/Compare.h"
#include "mox/Entity.h"
#include "mox/EntityCollection.h"
#include "mox/Exception.h"
#include "mox/HashMap.h"
#include "mox/LinkQueue.h"
#include "mox/MapEntry.h"
#include "mox/Notifiee.h"
#include "mox/Notify.h"
#include "mox/Ptr.h"
#include "mox/RbTreeMap.h"
#include "mox/Strep.h"
#include "mox/String.h"
#include "mox/Type.h"
#include "mox/ValueIndex.h"

namespace Mox {

// "Reinstantiating the entity with name 'n' where constructor parameter attribute _p has a
// different value of <given> than the current value of <current> not allowed"
[[noreturn]] void throwReinstantiation(const Name& name, const char* param, const String8& given,
                                       const String8& current);
// "null _<attr> parameter to mutator for <Type>::<attr> not allowed""
[[noreturn]] void throwNullParameter(const char* typeName, const char* attr);
// A factory or find-or-create that ended with no object.
[[noreturn]] void throwNullValidPtr();

// Text forms of enumerations, driven by the enumerator table of the type's descriptor.
// stringValue: the enumerator's name, else "<Type>(<number as signed>)".
String8 enumStringValue(const TypeInfo& t, U32 v);
// stringValue between single quotes.
String8 enumValueToStrep(const TypeInfo& t, U32 v);
// The enumerator of number n, else a range error with the type's scoped name ("SoapException::Id").
U32 enumInstance(const TypeInfo& t, U32 n);
// The enumerator named exactly s, else a range error with the type's short name ("Id").
U32 enumInstance(const TypeInfo& t, const String8& s);

}  // namespace Mox
