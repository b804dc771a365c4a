#pragma once
// Type objects: one per type the framework knows, made on first request and never destroyed. A
// type object of a generated type wraps that type's descriptor (mox/Type.h), which stays the one
// source of its schema facts; the type object adds what the registry and the generic interface
// need: the attribute node, the attribute, derived-type and constructor-argument queues, and the
// operations that make generic wrappers (mox/GenericIf.h).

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
  // Two 32-bit words, as the registrations give them.
  struct AttrFlags {
    U32 word0 = 0;
    U32 word1 = 0;
    constexpr AttrFlags() noexcept = default;
    constexpr AttrFlags(U32 w0, U32 w1) noexcept : word0(w0), word1(w1) {}
    friend constexpr bool operator==(const AttrFlags&, const AttrFlags&) noexcept = default;
  };

  MoxAttr(Name name, MoxType* owner, MoxType* valueType, MoxType* keyType, AttrFlags flags, AttributeId id);

  const Name& name() const noexcept { return name_; }
  AttributeId id() const noexcept { return id_; }
  MoxType* owner() const noexcept { return owner_; }
  MoxType* valueType() const noexcept { return valueType_; }
  MoxType* keyType() const noexcept { return keyType_; }
  const AttrFlags& flags() const noexcept { return flags_; }

 private:
  Name name_;
  MoxType* owner_;
  MoxType* valueType_;
  MoxType* keyType_;
  AttrFlags flags_;
  AttributeId id_;
};

class MoxType : public PtrInterface {
 public:
  struct MoxTypeFlags {
    U32 value = 0;
  };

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

  // The attribute of that name in this type's attribute node, null when there is none.
  MoxAttr* attr(const Name& name) const noexcept;

  // The type object of an object: its fwkType().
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
  // The attribute node's members, in insertion order.
  std::vector<Ptr<MoxAttr>> attrs_;

 private:
  String8 name_;
  MoxType* enclosing_;
  MoxType* base_;
  MoxTypeFlags flags_;
  const Type* descriptor_;
};

}  // namespace Mox
