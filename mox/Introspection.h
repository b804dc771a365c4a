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
// framework is while it is not yet set up: registrations then return without effect. Setting
// MOX_INTROSPECTION_RECORD the same way makes it a RecordingIntrospectionReactor, so that a
// dump program sees what the static initialisers registered.
//
// A generated unit names itself: `registration(done, "Unit")` gives a UnitRegistration that tells
// the registry when the unit's routine starts and ends, so the recorder can keep one stream per
// unit.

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

class UnitRegistration;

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
  // The same for a named unit: the registry hears of the routine's start now and of its end when
  // the result goes out of scope.
  static UnitRegistration registration(bool& done, const char* unit);

  // A unit's routine starts and ends; they pair and may nest (a routine that asks for another
  // unit's type object). The registry does nothing with them; the recorder keeps streams.
  virtual void unitEnter(const char* unit);
  virtual void unitExit(const char* unit);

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

// What a named unit's registration holds while it runs: the registry, or null when the routine has
// nothing to do.
class UnitRegistration {
 public:
  UnitRegistration(Ptr<IntrospectionReactor> r, const char* unit) noexcept : r_(std::move(r)), unit_(unit) {}
  ~UnitRegistration() {
    if (r_) r_->unitExit(unit_);
  }
  UnitRegistration(const UnitRegistration&) = delete;
  UnitRegistration& operator=(const UnitRegistration&) = delete;

  explicit operator bool() const noexcept { return static_cast<bool>(r_); }
  IntrospectionReactor* operator->() const noexcept { return r_.ptr(); }
  IntrospectionReactor& operator*() const noexcept { return *r_; }

 private:
  Ptr<IntrospectionReactor> r_;
  const char* unit_;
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
  void clear() noexcept {
    lines_.clear();
    units_.clear();
  }
  // One named unit's own lines, indented from its routine's scope (its first line at column 0),
  // each ending in a newline; a unit it ran nested stands as one line "nested <Unit>". Empty for
  // a unit that registered nothing.
  String8 unitText(const String8& unit) const;
  // The named units that registered, in the order they started.
  std::vector<String8> units() const;

  void unitEnter(const char* unit) override;
  void unitExit(const char* unit) override;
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
  // Appends to the running unit's stream, indented from where it started.
  void unitLine(const String8& text);
  struct UnitStream {
    String8 unit;
    std::vector<String8> lines;
  };
  UnitStream& stream(const String8& unit);
  struct Running {
    String8 unit;
    std::size_t scopes;  // open when it started
  };
  std::vector<String8> lines_;
  std::vector<UnitStream> units_;
  std::vector<Running> running_;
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
// "name", for a collection given its members' arguments (one that makes them) the key's place
// among those, 0, and its introspection flags; appended to the queue and announced.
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

// A type's scope as every registration opens it: handleType with its base, then from its
// descriptor its size and kind, generic-interface support, its constructor arguments, and the
// copies of its base's attributes.
void registerTypeOpen(IntrospectionReactor& r, MoxType* type);
// Ends a type's scope: the value attribute of an enumeration or of a value type over a builtin is
// its "value", and a default collection the descriptor marks becomes the type's default.
void registerTypeClose(IntrospectionReactor& r, MoxType* type);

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
