// One table of generic attribute operations per type, checked for completeness against the type
// descriptors: every type of every unit has a table, and every attribute its wrapper answers has
// a row there. A row names the attribute and its kind with a sample value; the runner expands it
// into the operations that kind supports and refuses (read, write, key, value, const, the
// collection operations), each with its expected result or error text.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "inventory/Inventory.h"
#include "mox/ActivityLock.h"
#include "mox/GenericIfBuiltin.h"
#include "platform/InterfaceEnums.h"
#include "platform/IntfStatistics.h"
#include "platform/IpAddr.h"
#include "platform/StateDb.h"
#include "tests/support/Errors.h"
#include "tests/support/Generic.h"
#include "vcenter/OmbrixSm.h"
#include "vshield/DraskelSm.h"
#include "webservice/WebServiceThread.h"
#include "webservice/WebServiceTypes.h"

namespace {

using Mox::GenericIf;
using Mox::Ptr;
using Op = GenericIf::AttributeOp;
using G = Ptr<GenericIf>;
using MoxTest::errorText;

using namespace MoxTest;  // the value makers

// A row's kind: how the runner drives the attribute.
enum class Kind { readWrite, readOnly, secret, reference, function, map, refMap, queue, refQueue, children, refSet, enumValue };

// The sample, key and default are functions and not values, so the runner gets a new wrapper at
// each use and may change one, as the surplus-argument check does with a member's list.
struct Row {
  Mox::AttributeId id;
  // Also the expected text of many refusals, so it must be the attribute's exact name and must not
  // be null when the row is run.
  char const* name;
  Kind kind;
  std::function<G()> sample;  // a value (or member) different from the default; null where none
  std::function<G()> key;     // a collection's key (children: the member's argument list)
  // A map's or queue's default, read for an absent key or from an empty queue; a call's result with
  // no arguments (null where the call is not made here).
  std::function<G()> none = {};
  // Children with a constructor parameter: its name, and the member's list with another value of it.
  char const* param = nullptr;
  std::function<G()> otherParam = {};
};

Row rw(Mox::AttributeId id, char const* n, std::function<G()> s) { return {id, n, Kind::readWrite, std::move(s), {}}; }
Row ro(Mox::AttributeId id, char const* n) { return {id, n, Kind::readOnly, {}, {}}; }
// Values of the hand-written outside types, through the type objects their libraries give.
G ipAddr() {
  Pelnix::IpAddr const v(0xef00000cu);
  // v is a local variable, so the wrapper has to carry its own copy of the value by the time it is
  // returned.
  return Pelnix::IpAddr::_fwkType()->genericIf(static_cast<void const*>(&v), false);
}
G ipMask() {
  Pelnix::IpAddrWithMask const v = *Pelnix::IpAddrWithMask::parse("10.1.2.3/24");
  return Pelnix::IpAddrWithMask::_fwkType()->genericIf(static_cast<void const*>(&v), false);
}
G stats() {
  Interface::IntfStatistics v;
  // One counter is made non-zero so that this sample differs from zeroStats, which stands for the
  // value read under an absent key.
  v.inErrorsIs(7);
  return Interface::IntfStatistics::_fwkType()->genericIf(static_cast<void const*>(&v), false);
}
G zeroStats() {
  Interface::IntfStatistics const v;
  return Interface::IntfStatistics::_fwkType()->genericIf(static_cast<void const*>(&v), false);
}
// secretText searches the instance's representation for this same text, so the sample and the
// search have to be changed together.
Row secret(Mox::AttributeId id, char const* n) { return {id, n, Kind::secret, [] { return str("hunter2"); }, {}}; }
Row ref(Mox::AttributeId id, char const* n, std::function<G()> s) { return {id, n, Kind::reference, std::move(s), {}}; }
// The result function is left empty, which tells the runner to check the refused operations and
// not to make the call.
Row fn(Mox::AttributeId id, char const* n) { return {id, n, Kind::function, {}, {}}; }
// A call without arguments that the runner makes, through a const wrapper, with its result.
Row call(Mox::AttributeId id, char const* n, std::function<G()> result) { return {id, n, Kind::function, {}, {}, std::move(result)}; }
// Gives a null result, which is not the same as having no result function: a call row with nothing
// is really called and must answer null.
G nothing() { return nullptr; }
G emptyText() { return str(""); }
// The default under an absent key is the empty text unless the caller says otherwise; maps of
// flags or statistics have to pass the default of their own value type.
Row map(Mox::AttributeId id, char const* n, std::function<G()> k, std::function<G()> v, std::function<G()> none = emptyText) {
  return {id, n, Kind::map, std::move(v), std::move(k), std::move(none)};
}
// A reference has no default object, so reading an absent key of such a map gives null.
Row refMap(Mox::AttributeId id, char const* n, std::function<G()> k, std::function<G()> v) { return {id, n, Kind::refMap, std::move(v), std::move(k), nothing}; }
Row queue(Mox::AttributeId id, char const* n, std::function<G()> v, std::function<G()> none) { return {id, n, Kind::queue, std::move(v), {}, std::move(none)}; }
Row refQueue(Mox::AttributeId id, char const* n, std::function<G()> v) { return {id, n, Kind::refQueue, std::move(v), {}, nothing}; }
// The member's argument list goes into the key field and the sample stays empty, because setting a
// child takes a list to build from and not a finished member.
Row children(Mox::AttributeId id, char const* n, std::function<G()> args) { return {id, n, Kind::children, {}, std::move(args)}; }
// For members with a second constructor parameter. otherParam must repeat the name used in args
// with another value, since that is what brings up the name-in-use refusal.
Row children(Mox::AttributeId id, char const* n, std::function<G()> args, char const* param, std::function<G()> otherParam) {
  return {id, n, Kind::children, {}, std::move(args), {}, param, std::move(otherParam)};
}
Row refSet(Mox::AttributeId id, char const* n, std::function<G()> m) { return {id, n, Kind::refSet, std::move(m), {}}; }
Row enumValue() { return {1, "value", Kind::enumValue, {}, {}}; }

// What each kind answers, checked on a fresh instance per operation sequence. make(isConst) gives a
// wrapper of a new instance (or value).
class Runner {
 public:
  Runner(std::string type, std::function<G(bool)> make) : type_(std::move(type)), make_(std::move(make)) {}

  void run(Row const& r) {
    SCOPED_TRACE(type_ + "." + r.name);
    // Maps of values and of references share one routine, and so do the two queue kinds. Inside it
    // r.kind selects the few checks in which an empty value is treated differently.
    switch (r.kind) {
      case Kind::readWrite: readWrite(r); break;
      case Kind::readOnly: readOnly(r); break;
      case Kind::secret: secretText(r); break;
      case Kind::reference: reference(r); break;
      case Kind::function: function(r); break;
      case Kind::map:
      case Kind::refMap: keyed(r); break;
      case Kind::queue:
      case Kind::refQueue: queued(r); break;
      case Kind::children: childCollection(r); break;
      case Kind::refSet: referenceSet(r); break;
      case Kind::enumValue: enumeration(r); break;
    }
  }

