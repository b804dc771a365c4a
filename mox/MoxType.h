#pragma once
// Type objects: one per type the framework knows, made on first request and never destroyed. A
// type object of a generated type wraps that type's descriptor (mox/Type.h), which stays the one
// source of its schema facts; the type object adds what the registry and the generic interface
// need: the attribute node, the attribute, derived-type and constructor-argument queues, and the
// operations that make generic wrappers (mox/GenericIf.h).
//
// Who fills what:
//  - a type's getter (T::_fwkType(), one line over TypeObjectCache below) makes the object with
//    its short name and base, marks it non-destructing and enters it in its base's derived-type
//    queue;
//  - the unit's registration (mox/Introspection.h) declares the kind, size, constructor
//    arguments and attributes through the setters below;
//  - the unit's static initialiser names it in the type tree (typeNodeIs).

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "mox/Ptr.h"
#include "mox/String.h"
#include "mox/Type.h"

namespace Mox {

class GenericIf;
class MoxType;
class Dir;
class Entity;

// One attribute as the registry knows it: a member of a type object's attribute node.
class MoxAttr : public PtrInterface {
 public:
  // Two 32-bit words, as the registrations give them; their bits are the framework's.
  struct AttrFlags {
    U32 word0 = 0;
    U32 word1 = 0;
    constexpr AttrFlags() noexcept = default;
    constexpr AttrFlags(U32 w0, U32 w1) noexcept : word0(w0), word1(w1) {}
    friend constexpr bool operator==(const AttrFlags&, const AttrFlags&) noexcept = default;
  };

  // How generic clients treat the attribute: one word of at most six bits.
  class MoxAttrIntrospectionFlags {
   public:
    static constexpr U32 kMax = 0x3f;

    constexpr MoxAttrIntrospectionFlags() noexcept = default;
    // Raises RangeException "MoxAttrIntrospectionFlags::value > 0x3f not allowed" above kMax.
    explicit MoxAttrIntrospectionFlags(U32 value);

    static constexpr MoxAttrIntrospectionFlags anonymous_() noexcept { return raw(0x01); }
    static constexpr MoxAttrIntrospectionFlags isIndependentDomainAttr_() noexcept { return raw(0x02); }
    static constexpr MoxAttrIntrospectionFlags isFunction_() noexcept { return raw(0x08); }
    static constexpr MoxAttrIntrospectionFlags hasInternalIndex_() noexcept { return raw(0x20); }

    constexpr U32 value() const noexcept { return value_; }
    friend constexpr MoxAttrIntrospectionFlags operator|(MoxAttrIntrospectionFlags a,
                                                         MoxAttrIntrospectionFlags b) noexcept {
      return raw(a.value_ | b.value_);
    }
    friend constexpr bool operator==(MoxAttrIntrospectionFlags, MoxAttrIntrospectionFlags) noexcept = default;

   private:
    // Only for values known to be in range.
    static constexpr MoxAttrIntrospectionFlags raw(U32 v) noexcept {
      MoxAttrIntrospectionFlags f;
      f.value_ = v;
      return f;
    }
    U32 value_ = 0;
  };

  MoxAttr(Name name, MoxType* owner, MoxType* valueType, MoxType* keyType, AttrFlags flags, AttributeId id);

  const Name& name() const noexcept { return name_; }
  AttributeId id() const noexcept { return id_; }
  MoxType* owner() const noexcept { return owner_; }
  // A function's result type; Builtin<void*> stands for none.
  MoxType* valueType() const noexcept { return valueType_; }
  MoxType* keyType() const noexcept { return keyType_; }
  const AttrFlags& flags() const noexcept { return flags_; }
  MoxAttrIntrospectionFlags introspectionFlags() const noexcept { return introspectionFlags_; }
  // A member collection's key attribute (the members' "name"); null for the others.
  const Ptr<MoxAttr>& keyAttr() const noexcept { return keyAttr_; }
  // The second attribute attrIs takes; no registration of ours gives one.
  const Ptr<MoxAttr>& secondAttr() const noexcept { return secondAttr_; }
  // The name of the members' key attribute, as given ("name"); empty for the others.
  const Name& keyAttrName() const noexcept { return keyAttrName_; }
  // A function's argument, or a member collection's member constructor arguments, in order.
  const std::vector<String8>& argNames() const noexcept { return argNames_; }
  const std::vector<String8>& argTypeNames() const noexcept { return argTypeNames_; }
  // Of a collection that makes its members: which of their constructor arguments is their key
  // (0, the name, for every entity collection); none for the others.
  const std::optional<U32>& keyArgIndex() const noexcept { return keyArgIndex_; }

  void keyTypeIs(MoxType* t) noexcept { keyType_ = t; }
  void keyAttrNameIs(Name n) noexcept { keyAttrName_ = std::move(n); }
  void argNameEnq(String8 n) { argNames_.push_back(std::move(n)); }
  void argTypeNameEnq(String8 n) { argTypeNames_.push_back(std::move(n)); }
  void introspectionFlagsIs(MoxAttrIntrospectionFlags f) noexcept { introspectionFlags_ = f; }
  void keyArgIndexIs(U32 i) noexcept { keyArgIndex_ = i; }

