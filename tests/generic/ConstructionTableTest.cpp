// Construction from argument lists, one table per type: the arguments that build an instance,
// from which the runner derives every refusal (a missing, empty or ill-typed argument at each
// position, a surplus one). Every refusal names the right parameter, leaves the caller's list as
// it was and creates nothing; the state machines show the factory is not reached, since theirs
// would reset the session state it is given.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "inventory/Inventory.h"
#include "mox/ActivityLock.h"
#include "mox/GenericIfBuiltin.h"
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
using G = Ptr<GenericIf>;
using MoxTest::errorText;

using namespace MoxTest;  // the value makers

// One argument of the list that builds the type: a value, or a reference to an object (an empty
// element then stands for no object).
struct Arg {
  G wrapper;
  // A null element is accepted at such a position, so the runner leaves out the empty-argument
  // refusal there; the missing and the ill-typed argument are still tried.
  bool reference = false;
};
Arg val(G g) { return {std::move(g), false}; }
Arg ref(G g) { return {std::move(g), true}; }

struct Ctor {
  std::vector<Arg> args;                  // builds an instance
  bool emptyIsDefault = false;            // a value type: the empty list gives the default value
  std::function<void(G const&)> release;  // stops what a built instance started
  // The map's operator[] default-constructs an entry before a table is assigned to it, so this
  // constructor has to exist beside the other one.
  Ctor() = default;
  // Lets a table be written as a brace list: the arguments, then whether the empty list is
  // allowed, then the release step, the last two of which may be left out.
  Ctor(std::vector<Arg> a, bool d = false, std::function<void(G const&)> r = {})
      : args(std::move(a)), emptyIsDefault(d), release(std::move(r)) {}
};

// The members come by value and are moved into the list, so a caller that passes its own vector
// keeps its wrappers and can compare them with the list later.
Ptr<GenericIf::List_> listOf(std::vector<G> members) {
  GenericIf::List l;
  for (G& g : members) l.genericIfEnq(std::move(g));
  return GenericIf::newGenericIf<GenericIf::List_>(std::move(l));
}

// Takes the first n wrappers. With n below the table's size this is the list that ends just before
// parameter n. The wrappers are shared and not cloned, which lets reference counts be compared
// afterwards.
std::vector<G> wrappers(std::vector<Arg> const& args, std::size_t n) {
  std::vector<G> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(args[i].wrapper);
  return out;
}

// A type error from a foreign enumeration: no parameter accepts it.
G stranger() { return valueOf(Ombrix::_fwkType_SoapResult(), Ombrix::soapFailure); }

// worker is a pointer to const although the instance was built writable, hence the cast. The lock
// anchor is made before destroy() and lasts until the function returns.
void stopWorker(G const& w) {
  auto const* worker = w->voidPtrAs<Ombrix::WebServiceThread>(Ombrix::WebServiceThread::_fwkType());
  Mox::ActivityLockAnchor section;
  const_cast<Ombrix::WebServiceThread*>(worker)->destroy();
}