 private:
  G op(G const& w, Mox::AttributeId id, Op::OpId o, G const& key = nullptr, G const& value = nullptr) {
    return w->attributeOp(Op(id, o), key, value);
  }
  template <class E>
  std::string fails(G const& w, Mox::AttributeId id, Op::OpId o, G const& key = nullptr, G const& value = nullptr) {
    // Gives the text of the expected error type E, so a check on the text also fixes which
    // exception is raised.
    return errorText<E>([&] { op(w, id, o, key, value); });
  }
  // The refusals every single-valued attribute shares.
  void singleValued(Row const& r, bool writable) {
    G w = make_(false);
    EXPECT_EQ(fails<Mox::BadIndexAttrException>(w, r.id, Op::opGet, str("k")), r.name);
    // No value is passed either, so this also shows that the index is refused before the missing
    // value is noticed.
    EXPECT_EQ(fails<Mox::BadIndexAttrException>(w, r.id, Op::opSet, str("k")), r.name);
    EXPECT_EQ(fails<Mox::OpNotSupportedException>(w, r.id, Op::opCount), r.name);
    // A const wrapper refuses the write with the const error for read-only attributes too; the
    // not-supported error for those is seen on the writable wrapper further down.
    EXPECT_EQ(fails<Mox::ConstException>(make_(true), r.id, Op::opSet, nullptr, r.sample ? r.sample() : str("x")),
              "attempting to modify a const instance");
    G read = op(make_(true), r.id, Op::opGet);
    // An unset reference reads as null and has no flag to check; anything else read through a
    // const wrapper must be const.
    if (read) {
      EXPECT_TRUE(read->isConst());
    }
    if (!writable) {
      EXPECT_EQ(fails<Mox::OpNotSupportedException>(w, r.id, Op::opSet, nullptr, str("x")), r.name);
    }
  }
  void readWrite(Row const& r) {
    singleValued(r, true);
    G w = make_(false);
    G v = r.sample();
    // A write answers null on success. The sample differs from the default, so the read that
    // follows could not pass if the write had been dropped.
    EXPECT_EQ(op(w, r.id, Op::opSet, nullptr, v), nullptr);
    EXPECT_EQ(rep(op(w, r.id, Op::opGet)), rep(v));
    // A write without a value is refused with the attribute's name. For a reference the same
    // operation is allowed and clears it.
    EXPECT_EQ(fails<Mox::TypeException>(w, r.id, Op::opSet), r.name);
    EXPECT_EQ(rep(op(w, r.id, Op::opGet)), rep(v)) << "a refused write changed the value";
  }
  void readOnly(Row const& r) { singleValued(r, false); }
  void secretText(Row const& r) {
    singleValued(r, true);
    G w = make_(false);
    EXPECT_EQ(op(w, r.id, Op::opSet, nullptr, r.sample()), nullptr);
    // The value is accepted, but reading it back gives the mask in quotes and not what was
    // written.
    EXPECT_EQ(rep(op(w, r.id, Op::opGet)), "'***'");
    // The representation of the whole instance must not contain the text either, not just the read
    // of the single attribute.
    EXPECT_EQ(w->strRep().view().find("hunter2"), std::string_view::npos);
  }
  void reference(Row const& r) {
    singleValued(r, true);
    G w = make_(false);
    G v = r.sample();
    EXPECT_EQ(op(w, r.id, Op::opSet, nullptr, v), nullptr);
    EXPECT_EQ(rep(op(w, r.id, Op::opGet)), rep(v));
    EXPECT_EQ(op(w, r.id, Op::opSet), nullptr) << "an empty value clears the reference";
    EXPECT_EQ(op(w, r.id, Op::opGet), nullptr);
    // A value of the wrong type is reported by the type that was given, not by the attribute's
    // name.
    EXPECT_EQ(fails<Mox::TypeException>(w, r.id, Op::opSet, nullptr, str("x")), "String");
  }
  void function(Row const& r) {
    // A function answers the read operation alone; a write to it is refused as unsupported before
    // its arguments matter.
    EXPECT_EQ(fails<Mox::OpNotSupportedException>(make_(false), r.id, Op::opSet), r.name);
    EXPECT_EQ(fails<Mox::ConstException>(make_(true), r.id, Op::opSet), "attempting to modify a const instance");
    // The rows made by fn end here, which keeps functions such as destroy or doShutdown from being
    // run on a live object.
    if (!r.none) return;
    // A call is no change: a const wrapper makes it. Its arguments come as a list, and none is taken.
    G c = make_(true);
    EXPECT_EQ(rep(op(c, r.id, Op::opGet, list({}))), rep(r.none()));
    EXPECT_EQ(fails<Mox::UnknownArgException>(c, r.id, Op::opGet, list({str("surplus")})), r.name);
    // The argument list must be passed even when it is empty: no key at all is refused in the same
    // way as a key that is not a list.
    EXPECT_EQ(fails<Mox::TypeException>(c, r.id, Op::opGet), "Mox::GenericIf::List_");
    EXPECT_EQ(fails<Mox::TypeException>(c, r.id, Op::opGet, str("x")), "Mox::GenericIf::List_");
  }
  void keyed(Row const& r) {
    G w = make_(false);
    G k = r.key(), v = r.sample();
    EXPECT_EQ(rep(op(w, r.id, Op::opContains, k)), "False");
    absentKey(w, r, k);
    // The version is taken after the reads and removals of the absent key, so the growth checked
    // below has to come from the steps after this line.
    U32Reader before(op(w, r.id, Op::opVersion));
    EXPECT_EQ(op(w, r.id, Op::opSet, k, v), nullptr);
    EXPECT_EQ(rep(op(w, r.id, Op::opGet, k)), rep(v));
    EXPECT_EQ(rep(op(w, r.id, Op::opCount)), "1");
    EXPECT_EQ(rep(op(w, r.id, Op::opContains, k)), "True");
    // The versions are compared as numbers; as text, 10 would sort before 9.
    EXPECT_GT(U32Reader(op(w, r.id, Op::opVersion)).value, before.value);
    EXPECT_TRUE(op(make_(true), r.id, Op::opCount)->isConst());
    // A removal hands back the removed value, so a caller gets it without reading it first.
    EXPECT_EQ(rep(op(w, r.id, Op::opDel, k)), rep(v));
    EXPECT_EQ(rep(op(w, r.id, Op::opCount)), "0");
    absentKey(w, r, k);
    EXPECT_EQ(fails<Mox::TypeException>(w, r.id, Op::opGet), "mox_index");
    EXPECT_EQ(fails<Mox::TypeException>(w, r.id, Op::opSet, nullptr, v), "mox_index");
    if (r.kind == Kind::map) {
      // A map of values needs a value to store. A map of references takes an empty one without
      // error but adds no entry for it, so the count stays 0.
      EXPECT_EQ(fails<Mox::TypeException>(w, r.id, Op::opSet, k), r.name);
    } else {
      EXPECT_EQ(op(w, r.id, Op::opSet, k), nullptr) << "an empty reference is no error";
      EXPECT_EQ(rep(op(w, r.id, Op::opCount)), "0");
    }
    EXPECT_EQ(fails<Mox::OpNotSupportedException>(w, r.id, Op::opEnq, nullptr, v), r.name);
    // An operation id that does not exist is refused like an unsupported one and reported with the
    // attribute's name.
    EXPECT_EQ(fails<Mox::OpNotSupportedException>(w, r.id, -1), r.name);
    EXPECT_EQ(fails<Mox::ConstException>(make_(true), r.id, Op::opDel, k), "attempting to modify a const instance");
  }
  void queued(Row const& r) {
    G w = make_(false);
    G v = r.sample();
    EXPECT_EQ(op(w, r.id, Op::opEnq, nullptr, v), nullptr);
    EXPECT_EQ(rep(op(w, r.id, Op::opCount)), "1");
    // Taking from the queue returns the value and removes it. Doing so once more on the empty
    // queue gives the row's default and no error.
    EXPECT_EQ(rep(op(w, r.id, Op::opDeq)), rep(v));
    EXPECT_EQ(rep(op(w, r.id, Op::opCount)), "0");
    EXPECT_EQ(rep(op(w, r.id, Op::opDeq)), rep(r.none())) << "an empty queue gives the default";
    // A queue can also be written at a given index, even when it is empty: the entry at 5 is then
    // found, read and removed under that index like one of a map.
    EXPECT_EQ(op(w, r.id, Op::opSet, u32(5), v), nullptr);
    EXPECT_EQ(rep(op(w, r.id, Op::opGet, u32(5))), rep(v));
    EXPECT_EQ(rep(op(w, r.id, Op::opContains, u32(5))), "True");
    EXPECT_EQ(rep(op(w, r.id, Op::opDel, u32(5))), rep(v));
    absentKey(w, r, u32(5));
    EXPECT_EQ(fails<Mox::TypeException>(w, r.id, Op::opGet), "mox_index");
    // The missing value is tried on queues of values alone, since for a queue of references an
    // empty element is not a type error to expect here.
    if (r.kind == Kind::queue) {
      EXPECT_EQ(fails<Mox::TypeException>(w, r.id, Op::opEnq, u32(1)), r.name);
    }
    EXPECT_EQ(fails<Mox::OpNotSupportedException>(w, r.id, 132), r.name);
    EXPECT_EQ(fails<Mox::ConstException>(make_(true), r.id, Op::opEnq, nullptr, v), "attempting to modify a const instance");
  }
  void childCollection(Row const& r) {
    G w = make_(false);
    // Setting a child takes no key. The argument list carries the name, and the answer is the
    // member itself, so the following checks can compare with it.
    G member = op(w, r.id, Op::opSet, nullptr, r.key());
    ASSERT_TRUE(member);
    // The name is read from the member and not from the list, which gives a key of the type that
    // the lookup expects.
    G memberName = op(member, Mox::kNameAttrId, Op::opGet);
    EXPECT_EQ(rep(op(w, r.id, Op::opContains, memberName)), "True");
    EXPECT_EQ(rep(op(w, r.id, Op::opGet, memberName)), rep(member));
    EXPECT_EQ(rep(op(w, r.id, Op::opCount)), "1");
    EXPECT_EQ(rep(op(w, r.id, Op::opSet, nullptr, r.key())), rep(member)) << "find or create finds";
    EXPECT_EQ(rep(op(w, r.id, Op::opCount)), "1");
    EXPECT_EQ(fails<Mox::TypeException>(w, r.id, Op::opGet), "name");
    // The name already stands in the list, so an extra key on a write is refused instead of being
    // compared with it.
    EXPECT_EQ(fails<Mox::BadIndexAttrException>(w, r.id, Op::opSet, str("k"), r.key()), r.name);
    EXPECT_EQ(fails<Mox::TypeException>(w, r.id, Op::opSet, nullptr, str("m")), "Mox::GenericIf::List_");
    EXPECT_EQ(fails<Mox::TypeException>(w, r.id, Op::opSet, nullptr, list({})), "name");
    // key() makes a new list at each call, so adding the surplus element here does not spoil the
    // lists of the later checks.
    G tooMany = r.key();
    // The cast is valid because the row's key for a child collection is built with list().
    static_cast<GenericIf::List_*>(tooMany.ptr())->list().genericIfEnq(str("surplus"));
    EXPECT_EQ(fails<Mox::UnknownArgException>(w, r.id, Op::opSet, nullptr, tooMany), r.name);
    if (r.param) {
      // The first list ends before the second parameter and the next one has null there. Both are
      // reported under the parameter's name, although a member of that name already exists.
      EXPECT_EQ(fails<Mox::TypeException>(w, r.id, Op::opSet, nullptr, list({memberName})), r.param);
      EXPECT_EQ(fails<Mox::TypeException>(w, r.id, Op::opSet, nullptr, list({memberName, nullptr})), r.param);
      // The collection's own refusal of another parameter under the same name passes through.
      EXPECT_EQ(fails<Mox::NameInUseException>(w, r.id, Op::opSet, nullptr, r.otherParam()).rfind("Reinstantiating the entity with name ", 0), 0u);
    }
    // One member is left after all the refused writes, so none of them created another or replaced
    // the first.
    EXPECT_EQ(rep(op(w, r.id, Op::opCount)), "1");
    // The removal answers with the member. After it the same name reads as null, and a second
    // removal gives null as well, without an error.
    EXPECT_EQ(rep(op(w, r.id, Op::opDel, memberName)), rep(member));
    EXPECT_EQ(rep(op(w, r.id, Op::opCount)), "0");
    EXPECT_EQ(op(w, r.id, Op::opGet, memberName), nullptr) << "an absent member reads as null";
    EXPECT_EQ(op(w, r.id, Op::opDel, memberName), nullptr);
    EXPECT_EQ(fails<Mox::OpNotSupportedException>(w, r.id, Op::opEnq), r.name);
    EXPECT_EQ(fails<Mox::ConstException>(make_(true), r.id, Op::opSet, nullptr, r.key()), "attempting to modify a const instance");
  }
  void referenceSet(Row const& r) {
    G w = make_(false);
    G m = r.sample();
    // A member is added by reference and without a key; the set takes the key from the member's
    // own name.
    EXPECT_EQ(op(w, r.id, Op::opSet, nullptr, m), nullptr);
    EXPECT_EQ(rep(op(w, r.id, Op::opCount)), "1");
    G memberName = op(m, Mox::kNameAttrId, Op::opGet);
    G read = op(w, r.id, Op::opGet, memberName);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isConst()) << "members are handed out read only";
    EXPECT_EQ(rep(op(w, r.id, Op::opContains, memberName)), "True");
    // Passing that name explicitly is refused, even though it is the right one for this member.
    EXPECT_EQ(fails<Mox::BadIndexAttrException>(w, r.id, Op::opSet, memberName, m), r.name);
    EXPECT_EQ(fails<Mox::TypeException>(w, r.id, Op::opGet), "name");
    // An empty reference cannot be filed, because it has no name. This is a range error here,
    // unlike a map of references, which accepts an empty value without storing it.
    EXPECT_NE(errorText<Mox::RangeException>([&] { op(w, r.id, Op::opSet); }), "no exception");
    EXPECT_EQ(rep(op(w, r.id, Op::opDel, memberName)), rep(read));
    EXPECT_EQ(rep(op(w, r.id, Op::opCount)), "0");
    EXPECT_EQ(op(w, r.id, Op::opGet, memberName), nullptr) << "an absent member reads as null";
    EXPECT_EQ(op(w, r.id, Op::opDel, memberName), nullptr);
  }
  // A read or removal of a key the collection does not hold gives the default and changes nothing.
  void absentKey(G const& w, Row const& r, G const& k) {
    // The count is compared with what it was on entry, so the check also serves collections that
    // already hold something.
    std::string const count = rep(op(w, r.id, Op::opCount));
    EXPECT_EQ(rep(op(w, r.id, Op::opGet, k)), rep(r.none())) << "read of an absent key";
    EXPECT_EQ(rep(op(w, r.id, Op::opDel, k)), rep(r.none())) << "removal of an absent key";
    EXPECT_EQ(rep(op(w, r.id, Op::opCount)), count);
  }
  void enumeration(Row const&) {
    // The wrapper is const on purpose: setting an enumeration's value does not touch the wrapper
    // but hands back a writable copy, so no const error is due.
    G w = make_(true);
    G copy = op(w, 1, Op::opSet, nullptr, str("x"));
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->isConst());
    // The argument "x" has no effect: the copy still represents the same enumerator as the
    // original.
    EXPECT_EQ(rep(copy), rep(w));
    // An enumeration answers the single id 1, and the next id is already unknown. The error names
    // the type.
    EXPECT_EQ(errorText<Mox::UnknownAttrException>([&] { op(w, 2, Op::opGet); }), w->type()->name().c_str());
    EXPECT_EQ(w->attributeId("value"), 1u);
  }

  // Copies the number out at once, so the temporary wrapper that an operation returns may go away
  // before the comparison.
  struct U32Reader {
    explicit U32Reader(G const& g) : value(*g->voidPtrAs<Mox::U32>(Mox::Builtin<Mox::U32>::_fwkType())) {}
    Mox::U32 value;
  };

  std::string type_;
  std::function<G(bool)> make_;
};