  // The attribute's counterpart in a derived type: the same facts owned by derived, entered in
  // derived's attribute node (replacing one of the same name). A key attribute is taken from
  // derived's node where it has one of that name. The caller appends it to derived's queue.
  Ptr<MoxAttr> copyFor(const Ptr<MoxType>& derived) const;

 private:
  Name name_;
  // Type objects live for the process, so attributes point at them without a count.
  MoxType* owner_;
  MoxType* valueType_;
  MoxType* keyType_;
  AttrFlags flags_;
  AttributeId id_;
  MoxAttrIntrospectionFlags introspectionFlags_;
  Ptr<MoxAttr> keyAttr_;
  Ptr<MoxAttr> secondAttr_;
  Name keyAttrName_;
  std::vector<String8> argNames_;
  std::vector<String8> argTypeNames_;
  std::optional<U32> keyArgIndex_;

  friend class MoxType;
};

class MoxType : public PtrInterface {
 public:
  struct MoxTypeFlags {
    U32 value = 0;
  };
  using AttributeQ = std::vector<Ptr<MoxAttr>>;
  using AttributeQIteratorConst = AttributeQ::const_iterator;

  // name: the short name ("RestRequest", "Id"); enclosing and base may be null.
  MoxType(String8 name, MoxType* enclosing, MoxType* base, MoxTypeFlags flags, const Type* descriptor = nullptr);
  ~MoxType() override;

  const String8& name() const noexcept { return name_; }
  MoxType* enclosing() const noexcept { return enclosing_; }
  MoxType* base() const noexcept { return base_; }
  const MoxTypeFlags& typeFlags() const noexcept { return flags_; }
  // The schema descriptor of a generated type; null for the framework's own types.
  const Type* descriptor() const noexcept { return descriptor_; }
  // This type or one derived from it.
  bool isA(const MoxType* other) const noexcept;
  // The name in the type tree ("Ombrix::SoapException::Id"); empty until named.
  const String8& fullName() const noexcept { return fullName_; }
  // The most telling name known: the tree's, else the descriptor's, else the short name.
  String8 qualifiedName() const;

  // What the registration declares.
  U32 size() const noexcept { return size_; }
  void sizeIs(U32 bytes) noexcept { size_ = bytes; }
  bool isEntity() const noexcept { return isEntity_; }
  void isEntityIs(bool b) noexcept { isEntity_ = b; }
  bool isValue() const noexcept { return isValue_; }
  void isValueIs(bool b) noexcept { isValue_ = b; }
  bool isEnumType() const noexcept { return isEnumType_; }
  // The first true makes the framework's attribute "value" (id 1, valued in this type) in the
  // node, for the registration to hand to valAttrIs.
  void isEnumTypeIs(bool b);
  bool hasGenericIfSupport() const noexcept { return hasGenericIfSupport_; }
  void hasGenericIfSupportIs(bool b) noexcept { hasGenericIfSupport_ = b; }
  const std::vector<String8>& constructorArgNameQ() const noexcept { return ctorArgNames_; }
  void constructorArgNameQEnq(String8 name) { ctorArgNames_.push_back(std::move(name)); }
  const std::vector<String8>& constructorArgTypeQ() const noexcept { return ctorArgTypes_; }
  void constructorArgTypeQEnq(String8 typeName) { ctorArgTypes_.push_back(std::move(typeName)); }
  // Every attribute the type has, inherited copies first, in registration order; a name may
  // stand twice (a copy, then the type's own), the node holds the last.
  const AttributeQ& attributeQ() const noexcept { return attributeQ_; }
  void attributeQEnq(const Ptr<MoxAttr>& a) { attributeQ_.push_back(a); }
  // The types made with this one as base, in the order they were made.
  const std::vector<Ptr<MoxType>>& derivedTypeQ() const noexcept { return derivedTypeQ_; }
  void derivedTypeQEnq(const Ptr<MoxType>& t) { derivedTypeQ_.push_back(t); }
  // A value type's or enumeration's value attribute; null until set.
  MoxAttr* valAttr() const noexcept { return valAttr_.ptr(); }
  void valAttrIs(const Ptr<MoxAttr>& a) noexcept { valAttr_ = a; }
  // The collection a generic client walks by default; null for none.
  MoxAttr* defaultCollection() const noexcept { return defaultCollection_.ptr(); }
  void defaultCollectionIs(const Ptr<MoxAttr>& a) noexcept { defaultCollection_ = a; }

  // The attribute node: one attribute per name, in insertion order.
  // The attribute of that name, null when there is none.
  MoxAttr* attr(const Name& name) const noexcept;
  const std::vector<Ptr<MoxAttr>>& attrs() const noexcept { return attrs_; }
  // Removes the attribute of that name from the node (not from the queue) and returns it.
  Ptr<MoxAttr> attrDel(const Name& name);
  // Makes an attribute of this type in the node, replacing one of the same name.
  Ptr<MoxAttr> attrIs(const Name& name, MoxType* valueType, const Ptr<MoxAttr>& keyAttr, const Ptr<MoxAttr>& secondAttr,
                      const MoxAttr::AttrFlags& flags, AttributeId id);

