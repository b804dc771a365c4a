#pragma once
// Named framework object with a parent. The parent owns its children through its collections; a
// child points back at it without a count.

#include "mox/ListRaw.h"
#include "mox/Notifiee.h"
#include "mox/String.h"

namespace Mox {

// Attribute ids of the framework base that every entity answers.
inline constexpr AttributeId kZeroReferencesAttrId = 5;
inline constexpr AttributeId kIsNondestructingAttrId = 6;
// Attributes of Entity itself (depth 1, positions from 2).
inline constexpr AttributeId kNameAttrId = 130;
inline constexpr AttributeId kParentAttrId = 131;
// The parent attribute id of an entity that is in no collection.
inline constexpr AttributeId kNoParentAttrId = 0;

class Entity : public PtrInterface {
 public:
  class NotifieeConst;
  class Notifiee;

  explicit Entity(Name name) noexcept : name_(std::move(name)) {}
  ~Entity() override;

  const Name& name() const noexcept { return name_; }
  Entity* parent() noexcept { return parent_; }
  const Entity* parent() const noexcept { return parent_; }
  void parentIs(Entity* p) noexcept { parent_ = p; }
  AttributeId parentAttrId() const noexcept { return parentAttrId_; }
  void parentAttrIdIs(AttributeId id) noexcept { parentAttrId_ = id; }

  // Name of an attribute id; the base answers the framework's own ids and gives "" otherwise.
  virtual String8 attributeString(AttributeId id) const;
  // The reactor list; the first generated level below Entity returns its own.
  virtual ListRaw* moxReactorList() const { return nullptr; }

  MoxType* fwkType() const override;
  // The framework's type object of Entity: base PtrInterface's, carrying the framework
  // attributes "name" and "parent" that every entity type's registration copies.
  static MoxType* _fwkType();

  // Link of the collection storage that holds this entity (null when in none).
  Entity* moxCollectionLink_ = nullptr;

 private:
  friend class PtrInterface::NotifieeConst;
  friend class NotifieeConst;

  Name name_;
  Entity* parent_ = nullptr;
  AttributeId parentAttrId_ = kNoParentAttrId;
  // Weak reactors pointed at this entity that are out of its reactor list (unregistered or with
  // notification off); they are told when the entity is destroyed.
  mutable PtrInterface::NotifieeConst* moxWeakReactors_ = nullptr;
};

class Entity::NotifieeConst : public PtrInterface::NotifieeConst {
 public:
  // Stores the notifier counted (unless weak) after the type test of moxNotifierCast: an object
  // of another type leaves the reactor with no notifier and out of every list.
  void notifierIs(const PtrConst<PtrInterface>& p) override;
  const Entity* entityNotifier() const noexcept { return static_cast<const Entity*>(notifierRaw()); }
  String8 name() const override;

  virtual void onParent() {}
  virtual void onVersion() {}

 protected:
  // Generated reactor classes narrow this to their own entity type.
  virtual const Entity* moxNotifierCast(const PtrInterface* p) const { return dynamic_cast<const Entity*>(p); }
};

class Entity::Notifiee : public Entity::NotifieeConst {};

}  // namespace Mox