// make is called again for each sequence of operations. It gives a new instance, except for the
// worker threads and their handlers, where it wraps the shared objects of Workers.
struct Table {
  std::function<G(bool)> make;
  std::vector<Row> rows;
};

// The statuses, the configuration and the inventory are made anew with each state machine, so what
// one sequence writes cannot reach the next.
Ptr<Ombrix::OmbrixSm> ombrixSm() {
  return Ombrix::ombrixSmFactory(Ombrix::soapStatusFactory("soap"), Ombrix::sessionStatusFactory("session"), "generic",
                                 Ombrix::viConfigFactory("vc"), Ombrix::vIFactory("vi"), false);
}
Ptr<Ombrix::DraskelSm> draskelSm() {
  return Ombrix::draskelSmFactory(Ombrix::restStatusFactory("rest"), Ombrix::sessionStatusFactory("session"),
                                  Ombrix::vsConfigFactory("vs"), Ombrix::vSFactory("vs"), false);
}

// Worker threads and the state machines they serve, made once and stopped at the end.
struct Workers {
  // The handlers are declared before the threads because members are initialized in declaration
  // order and the threads are given the handlers.
  Ptr<Ombrix::OmbrixSm> soapHandler = ombrixSm();
  Ptr<Ombrix::DraskelSm> restHandler = draskelSm();
  Ptr<Ombrix::SoapThread> soap = Ombrix::soapThreadFactory(soapHandler);
  Ptr<Ombrix::RestThread> rest = Ombrix::restThreadFactory(restHandler);
  ~Workers() {
    // Both workers are stopped under one anchor. It is a local, so it ends before the members are
    // released, and the threads and handlers go away after their workers were told to stop.
    Mox::ActivityLockAnchor section;
    soap->destroy();
    rest->destroy();
  }
};