  // The type tree: full names to type objects, made on first use. Naming a type again under its
  // own name changes nothing; a name taken by another type, or a second name for a type, raises
  // NameInUseException. Returns the named type.
  static const MoxType* typeNodeIs(const MoxType* type, const Name& fullName);
  // The type of that full name, null when none.
  static MoxType* typeNode(std::string_view fullName) noexcept;

  // The type object of an object: its fwkType(); null for null.
  static MoxType* typeOf(const PtrInterface* object) noexcept;

  // Generic wrappers. The framework's defaults are in mox/MoxTypeGeneric.cpp.
  // A value of this type (null: the type's default).
  virtual Ptr<GenericIf> genericIf(void const* value, bool isConst) const;
  // A new instance built from a generic argument list.
  virtual Ptr<GenericIf> genericIf(GenericIf const* args, bool flag) const;
  // A value or object reference read from its text form.
  virtual Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const;
  // An existing object (null or of another type: a wrapper of nothing).
  virtual Ptr<GenericIf> genericIf_(PtrInterface* object, bool isConst) const;
  // Any object, through its own type object.
  static Ptr<GenericIf> genericIf(PtrInterface* object, bool isConst);
  // The same for an object that may only be read: a const wrapper.
  static Ptr<GenericIf> genericIf(PtrInterface const* object);
  // A new entity of this type by name, in dir when given.
  virtual Ptr<Entity> newEntity(Name const& name, Dir* dir) const;

 protected:
  // An attribute the framework gives the type itself (not registered): in the node and the
  // queue, so that derived types' registrations copy it.
  MoxAttr* frameworkAttrIs(const Name& name, MoxType* valueType, const MoxAttr::AttrFlags& flags, AttributeId id);

  // The attribute node's members, in insertion order.
  std::vector<Ptr<MoxAttr>> attrs_;

 private:
  String8 name_;
  MoxType* enclosing_;
  MoxType* base_;
  MoxTypeFlags flags_;
  const Type* descriptor_;
  String8 fullName_;
  U32 size_ = 0;
  bool isEntity_ = false;
  bool isValue_ = false;
  bool isEnumType_ = false;
  bool hasGenericIfSupport_ = false;
  std::vector<String8> ctorArgNames_;
  std::vector<String8> ctorArgTypes_;
  AttributeQ attributeQ_;
  std::vector<Ptr<MoxType>> derivedTypeQ_;
  Ptr<MoxAttr> valAttr_;
  Ptr<MoxAttr> defaultCollection_;
};

namespace internal {
// The getter's steps after construction: cache it, mark it non-destructing, enter it in its
// base's derived-type queue.
MoxType* typeObjectMade(MoxType*& cache, MoxType* made);
}  // namespace internal

// Makes a type object the way every getter does. The memory goes back if the constructor throws,
// and the cache then stays empty, so the next request tries again.
template <class TypeObject, class... Args>
MoxType* makeTypeObject(MoxType*& cache, Args&&... args) {
  return internal::typeObjectMade(cache, new TypeObject(std::forward<Args>(args)...));
}

// The cache behind a generated type's getter, constant-initialised so that no static
// initialiser order matters. A generated getter is one line over it:
//
//   Mox::MoxType* Vnic::_fwkType() {
//     static constinit Mox::TypeObjectCache type(moxInfo_Vnic, &_fwkTypeRegister_Inventory);
//     return type.get();                  // or type.get<Vnic::_Type>() for a class of its own
//   }
//
// After start-up get() costs one test. The registration runs only while the object does not
// exist; it normally makes this object itself (it asks for every type object of its unit).
class TypeObjectCache {
 public:
  constexpr explicit TypeObjectCache(const TypeInfo& info, void (*registration)() = nullptr) noexcept
      : descriptor_(info), registration_(registration) {}
  TypeObjectCache(const TypeObjectCache&) = delete;
  TypeObjectCache& operator=(const TypeObjectCache&) = delete;

  // TypeObject is constructed as MoxType is: short name, enclosing, base, flags, descriptor.
  template <class TypeObject = MoxType>
  MoxType* get() {
    if (type_) return type_;
    if (registration_) {
      registration_();
      if (type_) return type_;
    }
    const TypeInfo& info = descriptor_.info();
    MoxType* base = info.base ? info.base() : nullptr;
    return makeTypeObject<TypeObject>(type_, String8(info.shortName), nullptr, base, MoxType::MoxTypeFlags{},
                                      &descriptor_);
  }

  const Type& descriptor() const noexcept { return descriptor_; }

 private:
  Type descriptor_;
  void (*registration_)();
  MoxType* type_ = nullptr;
};

}  // namespace Mox
