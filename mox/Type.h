#pragma once
// Stable descriptor of a generated type, held by its type object (T::_fwkType()->descriptor(),
// mox/MoxType.h). It carries the schema facts of the type (kind, base, ids, attribute kinds, key
// and value types, constructor parameters, defaults, flags, enumerators) as static tables written
// by moxgen, so that the introspection units can register and drive the type without a second
// description of it.

#include <string_view>

#include "mox/Ptr.h"

namespace Mox {

enum class TypeKind : U8 { entity, object, value, enumeration };

enum class AttrKind : U8 {
  plain,             // single value with a setter
  ctorParam,         // set only by the constructor
  reference,         // counted reference to another object
  opaque,            // a C++ type the framework does not know (thread handles and the like)
  entityCollection,  // child entities keyed by name
  stringMap,         // hash map from text
  numberMap,         // hash map from U32 to references
  orderedMap,        // ordered map from text
  referenceSet,      // references keyed by the referenced entity's name
  queue,             // FIFO queue keyed by a rising index
  queueMetadata,     // {head index, next index} of a queue
  function,          // callable attribute
  framework,         // framework attribute listed by the type (id 0)
};

// Bits of AttrInfo::flags.
inline constexpr U32 kAttrRegistered = 1u << 0;         // the registry lists it
inline constexpr U32 kAttrNamed = 1u << 1;              // attributeString answers its id
inline constexpr U32 kAttrVirtual = 1u << 2;            // setter, members or function are virtual
inline constexpr U32 kAttrDefaultCollection = 1u << 3;  // the type's default collection
inline constexpr U32 kAttrConst = 1u << 4;              // const function
inline constexpr U32 kAttrOverride = 1u << 5;           // function supplied for a base's declaration
inline constexpr U32 kAttrHandSetter = 1u << 6;         // setter written by hand
inline constexpr U32 kAttrSecret = 1u << 7;             // a password: text forms and generic reads
                                                        // show kSecretText, never the value
inline constexpr U32 kAttrStatic = 1u << 8;             // static member function, no id
inline constexpr U32 kAttrBookkeeping = 1u << 9;        // state of the refresh and update loop, not
                                                        // of what is mirrored: watchers skip it

// What a text form or a generic read shows of a secret attribute, bare and as a text form.
inline constexpr std::string_view kSecretText = "***";
inline constexpr std::string_view kSecretStrep = "'***'";

struct ParamInfo {
  const char* name;
  const char* typeName;  // as registered: "Mox::String", "U32", "Ombrix::Vnic"
};

struct AttrInfo {
  const char* name;
  AttributeId id;           // 0 for framework attributes
  AttrKind kind;
  U32 flags;
  const char* typeName;     // value or member type; a function's result ("" for none)
  const char* keyTypeName;  // collections: the key type; "" otherwise
  const char* defaultText;  // the declared default as written, "" for the zero value
  const ParamInfo* params;  // functions: parameters; entity collections: member constructor arguments
  U32 paramCount;
};

struct EnumeratorInfo {
  const char* name;
  U32 value;
};

class Type;
class MoxType;

struct TypeInfo {
  const char* name;        // "Ombrix::SoapException::Id"
  const char* scopedName;  // within the namespace: "SoapException::Id"
  const char* shortName;   // "Id"
  const char* nameSpace;   // "Ombrix"
  const char* unit;        // the unit that declares it
  U32 order;               // declaration order within the unit
  TypeKind kind;
  const char* baseName;    // "Mox::Entity", "Mox::PtrInterface", a generated type, "Mox::String", ""
  // The base's type-object getter: a generated base's, Mox::Entity's for a root entity, null
  // where the type has no registered base (value types, enumerations, objects on PtrInterface).
  MoxType* (*base)();
  U32 depth;               // below Mox::PtrInterface; ids are depth * 128 + position
  U32 size;                // bytes of one instance
  const char* factory;     // name of the exported factory, "" for none
  const ParamInfo* ctorArgs;
  U32 ctorArgCount;
  const AttrInfo* attrs;   // own attributes in declaration order
  U32 attrCount;
  const EnumeratorInfo* enumerators;
  U32 enumeratorCount;
};

class Type {
 public:
  constexpr explicit Type(const TypeInfo& info) noexcept : info_(&info) {}
  Type(const Type&) = delete;
  Type& operator=(const Type&) = delete;

  const TypeInfo& info() const noexcept { return *info_; }
  const char* name() const noexcept { return info_->name; }
  const char* shortName() const noexcept { return info_->shortName; }
  TypeKind kind() const noexcept { return info_->kind; }
  // The base's descriptor when the base is a generated type, else null.
  const Type* base() const;

  // Own attributes only; the base's are found through base().
  const AttrInfo* attr(AttributeId id) const noexcept;
  const AttrInfo* attr(std::string_view name) const noexcept;
  // This type or one derived from other.
  bool isA(const Type* other) const;

 private:
  const TypeInfo* info_;
};

// The types of one unit in declaration order, and the units it imports.
struct UnitInfo {
  const char* name;
  const char* schema;  // schema path relative to the source root
  const char* const* imports;
  U32 importCount;
  MoxType* (*const* types)();  // the types' getters
  U32 typeCount;
};

}  // namespace Mox