// The pointer returned by make is a temporary, so once the wrapper is returned the new instance
// lives on through that wrapper.
template <class T>
std::function<G(bool)> entity(std::function<Ptr<T>()> make) {
  return [make](bool isConst) { return Mox::MoxType::genericIf(make().ptr(), isConst); };
}
// A wrapper at the level of type, over an instance of a derived class.
std::function<G(bool)> as(Mox::MoxType* type, std::function<Ptr<Mox::PtrInterface>()> make) {
  // The level comes from type and not from the object's own class, which is how the rows of a base
  // class can be run on an instance of a derived one.
  return [type, make](bool isConst) { return type->genericIf_(make().ptr(), isConst); };
}
// v is captured by copy, so a write through one wrapper does not change the value that the next
// one starts from.
template <class V>
std::function<G(bool)> value(Mox::MoxType* type, V v) {
  return [type, v](bool isConst) { return valueOf(type, v, isConst); };
}

// The ids are written as plain numbers and are compared with the type descriptors by the
// completeness test, so an attribute that is renumbered, added or dropped fails there until its
// row here follows.
std::map<std::string, Table> tables(Workers& w) {
  using namespace Ombrix;
  auto leafVm = [] { return obj(vmFactory("vm1").ptr()); };
  auto response = [] { return obj(restResponseFactory("r1").ptr()); };
  std::map<std::string, Table> t;

  // ---- Inventory
  t["Ombrix::BoundedString255"] = {value(BoundedString255::_fwkType(), BoundedString255("abc")),
                                   {rw(Mox::kStringValueAttrId, "value", [] { return str("xyz"); })}};
  // An enumeration has the same single row whatever its enumerators are; the value given just has
  // to be a valid one of its type.
  t["Ombrix::PeerType"] = {value(_fwkType_PeerType(), vmKernelNic), {enumValue()}};
  t["Ombrix::FTStatus"] = {value(_fwkType_FTStatus(), ftActive), {enumValue()}};
  t["Ombrix::Vnic"] = {entity<Vnic>([] { return vnicFactory("n"); }),
                       {rw(258, "macAddress", [] { return str("00:11"); }), rw(259, "ipAddrWithMask", ipMask),
                        rw(260, "portKey", [] { return str("p"); }), rw(261, "dvsName", [] { return str("d"); }),
                        rw(262, "switchId", [] { return str("s"); }), rw(263, "label", [] { return str("l"); }),
                        rw(264, "portGroup", [] { return str("g"); }), rw(265, "vmotionPg", [] { return str("v"); }),
                        rw(266, "active", [] { return flag(true); }), rw(267, "configId", [] { return u32(3); }),
                        rw(268, "stats", stats), rw(269, "counterRefreshTime", [] { return dbl(2.5); }),
                        rw(270, "operStatus", [] { return valueOf(Interface::_fwkType_IntfOperStatus(), Interface::intfOperDown); }),
                        rw(271, "linkStatus", [] { return valueOf(Interface::_fwkType_LinkStatus(), Interface::linkUp); }),
                        rw(272, "mtu", [] { return u32(1500); }),
                        rw(273, "vnicType", [] { return valueOf(_fwkType_PeerType(), vmKernelNic); })}};
  t["Ombrix::Vm"] = {entity<Vm>([] { return vmFactory("vm"); }),
                     {rw(258, "vmName", [] { return str("a"); }), rw(259, "hostRef", [] { return str("h"); }),
                      rw(260, "hostName", [] { return str("n"); }),
                      rw(261, "ftStatus", [] { return valueOf(_fwkType_FTStatus(), ftStandby); }),
                      rw(262, "vmotionDst", [] { return str("d"); }), rw(263, "inVmotion", [] { return flag(true); }),
                      rw(264, "vmotionFailed", [] { return flag(true); }), rw(265, "powerState", [] { return flag(true); }),
                      children(266, "vnic", [] { return list({name("n1")}); })}};
  // pnicId has no setter: it is fixed by the second argument of the factory, which is why its row
  // is read-only while the others are writable.
  auto pnicRows = std::vector<Row>{
      ro(258, "pnicId"), rw(259, "macAddress", [] { return str("m"); }), rw(260, "uplinkPortKey", [] { return str("u"); }),
      rw(261, "switchId", [] { return str("s"); }), rw(262, "dvsName", [] { return str("d"); }),
      rw(263, "label", [] { return str("l"); }), rw(264, "uplinkName", [] { return str("u"); }),
      rw(265, "deviceName", [] { return str("v"); }),
      rw(266, "duplex", [] { return valueOf(Interface::_fwkType_EthDuplex(), Interface::duplexFull); }),
      rw(267, "speed", [] { return valueOf(Interface::_fwkType_EthSpeed(), Interface::speed10Gbps); }),
      rw(268, "mtu", [] { return u32(9000); }), rw(269, "peerIntf", [] { return str("e1"); }),
      rw(270, "peerDevId", [] { return str("sw"); }), rw(271, "peerMgmtAddr", [] { return str("10.0.0.1"); }),
      rw(272, "peerSysName", [] { return str("sys"); }), rw(273, "vendor", [] { return str("v"); }),
      rw(274, "model", [] { return str("m"); }), rw(275, "active", [] { return flag(true); }),
      rw(276, "configId", [] { return u32(4); }), rw(277, "stats", stats), rw(278, "counterRefreshTime", [] { return dbl(1.5); }),
      rw(279, "operStatus", [] { return valueOf(Interface::_fwkType_IntfOperStatus(), Interface::intfOperDormant); }),
      rw(280, "linkStatus", [] { return valueOf(Interface::_fwkType_LinkStatus(), Interface::linkDown); })};
  t["Ombrix::Pnic"] = {entity<Pnic>([] { return pnicFactory("p", 7); }), pnicRows};
  t["Ombrix::PortGroup"] = {entity<PortGroup>([] { return portGroupFactory("pg"); }),
                            {rw(258, "pgName", [] { return str("a"); }), rw(259, "vlanId", [] { return u32(10); }),
                             rw(260, "accessVlanId", [] { return str("10"); }), rw(261, "switchRef", [] { return str("s"); }),
                             rw(262, "trunk", [] { return flag(true); }), rw(263, "trunkAllowedVlans", [] { return str("1-9"); }),
                             rw(264, "sVlanId", [] { return u32(1); }), rw(265, "eVlanId", [] { return u32(9); }),
                             rw(266, "active", [] { return flag(true); })}};
  // Of the three child collections only pnic takes a second parameter. Its row offers vmnic0 with
  // id 1 and then with id 2, and the second must be refused because the name is in use.
  t["Ombrix::EsxHost"] = {entity<EsxHost>([] { return esxHostFactory("h", 3); }),
                          {ro(258, "hostId"), rw(259, "hostName", [] { return str("n"); }),
                           rw(260, "networkId", [] { return str("i"); }), rw(261, "dcRef", [] { return str("d"); }),
                           rw(262, "parentRef", [] { return str("p"); }), rw(263, "cpuDescription", [] { return str("c"); }),
                           rw(264, "numCpus", [] { return u32(2); }), rw(265, "numCores", [] { return u32(8); }),
                           rw(266, "vendor", [] { return str("v"); }), rw(267, "model", [] { return str("m"); }),
                           rw(268, "serviceTag", [] { return str("t"); }),
                           children(269, "pnic", [] { return list({name("vmnic0"), u8(1)}); }, "pnicId",
                                    [] { return list({name("vmnic0"), u8(2)}); }),
                           children(270, "portGroup", [] { return list({name("g")}); }),
                           children(271, "vnic", [] { return list({name("vmk0")}); }),
                           map(272, "vswitch", [] { return str("vSwitch0"); }, [] { return str("vmnic0"); }),
                           ref(273, "vm", leafVm), rw(274, "pnicId", [] { return u32(9); })}};
  t["Ombrix::IntfToEsxMap"] = {entity<IntfToEsxMap>([] { return intfToEsxMapFactory("e1"); }),
                               {rw(258, "lagName", [] { return str("po1"); }),
                                rw(259, "cleanupIntfStatus", [] { return flag(true); }),
                                rw(260, "cleanupAfter", [] { return u8(3); }), rw(261, "hostRef", [] { return str("h"); }),
                                rw(262, "vmnicKey", [] { return str("k"); }), rw(263, "linkUp", [] { return flag(true); }),
                                rw(264, "nwInfoRspCnt", [] { return u16(2); }), rw(265, "nwInfoReqCnt", [] { return u16(3); })}};
  t["Ombrix::DVS"] = {entity<DVS>([] { return dVSFactory("d"); }),
                      {rw(258, "uuId", [] { return str("u"); }), rw(259, "dvsName", [] { return str("n"); })}};
  // Turns a literal into a sample function. The lambda keeps the bare pointer, so k must outlive
  // the table, as a string literal does.
  auto text = [](char const* k) { return [k] { return str(k); }; };
  // esxHost is the child collection here with a second parameter: host h is created with id 4, and
  // asking for it with id 5 must fail. The maps from text to text all use the empty text as their
  // default.
  t["Ombrix::VI"] = {entity<VI>([] { return vIFactory("vi"); }),
                     {rw(258, "connected", [] { return flag(true); }), rw(259, "switchId", text("s")),
                      rw(260, "dvsName", text("d")), children(261, "portGroup", [] { return list({name("g")}); }),
                      children(262, "dvs", [] { return list({name("d")}); }), map(263, "dcRefTodcName", text("k"), text("v")),
                      map(264, "hostFolderTodcRef", text("k"), text("v")), map(265, "compResToHostFolder", text("k"), text("v")),
                      children(266, "vm", [] { return list({name("v")}); }),
                      children(267, "esxHost", [] { return list({name("h"), u32(4)}); }, "hostId",
                               [] { return list({name("h"), u32(5)}); }),
                      map(268, "modifiedVms", text("k"), text("v")), map(269, "modifiedHosts", text("k"), text("v")),
                      map(270, "newPort", text("k"), text("v")), map(271, "shutDownPorts", text("k"), text("v")),
                      children(272, "intfToEsxMap", [] { return list({name("e")}); }), rw(273, "portKey", text("p")),
                      rw(274, "linkUpEvent", [] { return u32(1); }), rw(275, "linkDownEvent", [] { return u32(2); }),
                      rw(276, "initialWaitForUpdate", [] { return flag(true); }),
                      rw(277, "initialSync", [] { return flag(true); }),
                      refMap(278, "responsesWithCallback", [] { return u32(9); }, response)}};

  // ---- WebServiceTypes
  std::vector<Row> requestRows{rw(258, "socket", [] { return u32(5); }), rw(259, "targetCallback", text("cb"))};
  // The base class is built directly and handed to adopt, which takes the pointer over from new.
  t["Ombrix::WebServiceRequest"] = {entity<WebServiceRequest>([] { return Ptr<WebServiceRequest>::adopt(new WebServiceRequest("w")); }), requestRows};
  t["Ombrix::RestRequestType"] = {value(_fwkType_RestRequestType(), httpDELETE), {enumValue()}};
  // A table lists the attributes of its own level alone. Along this chain the ids rise by 128 per
  // level: 258 for the base request, 386 here and 514 for the batch.
  t["Ombrix::RestRequest"] = {entity<RestRequest>([] { return restRequestFactory("r", vsCluster, httpGET); }),
                              {ro(386, "vsDataType"), ro(387, "requestType"), rw(388, "endPoint", text("/api")),
                               map(389, "arg", text("k"), text("v")), map(390, "optionalArg", text("k"), text("v")),
                               call(391, "toEndPoint", emptyText)}};
  t["Ombrix::BatchedRestRequest"] = {entity<BatchedRestRequest>([] { return batchedRestRequestFactory("b", vsBatchedRequest, httpGET); }),
                                     {refSet(514, "restRequest", [] { return obj(restRequestFactory("m", vsCluster, httpGET).ptr()); })}};
  t["Ombrix::SoapRequestType"] = {value(_fwkType_SoapRequestType(), connectRequestType), {enumValue()}};
  t["Ombrix::SoapRequest"] = {entity<SoapRequest>([] { return Ptr<SoapRequest>::adopt(new SoapRequest("s")); }),
                              {rw(386, "requestType", [] { return valueOf(_fwkType_SoapRequestType(), logMsgRequestType); })}};
  // handleInitialized is really called by the runner, on a new request through a const wrapper,
  // and has to answer null.
  t["Ombrix::CounterUpdateRequest"] = {entity<CounterUpdateRequest>([] { return counterUpdateRequestFactory("c"); }),
                                       {rw(514, "port", [] { return u32(7); }), rw(515, "intfName", text("e1")),
                                        rw(516, "initialized", [] { return flag(false); }), call(517, "handleInitialized", nothing)}};
  t["Ombrix::ConnectRequest"] = {entity<ConnectRequest>([] { return connectRequestFactory("c"); }),
                                 {rw(514, "reconnect", [] { return flag(true); }), rw(515, "initialized", [] { return flag(false); }),
                                  call(516, "handleInitialized", nothing)}};
  t["Ombrix::BlockPortRequest"] = {entity<BlockPortRequest>([] { return blockPortRequestFactory("b"); }),
                                   {rw(514, "port", [] { return u32(7); }), rw(515, "block", [] { return flag(true); }),
                                    rw(516, "initialized", [] { return flag(false); }), call(517, "handleInitialized", nothing)}};
  t["Ombrix::CheckForUpdatesRequest"] = {entity<CheckForUpdatesRequest>([] { return checkForUpdatesRequestFactory("c"); }),
                                         {rw(514, "block", [] { return flag(true); }),
                                          rw(515, "initialized", [] { return flag(false); }), call(516, "handleInitialized", nothing)}};
  t["Ombrix::UpdateHostNwInfoRequest"] = {entity<UpdateHostNwInfoRequest>([] { return updateHostNwInfoRequestFactory("u"); }),
                                          {rw(514, "bridgeMacAddr", text("00:01")), rw(515, "queryAllHosts", [] { return flag(true); }),
                                           rw(516, "initialized", [] { return flag(false); }), call(517, "handleInitialized", nothing)}};
  // Both port requests share these rows. Id 517 has no row between dvsMoId and dvPort, as it is
  // the queue's metadata, which the wrapper does not answer.
  std::vector<Row> portRows{rw(514, "intf", text("e1")), rw(515, "vm", text("vm")), rw(516, "dvsMoId", text("dvs")),
                            queue(518, "dvPort", [] { return u32(42); }, [] { return u32(0); }), rw(519, "initialized", [] { return flag(false); }),
                            call(520, "handleInitialized", nothing)};
  t["Ombrix::FetchDvPortRequest"] = {entity<FetchDvPortRequest>([] { return fetchDvPortRequestFactory("f"); }), portRows};
  t["Ombrix::RefreshDvPortRequest"] = {entity<RefreshDvPortRequest>([] { return refreshDvPortRequestFactory("r"); }), portRows};
  t["Ombrix::ConnectionStatusRequest"] = {entity<ConnectionStatusRequest>([] { return connectionStatusRequestFactory("c"); }),
                                          {rw(514, "initialized", [] { return flag(false); }), call(515, "handleInitialized", nothing)}};
  // The fields of a message are fixed when it is built, so all three are read-only; a different
  // message is made by constructing another value.
  t["Ombrix::LogMsg"] = {value(LogMsg::_fwkType(), LogMsg("vm-1", "text", true)),
                         {ro(2, "entityRef"), ro(3, "msg"), ro(4, "alarm")}};
  // The queue holds messages by value, so taking from it when empty gives a default-built message
  // and not null.
  t["Ombrix::LogMsgRequest"] = {entity<LogMsgRequest>([] { return logMsgRequestFactory("l"); }),
                                {queue(515, "logMsg", [] { return value(LogMsg::_fwkType(), LogMsg("e", "m", true))(false); },
                                       [] { return value(LogMsg::_fwkType(), LogMsg())(false); }),
                                 rw(516, "initialized", [] { return flag(false); }), call(517, "handleInitialized", nothing)}};
  t["Ombrix::WebServiceResponse"] = {entity<WebServiceResponse>([] { return Ptr<WebServiceResponse>::adopt(new WebServiceResponse("w")); }), requestRows};
  // An empty set of rows is a statement too: the completeness test then expects that this level
  // answers no attribute of its own.
  t["Ombrix::RestResponse"] = {entity<RestResponse>([] { return restResponseFactory("r"); }), {}};
  t["Ombrix::SoapResponseType"] = {value(_fwkType_SoapResponseType(), fetchDvPortResponseType), {enumValue()}};
  t["Ombrix::SoapResponse"] = {entity<SoapResponse>([] { return Ptr<SoapResponse>::adopt(new SoapResponse("s")); }),
                               {rw(386, "responseType", [] { return valueOf(_fwkType_SoapResponseType(), fetchDvPortResponseType); })}};
  // The statistics are stored by value, so an absent port reads as counters at zero instead of the
  // empty text that other maps give.
  t["Ombrix::FetchDvPortResponse"] = {entity<FetchDvPortResponse>([] { return fetchDvPortResponseFactory("f"); }),
                                      {rw(514, "intf", text("e1")), rw(515, "vm", text("vm")), rw(516, "dvsMoId", text("dvs")),
                                       map(517, "dvPortStat", text("k"), stats, zeroStats), rw(518, "initialized", [] { return flag(false); }),
                                       call(519, "handleInitialized", nothing)}};

  // ---- WebServiceThread
  auto soapThread = [&w] { return Ptr<Mox::PtrInterface>(w.soap.ptr()); };
  auto restThread = [&w] { return Ptr<Mox::PtrInterface>(w.rest.ptr()); };
  // These rows run on one live worker and not on a new instance, so what a row writes, such as
  // lastWakeUpTime at 12.5, is still there for the next. The functions are listed with fn and so
  // are not called, which keeps destroy and doShutdown from ending the worker early.
  std::vector<Row> workerRows{rw(133, "lastWakeUpTime", [] { return dbl(12.5); }),
                              refQueue(134, "request", [] { return obj(connectRequestFactory("q").ptr()); }),
                              fn(135, "addWebServiceRequest"), fn(136, "clearWebServiceRequests"),
                              fn(137, "processWebServiceRequest"), fn(138, "doShutdown"), fn(139, "doSemPost"),
                              fn(140, "doSemWait"), rw(141, "initialized", [] { return flag(true); }),
                              fn(142, "handleInitialized"), fn(143, "destroy")};
  // The base level is tested on the SOAP worker; its rows would be refused on an object that is
  // not of this class.
  t["Ombrix::WebServiceThread"] = {as(WebServiceThread::_fwkType(), soapThread), workerRows};
  t["Ombrix::SoapRequestHandler"] = {as(SoapRequestHandler::_fwkType(), [&w] { return Ptr<Mox::PtrInterface>(w.soapHandler.ptr()); }),
                                     {ro(130, "soapStatus"), ro(131, "sessionStatus"), fn(132, "processSoapRequest")}};
  t["Ombrix::RestRequestHandler"] = {as(RestRequestHandler::_fwkType(), [&w] { return Ptr<Mox::PtrInterface>(w.restHandler.ptr()); }),
                                     {ro(130, "restStatus"), ro(131, "sessionStatus"), fn(132, "processRestRequest")}};
  // Just the handler is listed, because the attributes shared by both workers are covered by the
  // table of their base.
  t["Ombrix::SoapThread"] = {as(SoapThread::_fwkType(), soapThread), {ro(258, "soapRequestHandler")}};
  t["Ombrix::RestThread"] = {as(RestThread::_fwkType(), restThread), {ro(258, "restRequestHandler")}};
  // An exception is a value with fixed fields: id and text can be read through the wrapper but not
  // changed.
  t["Ombrix::SoapException"] = {value(SoapException::_fwkType(), SoapException(SoapException::viException, "boom")),
                                {ro(2, "id"), ro(3, "what")}};
  t["Ombrix::SoapException::Id"] = {value(SoapException::_fwkType_Id(), SoapException::fatalRpcException), {enumValue()}};
  t["Ombrix::RestException"] = {value(RestException::_fwkType(), RestException(RestException::httpGetException, "boom")),
                                {ro(2, "id"), ro(3, "what")}};
  t["Ombrix::RestException::Id"] = {value(RestException::_fwkType_Id(), RestException::httpPutException), {enumValue()}};

  // ---- the state machines
  std::vector<Row> handlers;
  // Makes eleven rows without a name. The names have to be filled in below before the rows are
  // run, because the runner builds its trace text from them.
  for (Mox::AttributeId id = 262; id <= 272; ++id) handlers.push_back(fn(id, nullptr));
  std::vector<Row> sm{ro(258, "instance"), ro(259, "viConfig"), ro(260, "vi"), ro(261, "exitOnConnectionError"),
                      rw(273, "version", text("v9")), rw(275, "initialized", [] { return flag(false); }),
                      fn(276, "handleInitialized")};
  // The position in this array decides the id: entry i belongs to 262 + i, so handleLogMsgRequest
  // at position 8 is 270. The array needs as many entries as the loop above makes rows.
  char const* const handlerNames[] = {"handleCounterUpdateRequest", "handleConnectRequest", "handleBlockPortRequest",
                                      "handleCheckForUpdatesRequest", "handleUpdateHostNwInfoRequest",
                                      "handleFetchDvPortRequest", "handleRefreshDvPortRequest",
                                      "handleConnectionStatusRequest", "handleLogMsgRequest",
                                      "handleFetchDvPortRequestWithCallback", "handleRefreshDvPortRequestWithCallback"};
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    handlers[i].name = handlerNames[i];
    sm.push_back(handlers[i]);
  }
  // The maker is the plain function above, called anew for each sequence, so a write to version or
  // initialized does not outlast it.
  t["Ombrix::OmbrixSm"] = {entity<OmbrixSm>(ombrixSm), sm};
  t["Ombrix::DraskelSm"] = {entity<DraskelSm>(draskelSm),
                            {ro(258, "vsConfig"), ro(259, "vs"), ro(260, "exitOnConnectionError"),
                             rw(267, "initialized", [] { return flag(false); }), fn(268, "handleInitialized")}};

  // ---- the state-database types and the interface enumerations
  t["Ombrix::SessionState"] = {value(_fwkType_SessionState(), sessionConnected), {enumValue()}};
  t["Ombrix::SoapMsgType"] = {value(_fwkType_SoapMsgType(), loginMsg), {enumValue()}};
  t["Ombrix::SoapResult"] = {value(_fwkType_SoapResult(), soapFailure), {enumValue()}};
  t["Ombrix::VsDataType"] = {value(_fwkType_VsDataType(), vsVniRange), {enumValue()}};
  // Both configurations have the same five attributes. The password is the one that can be written
  // but reads back masked.
  std::vector<Row> config{rw(258, "url", text("https://vc")), rw(259, "username", text("admin")), secret(260, "password"),
                          rw(261, "caFile", text("/ca.pem")), rw(262, "insecureSkipVerify", [] { return flag(true); })};
  t["Ombrix::ViConfig"] = {entity<ViConfig>([] { return viConfigFactory("vc"); }), config};
  t["Ombrix::VsConfig"] = {entity<VsConfig>([] { return vsConfigFactory("vs"); }), config};
  auto time = [] { return dbl(3.25); };
  auto count = [] { return u32(6); };
  // The SOAP and the REST status share many names but not their ids: lastMsgSent is 259 here and
  // 258 in the next table, so the rows cannot be shared.
  t["Ombrix::SoapStatus"] = {entity<SoapStatus>([] { return soapStatusFactory("s"); }),
                             {rw(258, "lastResultTime", time), rw(259, "lastMsgSent", text("m")), rw(260, "lastMsgSentTime", time),
                              rw(261, "responseTime", time), rw(262, "lastSuccessMsg", text("m")), rw(263, "successCount", count),
                              rw(264, "lastErrorMsg", text("m")), rw(265, "errorCount", count), rw(266, "lastSuccessTime", time),
                              rw(267, "lastErrorTime", time), rw(268, "lastErrorText", text("t"))}};
  t["Ombrix::RestStatus"] = {entity<RestStatus>([] { return restStatusFactory("r"); }),
                             {rw(258, "lastMsgSent", text("m")), rw(259, "lastMsgSentTime", time), rw(260, "responseTime", time),
                              rw(261, "lastSuccessMsg", text("m")), rw(262, "successCount", count), rw(263, "lastErrorMsg", text("m")),
                              rw(264, "errorCount", count), rw(265, "lastSuccessTime", time), rw(266, "lastErrorTime", time),
                              rw(267, "lastErrorText", text("t")), rw(268, "lastErrorCause", text("c"))}};
  t["Ombrix::SessionStatus"] = {entity<SessionStatus>([] { return sessionStatusFactory("s"); }),
                                {rw(258, "sessionState", [] { return valueOf(_fwkType_SessionState(), sessionConnected); })}};
  // The rows of the common base, run on a cluster wrapped at the base's level. The tables of the
  // five model classes therefore start at 386 and leave these out.
  std::vector<Row> model{ro(258, "vsDataType"), rw(259, "displayName", text("n")), rw(260, "description", text("d")),
                         rw(261, "revision", count)};
  t["Ombrix::VsDataModel"] = {as(VsDataModel::_fwkType(), [] { return Ptr<Mox::PtrInterface>(clusterFactory("c", vsCluster).ptr()); }), model};
  // The map holds flags, so its default for an absent key has to be given as false. isOlderThan is
  // not called here; just its refusals are checked.
  t["Ombrix::VxlanSegment"] = {entity<VxlanSegment>([] { return vxlanSegmentFactory("x", vsVxlanSegment); }),
                               {rw(386, "vni", count), rw(387, "multicastIpAddr", ipAddr), rw(388, "networkScope", text("s")),
                                map(389, "dvsPortGroup", text("pg"), [] { return flag(true); }, [] { return flag(false); }), fn(390, "isOlderThan")}};
  t["Ombrix::NetworkScope"] = {entity<NetworkScope>([] { return networkScopeFactory("n", vsNetworkScope); }),
                               {map(386, "cluster", text("c"), [] { return flag(true); }, [] { return flag(false); }), fn(387, "isOlderThan")}};
  t["Ombrix::VniRange"] = {entity<VniRange>([] { return vniRangeFactory("v", vsVniRange); }),
                           {rw(386, "begin", count), rw(387, "end", count), fn(388, "isOlderThan")}};
  t["Ombrix::MulticastAddrRange"] = {entity<MulticastAddrRange>([] { return multicastAddrRangeFactory("m", vsMulticastAddrRange); }),
                                     {rw(386, "begin", ipAddr), rw(387, "end", ipAddr), fn(388, "isOlderThan")}};
  t["Ombrix::Cluster"] = {entity<Cluster>([] { return clusterFactory("c", vsCluster); }),
                          {rw(386, "datacenter", text("dc")), rw(387, "dvs", text("d")), fn(388, "isOlderThan")}};
  // Builds the two-part list of name and data kind that these children need. The rows name no
  // second parameter, so the runner's checks for a missing or a changed one do not apply to them.
  auto member = [](char const* n, VsDataType k) {
    return [n, k] { return list({name(n), valueOf(_fwkType_VsDataType(), k)}); };
  };
  t["Ombrix::VS"] = {entity<VS>([] { return vSFactory("vs"); }),
                     {children(258, "vxlanSegment", member("x", vsVxlanSegment)),
                      children(259, "networkScope", member("n", vsNetworkScope)),
                      children(260, "vniRange", member("v", vsVniRange)),
                      children(261, "multicastAddrRange", member("m", vsMulticastAddrRange)),
                      children(262, "cluster", member("c", vsCluster))}};
  t["Interface::LinkStatus"] = {value(Interface::_fwkType_LinkStatus(), Interface::linkUp), {enumValue()}};
  t["Interface::IntfOperStatus"] = {value(Interface::_fwkType_IntfOperStatus(), Interface::intfOperTesting), {enumValue()}};
  t["Interface::EthDuplex"] = {value(Interface::_fwkType_EthDuplex(), Interface::duplexHalf), {enumValue()}};
  t["Interface::EthSpeed"] = {value(Interface::_fwkType_EthSpeed(), Interface::speed1Gbps), {enumValue()}};
  return t;
}