// The keys must match the full names in the type descriptors, since the tests look a table up by
// that name and expect one for exactly the types that can be built from a list.
std::map<std::string, Ctor> tables() {
  using namespace Ombrix;
  std::map<std::string, Ctor> t;
  auto nameOnly = [] { return Ctor{{val(name("n"))}}; };
  for (char const* type : {"Ombrix::Vnic", "Ombrix::Vm", "Ombrix::PortGroup", "Ombrix::IntfToEsxMap", "Ombrix::DVS",
                           "Ombrix::VI", "Ombrix::CounterUpdateRequest", "Ombrix::ConnectRequest",
                           "Ombrix::BlockPortRequest", "Ombrix::CheckForUpdatesRequest", "Ombrix::UpdateHostNwInfoRequest",
                           "Ombrix::FetchDvPortRequest", "Ombrix::RefreshDvPortRequest", "Ombrix::ConnectionStatusRequest",
                           "Ombrix::LogMsgRequest", "Ombrix::RestResponse", "Ombrix::FetchDvPortResponse",
                           "Ombrix::ViConfig", "Ombrix::VsConfig", "Ombrix::SoapStatus", "Ombrix::RestStatus",
                           "Ombrix::SessionStatus", "Ombrix::VS"}) {
    t[type] = nameOnly();
  }
  // The integer width belongs to the argument: a pnic's id is wrapped as 8 bits, a host's id below
  // as 32.
  t["Ombrix::Pnic"] = {{val(name("p")), val(u8(3))}};
  t["Ombrix::EsxHost"] = {{val(name("h")), val(u32(4))}};
  t["Ombrix::BoundedString255"] = {{val(str("abc"))}, true};
  auto rest = [] {
    return Ctor{{val(name("r")), val(valueOf(_fwkType_VsDataType(), vsCluster)), val(valueOf(_fwkType_RestRequestType(), httpGET))}};
  };
  t["Ombrix::RestRequest"] = rest();
  t["Ombrix::BatchedRestRequest"] = rest();
  t["Ombrix::LogMsg"] = {{val(str("vm-1")), val(str("text")), val(flag(true))}, true};
  t["Ombrix::SoapException"] = {{val(valueOf(SoapException::_fwkType_Id(), SoapException::viException)), val(str("boom"))}, true};
  t["Ombrix::RestException"] = {{val(valueOf(RestException::_fwkType_Id(), RestException::httpGetException)), val(str("boom"))}, true};
  for (char const* type : {"Ombrix::VxlanSegment", "Ombrix::NetworkScope", "Ombrix::VniRange", "Ombrix::MulticastAddrRange",
                           "Ombrix::Cluster"}) {
    // One kind value serves all five classes, because construction takes any VsDataType and does
    // not match it against the class being built.
    t[type] = {{val(name("x")), val(valueOf(_fwkType_VsDataType(), vsVniRange))}};
  }
  // The session is put into sessionConnected so that a state machine factory which ran after all,
  // and reset the state, shows up when sessionStates is compared.
  auto session = [] {
    auto s = sessionStatusFactory("session");
    s->sessionStateIs(sessionConnected);
    return s;
  };
  t["Ombrix::OmbrixSm"] = {{ref(obj(soapStatusFactory("soap").ptr())), ref(obj(session().ptr())), val(str("sm")),
                            ref(obj(viConfigFactory("vc").ptr())), ref(obj(vIFactory("vi").ptr())), val(flag(false))}};
  t["Ombrix::DraskelSm"] = {{ref(obj(restStatusFactory("rest").ptr())), ref(obj(session().ptr())),
                             ref(obj(vsConfigFactory("vs").ptr())), ref(obj(vSFactory("vs").ptr())), val(flag(false))}};
  Ptr<OmbrixSm> soapHandler = ombrixSmFactory(soapStatusFactory("soap"), sessionStatusFactory("s"), "h", viConfigFactory("vc"),
                                              vIFactory("vi"), false);
  Ptr<DraskelSm> restHandler = draskelSmFactory(restStatusFactory("rest"), sessionStatusFactory("s"), vsConfigFactory("vs"),
                                                vSFactory("vs"), false);
  // The two thread types are the ones with a release step, as an instance of them has to be
  // stopped. A refused construction builds nothing and therefore needs no release.
  t["Ombrix::SoapThread"] = {{ref(obj(soapHandler.ptr()))}, false, stopWorker};
  t["Ombrix::RestThread"] = {{ref(obj(restHandler.ptr()))}, false, stopWorker};
  return t;
}

// The tests find their types through this list. A unit that is left out has its types skipped,
// apart from the table check that looks for a type of that name.
std::vector<Mox::UnitInfo const*> units() {
  return {&Ombrix::moxUnit_Inventory(), &Ombrix::moxUnit_WebServiceTypes(), &Ombrix::moxUnit_WebServiceThread(),
          &Ombrix::moxUnit_OmbrixSm(), &Ombrix::moxUnit_DraskelSm(), &Ombrix::moxUnit_StateDb()};
}

// The session states the state machines were given; their factories would set them to 0.
std::vector<Ombrix::SessionState> sessionStates(std::vector<Arg> const& args) {
  std::vector<Ombrix::SessionState> states;
  for (Arg const& a : args) {
    // Null elements and arguments of other types are passed over, so a type without a session
    // argument yields an empty list and the state comparison holds trivially for it.
    if (!a.wrapper || a.wrapper->type() != Ombrix::SessionStatus::_fwkType()) continue;
    states.push_back(a.wrapper->voidPtrAs<Ombrix::SessionStatus>(Ombrix::SessionStatus::_fwkType())->sessionState());
  }
  return states;
}

