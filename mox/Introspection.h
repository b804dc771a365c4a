#pragma once
// The framework's type registry. A unit's registration routine describes its types to it, in
// scopes that open and close in pairs:
//
//   void _fwkTypeRegister_Unit() {
//     Mox::Ptr<Mox::IntrospectionReactor> r = Mox::IntrospectionReactor::registration(moxDone_Unit);
//     if (!r) return;                       // done before, or the registry is inactive
//     ...every type object of the unit, through its getter...
//     r->handleNameSpace("Ombrix");
//     r->handleType(type, base);            // then the type's setters (mox/MoxType.h),
//     r->defNoninstantiatingAttr(...);      // its attributes,
//     r->handleScopeExit();                 // and the close of its scope
//     r->handleScopeExit();                 // the namespace
//   }
//
// A registration may run inside another unit's open scope (that unit asked for one of this
// unit's type objects); the registry accepts the nesting. The global registry is made on first
// use, so nothing rests on the order of static initialisers. Setting MOX_INTROSPECTION_INACTIVE
// (to anything but "" or "0") before the process starts makes it start inactive, as the
// framework is while it is not yet set up: registrations then return without effect.

#include <initializer_list>
#include <vector>

#include "mox/MoxType.h"

namespace Mox {

// The object the registry is attached to; its active flag says whether it takes registrations.
class IntrospectionTarget : public PtrInterface {
 public:
  explicit IntrospectionTarget(bool active) noexcept : active_(active) {}
  bool active() const noexcept { return active_ != 0; }
  void activeIs(bool b) noexcept { active_ = b ? 1 : 0; }

 private:
  U8 active_;
};

class IntrospectionReactor : public PtrInterface {
 public:
  // Attached to a new target with that active flag.
  explicit IntrospectionReactor(bool active = true);

  // The process's registry, made on first use.
  static Ptr<IntrospectionReactor> global();
  // Replaces the process's registry (tests install a recording one); returns the previous one.
  static Ptr<IntrospectionReactor> globalIs(Ptr<IntrospectionReactor> r);
  // A registration's first steps: null when done is set or the global registry is inactive;
  // otherwise sets done, before any other work, and returns the registry.
  static Ptr<IntrospectionReactor> registration(bool& done);

  const Ptr<IntrospectionTarget>& target() const noexcept { return target_; }
  // Null detaches the registry, which is then inactive.
  void targetIs(Ptr<IntrospectionTarget> t) noexcept { target_ = std::move(t); }
  // Attached to a target that carries the active flag.
  bool isActive() const noexcept { return target_ && target_->active(); }

  // Opens a namespace scope; the empty name is a namespace too.
  virtual void handleNameSpace(const String8& name);
  // Opens the type's scope; base is null where the type has none.
  virtual void handleType(const PtrConst<MoxType>& type, const PtrConst<MoxType>& base);
  // Defines an attribute of type completely: in its node (replacing one of the same name) and
  // its queue, with its key type and introspection flags. Nothing is announced for it.
  virtual Ptr<MoxAttr> defNoninstantiatingAttr(const Ptr<MoxType>& type, const Name& name,
                                               const Ptr<MoxType>& valueType, const Ptr<MoxType>& keyType,
                                               const MoxAttr::AttrFlags& flags,
                                               MoxAttr::MoxAttrIntrospectionFlags introspectionFlags, AttributeId id);
  // Announces an attribute the registration made itself; opens its context.
  virtual void handleAttr(const Ptr<MoxAttr>& attr);
  virtual void handleAttrContextExit();
  // Closes the innermost type or namespace scope.
  virtual void handleScopeExit();

  // Scopes and attribute contexts open now.
  std::size_t openScopes() const noexcept { return scopes_.size(); }
  U32 openAttrContexts() const noexcept { return attrContexts_; }

 protected:
  struct Scope {
    const MoxType* type;  // null for a namespace
    String8 name;         // the namespace's
  };
  const std::vector<Scope>& scopes() const noexcept { return scopes_; }
  // A close without an open scope or attribute context. The registry raises InternalException;
  // the recording registry notes it instead.
  virtual void unbalanced(const String8& what);