// The attribute ids a type's own wrapper level answers, from its descriptor.
std::set<Mox::AttributeId> answered(Mox::TypeInfo const& info) {
  std::set<Mox::AttributeId> ids;
  // An enumeration's wrapper answers the one id 1, whatever attributes its descriptor lists.
  if (info.kind == Mox::TypeKind::enumeration) return {1};
  for (Mox::U32 i = 0; i < info.attrCount; ++i) {
    Mox::AttrInfo const& a = info.attrs[i];
    // Unregistered attributes, those without an id and overrides are not answered at this level,
    // so a row for one of them would fail the comparison.
    if (!(a.flags & Mox::kAttrRegistered) || a.id == 0 || (a.flags & Mox::kAttrOverride)) continue;
    // Framework attributes and the bookkeeping of queues are dropped as well, which is why the
    // port requests have no row for 517.
    if (a.kind == Mox::AttrKind::framework || a.kind == Mox::AttrKind::queueMetadata) continue;
    // A value over one builtin answers the builtin's "value".
    ids.insert(std::string_view(info.baseName) == "Mox::String" ? Mox::kStringValueAttrId : a.id);
  }
  return ids;
}

// The interface enumerations are checked here along with the six units of the application types.
// The hand-written address and statistics types appear in the tables as samples and have no table
// of their own.
std::vector<Mox::UnitInfo const*> units() {
  return {&Ombrix::moxUnit_Inventory(), &Ombrix::moxUnit_WebServiceTypes(), &Ombrix::moxUnit_WebServiceThread(),
          &Ombrix::moxUnit_OmbrixSm(), &Ombrix::moxUnit_DraskelSm(), &Ombrix::moxUnit_StateDb(),
          &Interface::moxUnit_InterfaceEnums()};
}