class ConstructionTable : public ::testing::Test {
 protected:
  // The test framework makes a new fixture per test, so the argument objects, sessions and
  // handlers are built anew and no state is carried from one test to the next.
  std::map<std::string, Ctor> all = tables();

  // Builds type from members and expects the error E with text; the list and every argument
  // are as they were, and no factory ran.
  template <class E>
  void refused(Mox::MoxType const* type, std::vector<Arg> const& args, std::vector<G> members, std::string const& text) {
    // members is copied into the list and stays behind as the record of what the list must still
    // hold. args comes separately because members may be cut short or altered, while the session
    // states are read from the complete table.
    auto l = listOf(members);
    std::vector<Mox::U32> refs;
    // The counts are taken after the list was built, so they already include the list's own hold
    // on the wrappers; a higher count later means that the attempt kept an argument.
    for (G const& g : members) refs.push_back(g ? g->references() : 0);
    auto states = sessionStates(args);
    EXPECT_EQ(errorText<E>([&] { type->genericIf(l.ptr(), false); }), text) << members.size() << " arguments";
    // This has to stop the check on a mismatch, since the loop below indexes the list by the size
    // of members.
    ASSERT_EQ(l->list().members().size(), members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(l->list().members()[i], members[i]) << "the caller's list changed at " << i;
      if (members[i]) {
        EXPECT_EQ(members[i]->references(), refs[i]) << "argument " << i << " is held by something new";
      }
    }
    EXPECT_EQ(sessionStates(args), states) << "the factory ran";
  }
};

TEST_F(ConstructionTable, EveryTypeWithAGenericConstructorHasATable) {
  for (Mox::UnitInfo const* u : units()) {
    for (Mox::U32 i = 0; i < u->typeCount; ++i) {
      Mox::TypeInfo const& info = u->types[i]()->descriptor()->info();
      // A type is built from a list if its descriptor names a factory or if it is a value. An
      // empty factory name counts as none, which is why the first character is read.
      bool const builds = *info.factory || info.kind == Mox::TypeKind::value;
      EXPECT_EQ(all.count(info.name), builds ? 1u : 0u) << info.name;
      if (!builds) {
        // A type without a generic constructor must refuse even the empty list, and with the
        // not-supported error instead of one about arguments.
        auto l = listOf({});
        EXPECT_NE(errorText<Mox::OpNotSupportedException>([&] { u->types[i]()->genericIf(l.ptr(), false); }),
                  "no exception")
            << info.name;
      }
    }
  }
}

TEST_F(ConstructionTable, EveryRefusalNamesItsArgumentAndChangesNothing) {
  for (Mox::UnitInfo const* u : units()) {
    for (Mox::U32 i = 0; i < u->typeCount; ++i) {
      Mox::MoxType const* type = u->types[i]();
      Mox::TypeInfo const& info = type->descriptor()->info();
      auto found = all.find(info.name);
      if (found == all.end()) continue;
      SCOPED_TRACE(info.name);
      std::vector<Arg> const& args = found->second.args;
      // The loop pairs args[n] with the descriptor's ctorArgs[n], so the two must have the same
      // length before it starts.
      ASSERT_EQ(args.size(), info.ctorArgCount);
      // Not a list at all.
      EXPECT_EQ(errorText<Mox::TypeException>([&] { type->genericIf(args[0].wrapper.ptr(), false); }), "Mox::GenericIf::List_");
      EXPECT_EQ(errorText<Mox::TypeException>([&] { type->genericIf(static_cast<GenericIf const*>(nullptr), false); }),
                "Mox::GenericIf::List_");
      for (std::size_t n = 0; n < args.size(); ++n) {
        char const* param = info.ctorArgs[n].name;
        // The empty list is a valid default for value types, so position 0 is left out for them.
        // LogMsg with three fields is thus tried with one and with two arguments, but not with
        // none.
        if (n > 0 || !found->second.emptyIsDefault) {
          refused<Mox::TypeException>(type, args, wrappers(args, n), param);  // the list ends before it
        }
        auto wrong = wrappers(args, args.size());
        // An ill-typed argument is reported by the type that was given, SoapResult, while a
        // missing or empty one is reported by the parameter's name.
        wrong[n] = stranger();
        refused<Mox::TypeException>(type, args, wrong, "SoapResult");
        if (!args[n].reference) {
          auto empty = wrappers(args, args.size());
          empty[n] = nullptr;
          refused<Mox::TypeException>(type, args, empty, param);
        }
      }
      auto surplus = wrappers(args, args.size());
      // The extra argument is itself of a foreign type, yet the error must be the one about too
      // many arguments, which names the type being built.
      surplus.push_back(stranger());
      refused<Mox::UnknownArgException>(type, args, surplus, info.shortName);
    }
  }
}

