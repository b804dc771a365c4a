// Change forwarding through the generated wrappers of the inventory and the service types: which
// attributes each type forwards and in what order a delivery of every attribute goes, one event
// per change, held-back changes, one adapter per level, and wrappers that are gone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "inventory/Inventory.h"
#include "mox/Type.h"
#include "tests/support/GenericEvents.h"
#include "webservice/WebServiceTypes.h"

namespace {

using Mox::ActivitySm;
using Mox::AttributeId;
using Mox::GenericIf;
using Mox::Ptr;
using MoxTest::EventLog;
using Events = EventLog::Events;
using namespace Ombrix;

struct Forwarding : ::testing::Test {
  void SetUp() override { ActivitySm::current()->reset(); }
  void TearDown() override { ActivitySm::current()->reset(); }

  EventLog log;

  Ptr<GenericIf> observe(Mox::PtrInterface* object, bool isConst = false) {
    Ptr<GenericIf> w = Mox::MoxType::genericIf(object, isConst);
    w->observerIs(&log);
    return w;
  }
};

Events ids(AttributeId from, AttributeId to, std::vector<AttributeId> more = {}) {
  Events out;
  for (AttributeId id = from; id <= to; ++id) out.push_back(std::to_string(id));
  for (AttributeId id : more) out.push_back(std::to_string(id));
  return out;
}
Events ids(std::vector<AttributeId> list) { return ids(1, 0, std::move(list)); }

// Per type: the events of a delivery of every attribute without keys (every forwarded attribute in
// id order, collections whole; isNondestructing and queue metadata raise none) and the number of
// redispatches (one before each forwarded attribute, isNondestructing's included).
TEST_F(Forwarding, EachTypeDeliversEveryForwardedAttributeInIdOrder) {
  struct Case {
    char const* type;
    Ptr<Mox::Entity> object;
    Events events;
    Mox::U32 redispatches;
  } const cases[] = {
      {"Vnic", vnicFactory("n"), ids(258, 273), 17},
      {"Vm", vmFactory("v"), ids(258, 266), 10},
      {"Pnic", pnicFactory("p", 1), ids(259, 280), 23},
      {"PortGroup", portGroupFactory("g"), ids(258, 266), 10},
      {"EsxHost", esxHostFactory("h", 1), ids(259, 274), 17},
      {"IntfToEsxMap", intfToEsxMapFactory("i"), ids(258, 265), 9},
      {"DVS", dVSFactory("d"), ids(258, 259), 3},
      {"VI", vIFactory("vi"), ids(258, 278), 22},
      {"RestRequest", restRequestFactory("r", vsCluster, httpGET), ids({258, 259, 388, 389, 390}), 6},
      {"BatchedRestRequest", batchedRestRequestFactory("b", vsCluster, httpGET), ids({258, 259, 388, 389, 390, 514}), 7},
      {"CounterUpdateRequest", counterUpdateRequestFactory("c"), ids({258, 259, 386, 514, 515, 516}), 7},
      {"ConnectRequest", connectRequestFactory("c"), ids({258, 259, 386, 514, 515}), 6},
      {"BlockPortRequest", blockPortRequestFactory("b"), ids({258, 259, 386, 514, 515, 516}), 7},
      {"CheckForUpdatesRequest", checkForUpdatesRequestFactory("c"), ids({258, 259, 386, 514, 515}), 6},
      {"UpdateHostNwInfoRequest", updateHostNwInfoRequestFactory("u"), ids({258, 259, 386, 514, 515, 516}), 7},
      {"FetchDvPortRequest", fetchDvPortRequestFactory("f"), ids({258, 259, 386, 514, 515, 516, 518, 519}), 10},
      {"RefreshDvPortRequest", refreshDvPortRequestFactory("r"), ids({258, 259, 386, 514, 515, 516, 518, 519}), 10},
      {"ConnectionStatusRequest", connectionStatusRequestFactory("c"), ids({258, 259, 386, 514}), 5},
      {"LogMsgRequest", logMsgRequestFactory("l"), ids({258, 259, 386, 515, 516}), 7},
      {"RestResponse", restResponseFactory("r"), ids({258, 259}), 3},
      {"FetchDvPortResponse", fetchDvPortResponseFactory("f"), ids({258, 259, 386, 514, 515, 516, 517, 518}), 9},
  };
  auto* sm = ActivitySm::current();
  for (auto const& c : cases) {
    sm->reset();
    auto w = observe(c.object.ptr());
    {
      ActivitySm::HoldBack hold;
      c.object->isNondestructingIs(true);  // any change: it makes the wrapper pending
      sm->deliverPending(nullptr, ActivitySm::Delivery::everyAttributeWithoutKeys);
    }
    EXPECT_EQ(log.take(), c.events) << c.type;
    EXPECT_EQ(sm->redispatches(), c.redispatches) << c.type;
    c.object->isNondestructingIs(false);
  }
}

// Every scalar that generic access writes, on every entity type of the two units: a change is one
// event with its id, the same value again none.
TEST_F(Forwarding, EveryScalarChangeIsExactlyOneEvent) {
  Ptr<Mox::Entity> const objects[] = {
      vnicFactory("n"), vmFactory("v"), pnicFactory("p", 1), portGroupFactory("g"), esxHostFactory("h", 1),
      intfToEsxMapFactory("i"), dVSFactory("d"), vIFactory("vi"), batchedRestRequestFactory("b", vsCluster, httpGET),
      counterUpdateRequestFactory("c"), connectRequestFactory("c"), blockPortRequestFactory("b"),
      checkForUpdatesRequestFactory("c"), updateHostNwInfoRequestFactory("u"), fetchDvPortRequestFactory("f"),
      refreshDvPortRequestFactory("r"), connectionStatusRequestFactory("c"), logMsgRequestFactory("l"),
      fetchDvPortResponseFactory("f")};
  int checked = 0;
  for (auto const& object : objects) {
    auto w = observe(object.ptr());
    for (Mox::Type const* d = w->type()->descriptor(); d; d = d->base()) {
      for (Mox::U32 i = 0; i < d->info().attrCount; ++i) {
        Mox::AttrInfo const& a = d->info().attrs[i];
        std::string const type = a.typeName;
        if (a.kind != Mox::AttrKind::plain || (type != "bool" && type != "U32" && type != "Mox::String")) {
          continue;  // other value types: their own tests
        }
        using Op = GenericIf::AttributeOp;
        Ptr<GenericIf> now = w->attributeOp({a.id, Op::opGet}, nullptr, nullptr);
        Ptr<GenericIf> next;
        if (now->type() == Mox::Builtin<bool>::_fwkType()) {
          next = Mox::genericIfOfValue(!*now->voidPtrAs<bool>(now->type()), false);
        } else if (now->type() == Mox::Builtin<Mox::U32>::_fwkType()) {
          next = Mox::genericIfOfValue(*now->voidPtrAs<Mox::U32>(now->type()) + 1, false);
        } else {
          next = Mox::genericIfOfValue(Mox::String8(now->voidPtrAs<Mox::String8>(now->type())->str() + "x"), false);
        }
        w->attributeOp({a.id, Op::opSet}, nullptr, next);
        w->attributeOp({a.id, Op::opSet}, nullptr, next);
        EXPECT_EQ(log.take(), Events{std::to_string(a.id)}) << d->name() << "." << a.name;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0);
}

TEST_F(Forwarding, KeyedChangesCarryTheirKeyOfTheCollectionsKeyType) {
  auto vm = vmFactory("vm");
  auto host = esxHostFactory("h", 1);
  auto vi = vIFactory("vi");
  auto wvm = observe(vm.ptr(), true);
  auto whost = observe(host.ptr());
  auto wvi = observe(vi.ptr());
  vm->vnicIs("4000");
  vm->vnicDel("4000");
  host->vswitchIs("vSwitch0", "x");
  vi->responsesWithCallbackIs(7, restResponseFactory("r"));
  EXPECT_EQ(log.take(), (Events{"266 4000 const", "266 4000 const", "272 vSwitch0", "278 7"}));
  // The key's type: Name, String8, U32.
  struct KeyType : EventLog {
    std::vector<Mox::MoxType const*> types;
    void onAttribute(GenericIf&, AttributeId, Ptr<GenericIf const> const& key) override { types.push_back(key->type()); }
  } keys;
  wvm->observerIs(&keys);
  whost->observerIs(&keys);
  wvi->observerIs(&keys);
  vm->vnicIs("4001");
  host->vswitchIs("vSwitch1", "x");
  vi->responsesWithCallbackIs(8, restResponseFactory("r"));
  EXPECT_EQ(keys.types, (std::vector<Mox::MoxType const*>{Mox::Builtin<Mox::Name>::_fwkType(),
                                                          Mox::Builtin<Mox::String8>::_fwkType(),
                                                          Mox::Builtin<Mox::U32>::_fwkType()}));
}

TEST_F(Forwarding, HeldBackChangesOfACollectionAreOneEventWithTheKeyOrWithout) {
  auto vm = vmFactory("vm");
  auto w = observe(vm.ptr());
  struct Case {
    int changes;
    Events events;
  } const cases[] = {{0, {}}, {1, {"266 n0"}}, {2, {"266"}}, {3, {"266"}}};
  for (auto const& c : cases) {
    {
      ActivitySm::HoldBack hold;
      for (int i = 0; i < c.changes; ++i) vm->vnicIs("n" + std::to_string(i));
      EXPECT_EQ(log.take(), Events{});
    }
    EXPECT_EQ(log.take(), c.events) << c.changes;
    // The count went back to 0: a delivery of the pending id now raises nothing.
    w->moxPendingAttributeIdIs(Vm::kVnic);
    w->handleNotification(nullptr);
    EXPECT_EQ(log.take(), Events{}) << c.changes;
    vm->vnicDelAll();
    log.take();
  }
}

// A host's delivery of every attribute after changes of several attributes (-1): its collections by
// their counts; with -2 every one whole.
TEST_F(Forwarding, AHostsDeliveryOfEveryAttributeReportsCollectionsByTheirCounts) {
  log.withRedispatches = true;
  auto* sm = ActivitySm::current();
  for (bool noKeys : {false, true}) {
    sm->reset();
    auto host = esxHostFactory("h", 1);
    auto w = observe(host.ptr());
    {
      ActivitySm::HoldBack hold;
      host->pnicIs("vmnic0", 1);                      // one change of pnic
      host->vnicIs("vmk0");                           // two of vnic
      host->vnicIs("vmk1");
      host->hostNameIs("esx");                        // and a scalar: several ids pending
      sm->deliverPending(nullptr, noKeys ? ActivitySm::Delivery::everyAttributeWithoutKeys
                                         : ActivitySm::Delivery::asHeld);
    }
    Events expected;
    for (AttributeId id = 259; id <= 274; ++id) {
      // Held as they came: portGroup and vswitch had no change, and raise nothing.
      if (!noKeys && (id == EsxHost::kPortGroup || id == EsxHost::kVswitch)) continue;
      std::string e = "r" + std::to_string(id - 257) + " " + std::to_string(id);
      if (id == EsxHost::kPnic && !noKeys) e += " vmnic0";
      expected.push_back(e);
    }
    EXPECT_EQ(log.take(), expected) << noKeys;
    EXPECT_EQ(sm->redispatches(), 17u);
  }
}

TEST_F(Forwarding, PendingIdsWithoutCallbackGoOnlyToTheFramework) {
  auto pnic = pnicFactory("p", 1);
  auto host = esxHostFactory("h", 1);
  for (auto* object : {static_cast<Mox::Entity*>(pnic.ptr()), static_cast<Mox::Entity*>(host.ptr())}) {
    auto w = observe(object);
    for (AttributeId p : {AttributeId{258}, AttributeId{5}, AttributeId{6}, AttributeId{9999}}) {
      w->moxPendingAttributeIdIs(p);
      w->handleNotification(nullptr);
      EXPECT_EQ(w->moxPendingAttributeId(), 0u);
    }
  }
  EXPECT_EQ(log.take(), Events{});
  EXPECT_EQ(ActivitySm::current()->redispatches(), 0u);
}

TEST_F(Forwarding, ABatchedRestRequestsEndPointChangeIsDeliveredOnce) {
  auto batch = batchedRestRequestFactory("b", vsCluster, httpGET);
  auto w = observe(batch.ptr());
  batch->endPointIs("/api/2.0/vdn/scopes");
  batch->argIs("k", "v");
  batch->socketIs(3);
  batch->restRequestIs(restRequestFactory("m", vsCluster, httpGET));
  EXPECT_EQ(log.take(), (Events{"388", "389 k", "258", "514 m"}));
  // Off and on again: still once.
  w->hasNotificationActiveIs(false);
  batch->endPointIs("/off");
  w->hasNotificationActiveIs(true);
  batch->endPointIs("/on");
  EXPECT_EQ(log.take(), Events{"388"});
}

TEST_F(Forwarding, AZombieWrapperHearsNothingUntilItIsOneNoMore) {
  auto req = restRequestFactory("r", vsCluster, httpGET);
  auto w = observe(req.ptr());
  w->moxDoZombieReactors(true);
  req->endPointIs("/a");
  w->moxDoZombieReactors(false);
  w->hasNotificationActiveIs(true);
  req->endPointIs("/b");
  EXPECT_EQ(log.take(), Events{"388"});
}

// A RestRequest wrapper has two levels and two adapters, of which only the most derived is in the
// request's reactor list: that one is told of the zombie mark, and only when the wrapper's own
// mark changes.
TEST_F(Forwarding, OnlyTheRegisteredAdapterHearsOfAChangeOfTheZombieMark) {
  auto req = restRequestFactory("r", vsCluster, httpGET);
  Mox::ListRaw* reactors = req->moxReactorList();
  auto w = observe(req.ptr());
  ASSERT_EQ(reactors->count(), 1u);
  Mox::PtrInterface::NotifieeConst* adapter = reactors->head();
  w->moxDoZombieReactors(true);
  EXPECT_TRUE(w->moxMarkedForDeletion());
  EXPECT_TRUE(adapter->moxMarkedForDeletion());
  EXPECT_EQ(reactors->count(), 0u);
  Mox::U32 const changes = reactors->changeCount();
  w->moxDoZombieReactors(true);
  EXPECT_EQ(reactors->changeCount(), changes);
  w->moxDoZombieReactors(false);
  EXPECT_FALSE(adapter->moxMarkedForDeletion());
  EXPECT_EQ(reactors->count(), 1u);
  EXPECT_EQ(reactors->head(), adapter);
  w->hasNotificationActiveIs(true);

  // Marked already by the framework part: the same state, so the adapter stays and forwards.
  w->moxMarkedForDeletionIs(true);
  w->moxDoZombieReactors(true);
  EXPECT_FALSE(adapter->moxMarkedForDeletion());
  EXPECT_EQ(reactors->count(), 1u);
  req->endPointIs("/still heard");
  EXPECT_EQ(log.take(), Events{"388"});
}

TEST_F(Forwarding, AfterTheWrapperIsGoneItsAdaptersDeliverNothing) {
  auto batch = batchedRestRequestFactory("b", vsCluster, httpGET);
  auto vi = vIFactory("vi");
  {
    // A change held back, then the wrappers go before the delivery.
    ActivitySm::HoldBack hold;
    auto w = observe(batch.ptr());
    auto v = observe(vi.ptr());
    vi->connectedIs(true);
  }
  batch->endPointIs("/gone");
  batch->argIs("k", "v");
  vi->vmIs("vm-1");
  vi->connectedIs(false);
  EXPECT_EQ(log.take(), Events{});
  // Dropped by a reactor of the entity in the middle of a change: the loop goes on safely.
  struct Dropper : VI::Notifiee {
    Ptr<GenericIf> victim;
    void onConnected() override { victim = nullptr; }
  };
  auto dropper = Mox::makePtr<Dropper>();
  dropper->isRegisteredNotifieeIs(true);
  dropper->notifierIs(vi);
  dropper->isWeakReferenceIs(true);
  dropper->victim = observe(vi.ptr());
  vi->connectedIs(true);
  EXPECT_EQ(dropper->victim, nullptr);
  vi->connectedIs(false);
  EXPECT_EQ(log.take(), Events{});
}

// The wrapper made on an object of another type has none; pointed at one later, it still
// presents none and forwards nothing from it, and pointed back it forwards again.
TEST_F(Forwarding, PointedAtAnObjectOfAnotherTypeTheWrapperForwardsNothingFromIt) {
  auto vm = vmFactory("vm");
  auto dvs = dVSFactory("d");
  auto w = observe(vm.ptr());
  w->notifierIs(Mox::PtrConst<Mox::PtrInterface>(dvs));
  EXPECT_EQ(w->notifierRaw(), nullptr);
  dvs->dvsNameIs("x");
  vm->vmNameIs("x");
  EXPECT_EQ(log.take(), Events{});
  w->notifierIs(Mox::PtrConst<Mox::PtrInterface>(vm));
  vm->vmNameIs("y");
  EXPECT_EQ(log.take(), Events{"258"});
}

}  // namespace
