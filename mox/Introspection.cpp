/*
 * Runs the registration of type objects: a process-wide reactor takes the stream of namespaces,
 * types and attributes and checks that each close has an open. A type registers by taking the
 * reactor once through its done flag, then calling registerTypeOpen, the attribute steps and
 * registerTypeClose, in that order. Those steps fill the MoxType and tell the reactor about it
 * through the handle calls. The recording reactor does the same work and also writes a line per
 * event, into one whole text and into a separate text for each running unit. Both reactors share
 * the scope stack and the count of open attribute contexts.
 */
#include "mox/Introspection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mox/Exception.h"

namespace Mox {

namespace {

// Read once, when the registry is first made: the test hook for a framework that is not yet
// set up while the library's static initialisers run.
bool envSet(const char* name) {
  const char* v = std::getenv(name);
  // Unset, empty and exactly "0" count as off; other text, "false" included, counts as on.
  return v && *v && std::strcmp(v, "0") != 0;
}

// The two settings combine: a recording registry may also start inactive.
Ptr<IntrospectionReactor> firstRegistry() {
  const bool active = !envSet("MOX_INTROSPECTION_INACTIVE");
  if (envSet("MOX_INTROSPECTION_RECORD")) return makePtr<RecordingIntrospectionReactor>(active);
  return makePtr<IntrospectionReactor>(active);
}

// Hands out the slot itself, so globalIs can swap its content. The first registry is made once
// only; a null put in later stays null.
Ptr<IntrospectionReactor>& globalSlot() {
  // Never destroyed: registrations may run from any static initialiser or destructor.
  static auto* slot = new Ptr<IntrospectionReactor>(firstRegistry());
  return *slot;
}

String8 typeName(const MoxType* t) { return t ? t->qualifiedName() : String8("-"); }

// "(name:type,...)" of two queues filled in pairs.
std::string pairs(const std::vector<String8>& names, const std::vector<String8>& types) {
  // Tolerates queues of unequal length: names a, b with the single type U32 give "(a:U32,b:)", and
  // two empty queues give "()".
  std::string s = "(";
  for (std::size_t i = 0; i < std::max(names.size(), types.size()); ++i) {
    if (i) s += ',';
    if (i < names.size()) s += names[i].view();
    s += ':';
    if (i < types.size()) s += types[i].view();
  }
  return s + ")";
}

}  // namespace

IntrospectionReactor::IntrospectionReactor(bool active) : target_(makePtr<IntrospectionTarget>(active)) {}

Ptr<IntrospectionReactor> IntrospectionReactor::global() { return globalSlot(); }

// Gives back the replaced reactor, so a caller can put it back later. Null is accepted and turns
// registration off, as registration() then finds no reactor.
Ptr<IntrospectionReactor> IntrospectionReactor::globalIs(Ptr<IntrospectionReactor> r) {
  Ptr<IntrospectionReactor> previous = std::move(globalSlot());
  globalSlot() = std::move(r);
  return previous;
}

Ptr<IntrospectionReactor> IntrospectionReactor::registration(bool& done) {
  if (done) return nullptr;
  Ptr<IntrospectionReactor> r = global();
  // done stays false here, so a type asked for too early can still register once an active reactor
  // is in place.
  if (!r || !r->isActive()) return nullptr;
  // Set before the caller registers anything: a nested request with the same flag gets null and
  // cannot register the type twice.
  done = true;
  return r;
}

UnitRegistration IntrospectionReactor::registration(bool& done, const char* unit) {
  Ptr<IntrospectionReactor> r = registration(done);
  // With no reactor to use, the unit is never entered and the result is built on null.
  if (r) r->unitEnter(unit);
  return UnitRegistration(std::move(r), unit);
}

void IntrospectionReactor::unitEnter(const char*) {}
void IntrospectionReactor::unitExit(const char*) {}

// A null type marks the scope as a namespace; the recorder's scope exit tells the two kinds apart
// by it.
void IntrospectionReactor::handleNameSpace(const String8& name) { scopes_.push_back({nullptr, name}); }

void IntrospectionReactor::handleType(const PtrConst<MoxType>& type, const PtrConst<MoxType>&) {
  // Refused before the push, so a failed call leaves the scope stack as it was.
  if (!type) throwRangeException("null ValidPtr");
  scopes_.push_back({type.ptr(), String8()});
}

Ptr<MoxAttr> IntrospectionReactor::defNoninstantiatingAttr(const Ptr<MoxType>& type, const Name& name,
                                                           const Ptr<MoxType>& valueType, const Ptr<MoxType>& keyType,
                                                           const MoxAttr::AttrFlags& flags,
                                                           MoxAttr::MoxAttrIntrospectionFlags introspectionFlags,
                                                           AttributeId id) {
  if (!type) throwRangeException("null ValidPtr");
  Ptr<MoxAttr> a = type->attrIs(name, valueType.ptr(), nullptr, nullptr, flags, id);
  a->keyTypeIs(keyType.ptr());
  a->introspectionFlagsIs(introspectionFlags);
  // Queued without handleAttr, so no attribute context opens and the caller owes no context exit.
  type->attributeQEnq(a);
  return a;
}

void IntrospectionReactor::handleAttr(const Ptr<MoxAttr>& attr) {
  if (!attr) throwRangeException("null ValidPtr");
  ++attrContexts_;
}

void IntrospectionReactor::handleAttrContextExit() {
  // An override of unbalanced() may return instead of throwing; leaving here keeps the count from
  // going below zero.
  if (attrContexts_ == 0) return unbalanced("attribute context exit without an open attribute");
  --attrContexts_;
}

void IntrospectionReactor::handleScopeExit() {
  // As with attribute contexts, a stray close must not reach the pop of an empty stack.
  if (scopes_.empty()) return unbalanced("scope exit without an open scope");
  scopes_.pop_back();
}

void IntrospectionReactor::unbalanced(const String8& what) { throwInternalException("introspection: " + what); }

// -- shared registration steps ------------------------------------------------------------------

namespace {

// The end of every route that makes an attribute itself: queued, then announced in its context.
void queueAndAnnounce(IntrospectionReactor& r, MoxType* type, const Ptr<MoxAttr>& a) {
  type->attributeQEnq(a);
  r.handleAttr(a);
  r.handleAttrContextExit();
}

}  // namespace

void registerInheritedAttrs(IntrospectionReactor& r, MoxType* type, const MoxType* base) {
  if (!base) return;
  const Ptr<MoxType> derived(type);
  // Walk a copy: were type and base one object by mistake, the loop would walk what it appends to.
  const MoxType::AttributeQ inherited = base->attributeQ();
  for (const auto& a : inherited) queueAndAnnounce(r, type, a->copyFor(derived));
}

Ptr<MoxAttr> registerMemberCollection(IntrospectionReactor& r, MoxType* type, const Name& name, MoxType* memberType,
                                      MoxType* keyType, const MoxAttr::AttrFlags& flags,
                                      MoxAttr::MoxAttrIntrospectionFlags introspectionFlags, AttributeId id,
                                      std::initializer_list<ArgSpec> memberArgs) {
  // Clears an attribute already held under this name, such as an inherited one, before attrIs
  // makes the new one.
  type->attrDel(name);
  Ptr<MoxAttr> key(type->attr("name"));
  Ptr<MoxAttr> a = type->attrIs(name, memberType, key, nullptr, flags, id);
  a->keyTypeIs(keyType);
  for (const ArgSpec& arg : memberArgs) {
    a->argNameEnq(arg.name);
    a->argTypeNameEnq(arg.typeName);
  }
  a->keyAttrNameIs("name");
  // A collection that makes its members, from the arguments given, finds their key, the name,
  // first among them.
  if (memberArgs.size() != 0) a->keyArgIndexIs(0);
  a->introspectionFlagsIs(introspectionFlags);
  // Comes last: the recorder describes the attribute during this call, so a property set
  // afterwards would be absent from its text.
  queueAndAnnounce(r, type, a);
  return a;
}

Ptr<MoxAttr> registerFunction(IntrospectionReactor& r, MoxType* type, const Name& name, MoxType* resultType,
                              const MoxAttr::AttrFlags& flags, AttributeId id, const String8& argName,
                              const String8& argTypeName) {
  type->attrDel(name);
  Ptr<MoxAttr> a = type->attrIs(name, resultType, nullptr, nullptr, flags, id);
  // One argument is queued as a name and type pair; describe() matches the two queues by position.
  a->argNameEnq(argName);
  a->argTypeNameEnq(argTypeName);
  a->introspectionFlagsIs(MoxAttr::MoxAttrIntrospectionFlags::isFunction_());
  queueAndAnnounce(r, type, a);
  return a;
}

void registerTypeOpen(IntrospectionReactor& r, MoxType* type) {
  MoxType* base = type->base();
  // The scope opens before the inherited attributes are announced, so they fall inside it.
  r.handleType(PtrConst<MoxType>(type), PtrConst<MoxType>(base));
  // A type without a descriptor gets just its scope and the inherited attributes; its kind, size
  // and constructor arguments stay untouched.
  if (const Type* d = type->descriptor()) {
    const TypeInfo& info = d->info();
    type->sizeIs(info.size);
    switch (info.kind) {
      case TypeKind::entity:
        type->isEntityIs(true);
        break;
      case TypeKind::value:
        type->isValueIs(true);
        break;
      case TypeKind::enumeration:
        type->isValueIs(true);
        type->isEnumTypeIs(true);
        break;
      case TypeKind::object:
        break;
    }
    type->hasGenericIfSupportIs(true);
    for (U32 i = 0; i < info.ctorArgCount; ++i) {
      type->constructorArgNameQEnq(info.ctorArgs[i].name);
      type->constructorArgTypeQEnq(info.ctorArgs[i].typeName);
    }
  }
  // Inherited attributes enter the queue here, ahead of those registered after this call.
  registerInheritedAttrs(r, type, base);
}

// Call after the type's attributes are registered: the value attribute and default collection are
// looked up by name among them.
void registerTypeClose(IntrospectionReactor& r, MoxType* type) {
  // An enumeration's value is its framework attribute "value"; a value type over a builtin takes
  // the builtin's, copied into its queue when its scope opened.
  if (type->isEnumType() || (type->isValue() && type->base())) type->valAttrIs(Ptr<MoxAttr>(type->attr("value")));
  if (const Type* d = type->descriptor()) {
    const TypeInfo& info = d->info();
    for (U32 i = 0; i < info.attrCount; ++i) {
      if (info.attrs[i].flags & kAttrDefaultCollection) {
        type->defaultCollectionIs(Ptr<MoxAttr>(type->attr(info.attrs[i].name)));
      }
    }
  }
  // Must follow the settings above, since the recorder reads them when the scope closes.
  r.handleScopeExit();
}

// -- recording ----------------------------------------------------------------------------------

String8 RecordingIntrospectionReactor::text() const {
  std::string out;
  for (const auto& l : lines_) {
    out += l.view();
    out += '\n';
  }
  return String8(out);
}

// The indent follows the scopes open at the call, two spaces each. Handlers therefore write an
// opening line before the scope is pushed and a closing line after it is popped, which puts both
// at the same depth.
void RecordingIntrospectionReactor::line(String8 text) {
  lines_.push_back(String8(std::string(2 * openScopes(), ' ')) + text);
  if (!running_.empty()) unitLine(text);
}

void RecordingIntrospectionReactor::unitLine(const String8& text) {
  // Depth counts from where the unit began, so its text does not depend on the surroundings: a
  // unit entered with 2 scopes open writes a line at 3 open scopes with 2 spaces.
  const Running& u = running_.back();
  // A close line is written after its scope has gone; a stray close may go below the start.
  const std::size_t depth = openScopes() > u.scopes ? openScopes() - u.scopes : 0;
  stream(u.unit).lines.push_back(String8(std::string(2 * depth, ' ')) + text);
}

// Finds or creates: a unit entered again continues its earlier lines, and units() lists names in
// order of first entry.
RecordingIntrospectionReactor::UnitStream& RecordingIntrospectionReactor::stream(const String8& unit) {
  for (auto& s : units_) {
    if (s.unit == unit) return s;
  }
  units_.push_back({unit, {}});
  return units_.back();
}

void RecordingIntrospectionReactor::unitEnter(const char* unit) {
  // Noted in the outer unit before the inner one is pushed; from then on lines go to the inner
  // unit alone.
  if (!running_.empty()) unitLine("nested " + String8(unit));
  // Called for its side effect: a unit that writes no line still appears in units().
  stream(String8(unit));
  running_.push_back({String8(unit), openScopes()});
}

void RecordingIntrospectionReactor::unitExit(const char* unit) {
  // Only the innermost unit can end; an exit naming another one is ignored.
  if (!running_.empty() && running_.back().unit == String8(unit)) running_.pop_back();
}

// An unknown unit gives an empty text, the same as one that wrote nothing.
String8 RecordingIntrospectionReactor::unitText(const String8& unit) const {
  std::string out;
  for (const auto& s : units_) {
    if (s.unit != unit) continue;
    for (const auto& l : s.lines) {
      out += l.view();
      out += '\n';
    }
  }
  return String8(out);
}

std::vector<String8> RecordingIntrospectionReactor::units() const {
  std::vector<String8> names;
  for (const auto& s : units_) names.push_back(s.unit);
  return names;
}

String8 RecordingIntrospectionReactor::describe(const MoxAttr& a) {
  std::string s(typeName(a.owner()).view());
  s += '.';
  s += a.name().view();
  s += format(" id=%u value=", static_cast<unsigned>(a.id())).view();
  s += typeName(a.valueType()).view();
  s += " key=";
  s += typeName(a.keyType()).view();
  s += format(" flags=0x%08x/0x%08x intro=0x%02x", static_cast<unsigned>(a.flags().word0),
              static_cast<unsigned>(a.flags().word1), static_cast<unsigned>(a.introspectionFlags().value()))
           .view();
  // The key attribute and the key's name are separate properties, so either may appear without the
  // other.
  if (a.keyAttr()) {
    s += " keyAttr=";
    s += a.keyAttr()->name().view();
  }
  if (!a.keyAttrName().empty()) {
    s += " keyName=";
    s += a.keyAttrName().view();
  }
  if (!a.argNames().empty() || !a.argTypeNames().empty()) {
    s += " args=" + pairs(a.argNames(), a.argTypeNames());
  }
  // Tests whether an index is present, not its value: index 0 is written as "keyArg=0".
  if (a.keyArgIndex()) s += format(" keyArg=%u", static_cast<unsigned>(*a.keyArgIndex())).view();
  return String8(s);
}

void RecordingIntrospectionReactor::handleNameSpace(const String8& name) {
  line("namespace \"" + name + "\"");
  IntrospectionReactor::handleNameSpace(name);
}

void RecordingIntrospectionReactor::handleType(const PtrConst<MoxType>& type, const PtrConst<MoxType>& base) {
  line("type " + typeName(type.ptr()) + " base=" + typeName(base.ptr()));
  IntrospectionReactor::handleType(type, base);
}

Ptr<MoxAttr> RecordingIntrospectionReactor::defNoninstantiatingAttr(
    const Ptr<MoxType>& type, const Name& name, const Ptr<MoxType>& valueType, const Ptr<MoxType>& keyType,
    const MoxAttr::AttrFlags& flags, MoxAttr::MoxAttrIntrospectionFlags introspectionFlags, AttributeId id) {
  // The attribute must exist before it can be described; if making it throws, no line is written.
  Ptr<MoxAttr> a =
      IntrospectionReactor::defNoninstantiatingAttr(type, name, valueType, keyType, flags, introspectionFlags, id);
  line("def " + describe(*a));
  return a;
}

void RecordingIntrospectionReactor::handleAttr(const Ptr<MoxAttr>& attr) {
  // Runs first for its null check, as describe() below dereferences the attribute.
  IntrospectionReactor::handleAttr(attr);
  line("attr " + describe(*attr));
}

void RecordingIntrospectionReactor::handleAttrContextExit() {
  // Written even for a stray exit, which then shows as "attr-exit" followed by an "unbalanced"
  // line.
  line("attr-exit");
  IntrospectionReactor::handleAttrContextExit();
}

void RecordingIntrospectionReactor::handleScopeExit() {
  // Nothing to describe: the base reports the stray close, and no "exit" line is written.
  if (scopes().empty()) return IntrospectionReactor::handleScopeExit();
  // A copy, because the base call below pops the entry. The type's flags are read only now, at the
  // close, when registration has filled them in.
  const Scope scope = scopes().back();
  std::string s;
  if (const MoxType* t = scope.type) {
    s = typeName(t).str();
    if (t->isEntity()) s += " entity";
    if (t->isValue()) s += " value";
    if (t->isEnumType()) s += " enum";
    if (t->hasGenericIfSupport()) s += " genericIf";
    s += " ctor=" + pairs(t->constructorArgNameQ(), t->constructorArgTypeQ());
    s += " val=";
    s += t->valAttr() ? t->valAttr()->name().str() : "-";
    if (t->defaultCollection()) s += " default=" + t->defaultCollection()->name().str();
  } else {
    s = "\"" + scope.name.str() + "\"";
  }
  IntrospectionReactor::handleScopeExit();
  line("exit " + String8(s));
}

// Records and counts the fault where the base throws, so one stray close does not end the
// recording.
void RecordingIntrospectionReactor::unbalanced(const String8& what) {
  ++strayCloses_;
  line("unbalanced: " + what);
}

}  // namespace Mox