class OperationTable : public ::testing::Test {
 protected:
  // Must stay ahead of all: the tables keep a reference to workers, and members are built in this
  // order and destroyed in reverse.
  Workers workers;
  std::map<std::string, Table> all = tables(workers);
};

TEST_F(OperationTable, EveryTypeAndEveryAnsweredAttributeHasRows) {
  std::size_t types = 0;
  for (Mox::UnitInfo const* u : units()) {
    for (Mox::U32 i = 0; i < u->typeCount; ++i) {
      Mox::TypeInfo const& info = u->types[i]()->descriptor()->info();
      ++types;
      auto found = all.find(info.name);
      if (found == all.end()) {
        // Reported without ending the test, so a single run lists all the types that still need a
        // table.
        ADD_FAILURE() << info.name << " has no table";
        continue;
      }
      std::set<Mox::AttributeId> rows;
      for (Row const& r : found->second.rows) rows.insert(r.id);
      // Comparing the sets finds a difference in both directions: an attribute without a row as
      // well as a row for an id that the level does not answer.
      EXPECT_EQ(rows, answered(info)) << info.name;
    }
  }
  // A type without a table was reported above, so if that did not happen, a different count can
  // only come from a table whose name no unit declares.
  EXPECT_EQ(types, all.size()) << "a table of a type no unit declares";
}