 private:
  Ptr<IntrospectionTarget> target_;
  std::vector<Scope> scopes_;
  U32 attrContexts_ = 0;
};

// A registry that also writes every event as one stable line of text, indented by the scopes
// open, so that a test can compare a registration with a golden text. Sizes are left out: they
// differ between the 32- and 64-bit builds. Types are named by MoxType::qualifiedName().
//
//   namespace "Ombrix"
//     type Ombrix::RestRequest base=Ombrix::WebServiceRequest
//       def Ombrix::RestRequest.endPoint id=388 value=... key=- flags=0x00222143/0x00000400 intro=0x02
//       attr Ombrix::RestRequest.socket id=258 ...
//       attr-exit
//     exit Ombrix::RestRequest entity genericIf ctor=(name:Mox::Name) val=-
//   exit "Ombrix"
class RecordingIntrospectionReactor : public IntrospectionReactor {
 public:
  using IntrospectionReactor::IntrospectionReactor;

  const std::vector<String8>& lines() const noexcept { return lines_; }
  // All lines, each ending in a newline.
  String8 text() const;
  void clear() noexcept { lines_.clear(); }
  // True when every scope and attribute context opened was closed and none was closed twice.
  bool balanced() const noexcept { return strayCloses_ == 0 && openScopes() == 0 && openAttrContexts() == 0; }

  void handleNameSpace(const String8& name) override;
  void handleType(const PtrConst<MoxType>& type, const PtrConst<MoxType>& base) override;
  Ptr<MoxAttr> defNoninstantiatingAttr(const Ptr<MoxType>& type, const Name& name, const Ptr<MoxType>& valueType,
                                       const Ptr<MoxType>& keyType, const MoxAttr::AttrFlags& flags,
                                       MoxAttr::MoxAttrIntrospectionFlags introspectionFlags, AttributeId id) override;
  void handleAttr(const Ptr<MoxAttr>& attr) override;
  void handleAttrContextExit() override;
  void handleScopeExit() override;

  // The line's text for an attribute, without the leading word.
  static String8 describe(const MoxAttr& a);

 protected:
  void unbalanced(const String8& what) override;

 private:
  void line(String8 text);
  std::vector<String8> lines_;
  U32 strayCloses_ = 0;
};

// The registration steps that are the same for every type, so that a generated registration
// stays one line per step.

// The copies of every attribute in base's queue, in queue order: each made for type, appended to
// its queue and announced in its own attribute context.
void registerInheritedAttrs(IntrospectionReactor& r, MoxType* type, const MoxType* base);

// A collection whose members are entities keyed by their attribute "name": made on type's node
// (replacing one of that name) with type's own "name" as key attribute, then given its key type,
// the members' constructor arguments (name, type name) where given, the key's attribute name
// "name" and its introspection flags; appended to the queue and announced.
struct ArgSpec {
  const char* name;
  const char* typeName;
};
Ptr<MoxAttr> registerMemberCollection(IntrospectionReactor& r, MoxType* type, const Name& name, MoxType* memberType,
                                      MoxType* keyType, const MoxAttr::AttrFlags& flags,
                                      MoxAttr::MoxAttrIntrospectionFlags introspectionFlags, AttributeId id,
                                      std::initializer_list<ArgSpec> memberArgs = {});

// A function attribute with one argument: made on type's node (replacing one of that name), given
// its argument and the introspection flags isFunction_(), appended to the queue and announced.
Ptr<MoxAttr> registerFunction(IntrospectionReactor& r, MoxType* type, const Name& name, MoxType* resultType,
                              const MoxAttr::AttrFlags& flags, AttributeId id, const String8& argName,
                              const String8& argTypeName);

// Installs a registry as the global one for a scope (tests), putting the previous one back.
class GlobalIntrospectionReactorScope {
 public:
  explicit GlobalIntrospectionReactorScope(Ptr<IntrospectionReactor> r)
      : previous_(IntrospectionReactor::globalIs(std::move(r))) {}
  ~GlobalIntrospectionReactorScope() { IntrospectionReactor::globalIs(std::move(previous_)); }
  GlobalIntrospectionReactorScope(const GlobalIntrospectionReactorScope&) = delete;
  GlobalIntrospectionReactorScope& operator=(const GlobalIntrospectionReactorScope&) = delete;

 private:
  Ptr<IntrospectionReactor> previous_;
};

}  // namespace Mox