TEST_F(ConstructionTable, TheArgumentsBuildAWritableInstanceWhateverTheFlag) {
  std::map<std::string, Mox::MoxType const*> types;
  for (Mox::UnitInfo const* u : units()) {
    for (Mox::U32 i = 0; i < u->typeCount; ++i) types[u->types[i]()->descriptor()->info().name] = u->types[i]();
  }
  for (auto const& [typeName, ctor] : all) {
    SCOPED_TRACE(typeName);
    Mox::MoxType const* type = types[typeName];
    // operator[] gives a null type for a name that no unit declares, so this also catches a table
    // written for an unknown type.
    ASSERT_TRUE(type);
    auto l = listOf(wrappers(ctor.args, ctor.args.size()));
    // The flag passed is true and the result must be writable all the same: a newly built instance
    // does not take the flag over.
    G built = type->genericIf(l.ptr(), true);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->type(), type);
    EXPECT_FALSE(built->isConst());
    EXPECT_EQ(l->list().count(), ctor.args.size());
    if (ctor.emptyIsDefault) {
      // An empty list and a null value pointer are two ways to the default value, and they must
      // agree in their representation.
      G def = type->genericIf(listOf({}).ptr(), false);
      EXPECT_EQ(def->strRep(), type->genericIf(static_cast<void const*>(nullptr), false)->strRep());
    }
    if (ctor.release) ctor.release(built);
  }
}

TEST(Construction, ValuesTakeTheirFieldsInOrderAndCheckThem) {
  G msg = Ombrix::LogMsg::_fwkType()->genericIf(listOf({str("vm-1"), str("text"), flag(true)}).ptr(), false);
  EXPECT_EQ(*msg->voidPtrAs<Ombrix::LogMsg>(Ombrix::LogMsg::_fwkType()), Ombrix::LogMsg("vm-1", "text", true));
  Mox::MoxType const* bounded = Ombrix::BoundedString255::_fwkType();
  // The representation puts a quote on either side, so the longest allowed text of 255 characters
  // comes out as 257.
  EXPECT_EQ(bounded->genericIf(listOf({str(std::string(255, 'x'))}).ptr(), false)->strRep().size(), 257u);
  EXPECT_EQ(MoxTest::rangeError([&] { bounded->genericIf(listOf({str(std::string(256, 'x'))}).ptr(), false); }),
            "BoundedString255::bytes > 255 not allowed");
  // The surplus argument is found before the value's own check.
  EXPECT_EQ(errorText<Mox::UnknownArgException>(
                [&] { bounded->genericIf(listOf({str(std::string(256, 'x')), str("y")}).ptr(), false); }),
            "BoundedString255");
}

TEST(Construction, EntitiesAreFreeStandingAndDistinct) {
  Mox::MoxType const* type = Ombrix::Pnic::_fwkType();
  G a = type->genericIf(listOf({name("vmnic0"), u8(9)}).ptr(), false);
  G b = type->genericIf(listOf({name("vmnic0"), u8(9)}).ptr(), false);
  auto const* pa = a->voidPtrAs<Ombrix::Pnic>(type);
  // Two builds under one name give two objects, unlike a child collection, which finds its
  // existing member when the name is given again.
  EXPECT_NE(pa, b->voidPtrAs<Ombrix::Pnic>(type));
  EXPECT_EQ(pa->pnicId(), 9);
  EXPECT_EQ(pa->parent(), nullptr);
  // A port group needs no more than a name, so newEntity can make it, and the default upper VLAN
  // shows that its constructor ran. A host also needs an id, which newEntity cannot supply, so it
  // is refused.
  Ptr<Mox::Entity> pg = Ombrix::PortGroup::_fwkType()->newEntity("pg", nullptr);
  ASSERT_TRUE(pg);
  EXPECT_EQ(static_cast<Ombrix::PortGroup*>(pg.ptr())->eVlanId(), 4094u);
  EXPECT_NE(errorText<Mox::OpNotSupportedException>([] { Ombrix::EsxHost::_fwkType()->newEntity("h", nullptr); }),
            "no exception");
}

}  // namespace