TEST_F(OperationTable, EveryRowBehavesAsItsKind) {
  for (auto const& [type, table] : all) {
    Runner runner(type, table.make);
    for (Row const& r : table.rows) {
      // An exception that a row does not expect would end the whole test. Caught here, it is
      // reported with type and attribute, and the remaining rows still run.
      try {
        runner.run(r);
      } catch (std::exception const& e) {
        ADD_FAILURE() << type << "." << r.name << ": " << e.what();
      }
    }
  }
}

// A wrapper made on nothing, or on an object of another class, presents no instance: every
// operation of every answered attribute is the type error (a changing one on a const wrapper the
// const error first, a call of a function with another operation than 0 the not-supported error
// first), and nothing reads through a null or mistyped instance.
TEST_F(OperationTable, AWrapperOfNothingOrOfAnotherClassRaisesTheTypeError) {
  // A Vnic serves as the object of the wrong class, so Vnic itself is left out below: for that
  // type the wrapper would have a proper instance.
  auto stranger = Ombrix::vnicFactory("stranger");
  for (Mox::UnitInfo const* u : units()) {
    for (Mox::U32 i = 0; i < u->typeCount; ++i) {
      Mox::MoxType const* type = u->types[i]();
      Mox::TypeInfo const& info = type->descriptor()->info();
      // Values and enumerations are not wrapped around an object pointer, so the question does not
      // arise for them.
      if (info.kind != Mox::TypeKind::entity && info.kind != Mox::TypeKind::object) continue;
      if (type == Ombrix::Vnic::_fwkType()) continue;
      for (Mox::PtrInterface* object : {static_cast<Mox::PtrInterface*>(nullptr), static_cast<Mox::PtrInterface*>(stranger.ptr())}) {
        // Making the wrapper does not fail on a null or foreign object; the mismatch comes out at
        // the first use.
        G w = type->genericIf_(object, false);
        G c = type->genericIf_(object, true);
        SCOPED_TRACE(std::string(info.name) + (object ? " over a Vnic" : " over nothing"));
        ASSERT_TRUE(w);
        for (Row const& r : all.at(info.name).rows) {
          // A key and a value are passed with all the operations, although some take neither, and
          // the type error must still come first.
          for (Op::OpId o : {Op::opGet, Op::opCount, Op::opSet, Op::opDel, Op::opEnq, Op::opDeq, Op::opEq}) {
            // A call checks its operation id before anything else, the instance included.
            if (r.kind == Kind::function && o != Op::opGet) {
              EXPECT_EQ(errorText<Mox::OpNotSupportedException>([&] { w->attributeOp(Op(r.id, o), str("k"), str("v")); }), r.name)
                  << r.name << " " << o;
              continue;
            }
            EXPECT_EQ(errorText<Mox::TypeException>([&] { w->attributeOp(Op(r.id, o), str("k"), str("v")); }), info.shortName)
                << r.name << " " << o;
          }
          // On a const wrapper the const error wins even though there is no proper instance, and
          // this holds for the function rows as well.
          EXPECT_EQ(errorText<Mox::ConstException>([&] { c->attributeOp(Op(r.id, Op::opSet), nullptr, str("v")); }),
                    "attempting to modify a const instance");
        }
        // Asking for the raw pointer and reading a framework attribute go through the same check,
        // so the type error does not depend on the attribute being one of the type's own.
        EXPECT_EQ(errorText<Mox::TypeException>([&] { w->voidPtrIs(Ptr<Mox::MoxType const>(type)); }), info.shortName);
        EXPECT_EQ(errorText<Mox::TypeException>([&] { w->attributeOp(Op(Mox::kIsNondestructingAttrId, Op::opGet), nullptr, nullptr); }),
                  info.shortName);
        // Cloning and printing are the exceptions: they raise nothing, and the wrapper prints as
        // None even when it was made over a real object of another class.
        EXPECT_EQ(rep(w->clone()), rep(w));
        EXPECT_EQ(w->strRep(), "None");
      }
    }
  }
}

// What no level answers goes to the framework: the unregistered queue metadata and ids past the
// last, unchanged.
TEST_F(OperationTable, IdsNoLevelAnswersReachTheFramework) {
  auto fetch = Ombrix::fetchDvPortRequestFactory("f");
  G w = obj(fetch.ptr());
  // 517 is the metadata of the dvPort queue, 521 is one past the last attribute of this request,
  // and 5 belongs to no level here.
  for (Mox::AttributeId id : {517u, 521u, 5u}) {
    EXPECT_EQ(errorText<Mox::UnknownAttrException>([&] { w->attributeOp(Op(id, Op::opGet), nullptr, nullptr); }),
              "FetchDvPortRequest")
        << id;
  }
  // The name is answered below the request's own levels, so ids passed down are not simply refused
  // there.
  EXPECT_EQ(rep(w->attributeOp(Op(Mox::kNameAttrId, Op::opGet), nullptr, nullptr)), rep(name("f")));
  // Wrapping through a pointer to const gives a const wrapper without a flag being passed.
  G readOnly = Mox::MoxType::genericIf(static_cast<Mox::PtrInterface const*>(fetch.ptr()));
  // The id 999 is unknown, but the write on a const wrapper is refused first, so the error is the
  // const one.
  EXPECT_EQ(errorText<Mox::ConstException>([&] { readOnly->attributeOp(Op(999, Op::opSet), nullptr, nullptr); }),
            "attempting to modify a const instance");
}

}  // namespace
