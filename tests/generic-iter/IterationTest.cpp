// Generic iteration through the generated wrappers of the inventory and the service types: each
// collection kind in its own order, key lookup, the member under a walk removed, copies, reads and
// their const flags, and the ids a level hands on.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "inventory/Inventory.h"
#include "platform/IntfStatistics.h"
#include "tests/support/Errors.h"
#include "tests/support/GenericEvents.h"
#include "webservice/WebServiceTypes.h"

namespace {

using Mox::AttributeId;
using Mox::GenericIf;
using Mox::Ptr;
using MoxTest::genericText;
using MoxTest::walkKeys;
using Handle = GenericIf::AttributeIteratorConst;
using Keys = std::vector<std::string>;
using namespace Ombrix;

// The const flag belongs to the wrapper and not to the object, so two wrappers of one object can
// differ in it. The const test below relies on this when it wraps the same vi once writable and
// once const.
Ptr<GenericIf> wrap(Mox::PtrInterface* object, bool isConst = false) { return Mox::MoxType::genericIf(object, isConst); }

// T is deduced from the argument, so a caller has to spell out the Mox type the collection is
// keyed by, as in key(Mox::U32(0xFFFFFFFFu)); a bare literal would give a key of another type.
template <class T>
Ptr<GenericIf const> key(T v) {
  return Ptr<GenericIf const>(Mox::genericIfOfValue(v, true));
}
// Names and texts are distinct key types even for equal characters: name("host-1") finds the host
// below, while text("host-1") on the same collection is a TypeException.
Ptr<GenericIf const> name(char const* n) { return key(Mox::Name(n)); }
Ptr<GenericIf const> text(char const* s) { return key(Mox::String8(s)); }

TEST(GenericIteration, ResponsesWalkAsTwoOneThreeWhateverTheInsertionOrderAndBucketCount) {
  auto answer = restResponseFactory("answer");
  // next_permutation needs the sorted start to reach all six orders. When it returns false it has
  // put the keys back in sorted order, so the next filler count starts from the full cycle again.
  std::vector<Mox::U32> keys = {1, 2, 3};
  // The fillers use keys from 100 up and so never collide with 1, 2 and 3. With 500 of them the
  // map holds 503 entries before it shrinks back to three, and the order of the three must not
  // show it.
  for (Mox::U32 fillers : {0u, 5u, 64u, 500u}) {
    do {
      auto vi = vIFactory("vi");
      for (Mox::U32 f = 0; f < fillers; ++f) vi->responsesWithCallbackIs(100 + f, answer);
      for (Mox::U32 k : keys) vi->responsesWithCallbackIs(k, answer);
      for (Mox::U32 f = 0; f < fillers; ++f) vi->responsesWithCallbackDel(100 + f);
      // The order agrees with sorting the keys by their reversed 32 bits: 2 becomes 0x40000000, 1
      // becomes 0x80000000 and 3 becomes 0xC0000000.
      EXPECT_EQ(walkKeys(wrap(vi.ptr())->attributeIteratorConst(VI::kResponsesWithCallback)), (Keys{"2", "1", "3"}))
          << fillers << " fillers";
    } while (std::next_permutation(keys.begin(), keys.end()));
  }
}

// The order of the text and name maps is the bit-reversed hash of the key; it does not depend on
// how the bucket array grew.
TEST(GenericIteration, HashMapsWalkByBitReversedHashBeforeAndAfterGrowing) {
  auto vi = vIFactory("vi");
  Keys all;
  // The expected order is computed apart from the map, from the String8 hash. It is used both for
  // the vm children and for the newPort map, so it holds only while the two key types hash the
  // same characters alike.
  auto byHash = [](Keys k) {
    std::sort(k.begin(), k.end(), [](std::string const& a, std::string const& b) {
      auto ha = Mox::bitReverse(Mox::String8(a).hash()), hb = Mox::bitReverse(Mox::String8(b).hash());
      // The text decides between equal hashes, so that two different names never compare as
      // equivalent and the expected list has one order.
      return ha != hb ? ha < hb : a < b;
    });
    return k;
  };
  for (int i = 0; i < 40; ++i) {
    all.push_back("vm-" + std::to_string(i));
    vi->vmIs(all.back());
    vi->newPortIs(all.back(), "x");
    // The walk is compared with 4 members and again with 40, once on a small map and once after it
    // has taken ten times as many.
    if (i == 3 || i == 39) {
      EXPECT_EQ(walkKeys(wrap(vi.ptr())->attributeIteratorConst(VI::kVm)), byHash(all));
      EXPECT_EQ(walkKeys(wrap(vi.ptr())->attributeIteratorConst(VI::kNewPort)), byHash(all));
    }
  }
}

TEST(GenericIteration, OrderedMapsWalkByKeyAndQueuesAcrossWrappedIndexes) {
  auto rest = restRequestFactory("r", vsCluster, httpGET);
  for (char const* k : {"c", "a", "b"}) rest->optionalArgIs(k, "v");
  EXPECT_EQ(walkKeys(wrap(rest.ptr())->attributeIteratorConst(RestRequest::kOptionalArg)), (Keys{"a", "b", "c"}));

  auto fetch = fetchDvPortRequestFactory("f");
  // Both metadata values start two below the 32-bit limit, and this has to happen before the first
  // enqueue. The three ports then get the indexes 4294967294, 4294967295 and, after the wrap, 0.
  fetch->dvPortMetadataIs({0xFFFFFFFEu, 0xFFFFFFFEu});
  for (Mox::U32 port : {10u, 11u, 12u}) fetch->dvPortEnq(port);
  auto w = wrap(fetch.ptr());
  // Sorting by the plain number would put index 0 first; the walk has to follow the queue from its
  // front across the wrap.
  EXPECT_EQ(walkKeys(w->attributeIteratorConst(FetchDvPortRequest::kDvPort)), (Keys{"4294967294", "4294967295", "0"}));
  Handle h = w->attributeIteratorKeyConst(FetchDvPortRequest::kDvPort, key(Mox::U32(0xFFFFFFFFu)));
  EXPECT_EQ(genericText(h.obj()), "11");
  // The entry under the handle goes away before the step, so inc() has to find the successor of an
  // index the queue no longer holds, and that successor lies beyond the wrap at 0.
  fetch->dvPortDel(0xFFFFFFFFu);
  h.inc();
  EXPECT_EQ(genericText(h.key()), "0");
  EXPECT_EQ(genericText(h.obj()), "12");
}

// The member under the walk leaves at every second step, in every kind: every member is still
// visited once, and the one removed stays readable where the walk stands.
TEST(GenericIteration, RemovingTheCurrentMemberMidWalkVisitsEveryOtherMemberOnce) {
  auto vi = vIFactory("vi");
  auto host = vi->esxHostIs("h", 1);
  auto answer = restResponseFactory("answer");
  auto log = logMsgRequestFactory("log");
  auto vm = vi->vmIs("vm");
  auto ports = fetchDvPortResponseFactory("ports");
  for (Mox::U32 i = 0; i < 12; ++i) {
    std::string const n = "m" + std::to_string(i);
    host->pnicIs(n, static_cast<Mox::U8>(i + 1));
    host->vswitchIs(n, "v");
    vi->responsesWithCallbackIs(i + 1, answer);
    log->logMsgEnq(LogMsg(n, "text", false));
    vm->vnicIs(n);
    Interface::IntfStatistics counters;
    counters.inErrorsIs(i + 1);
    ports->dvPortStatIs(n, counters);
  }
  // Members are removed through the typed object and not through the wrapper that is being walked.
  // The callback gets the key as text, so the collections keyed by a number convert it back first.
  struct Case {
    Ptr<GenericIf> w;
    AttributeId id;
    std::function<void(std::string const&)> del;
  } const cases[] = {
      {wrap(host.ptr()), EsxHost::kPnic, [&](std::string const& k) { host->pnicDel(k); }},
      {wrap(host.ptr()), EsxHost::kVswitch, [&](std::string const& k) { host->vswitchDel(k); }},
      {wrap(vi.ptr()), VI::kResponsesWithCallback,
       [&](std::string const& k) { vi->responsesWithCallbackDel(static_cast<Mox::U32>(std::stoul(k))); }},
      {wrap(log.ptr()), LogMsgRequest::kLogMsg, [&](std::string const& k) { log->logMsgDel(static_cast<Mox::U32>(std::stoul(k))); }},
      {wrap(vm.ptr()), Vm::kVnic, [&](std::string const& k) { vm->vnicDel(k); }},
      {wrap(ports.ptr()), FetchDvPortResponse::kDvPortStat, [&](std::string const& k) { ports->dvPortStatDel(k); }},
  };
  for (auto const& c : cases) {
    // The order is taken before anything is removed, because the walk with removals must show
    // these same twelve keys in this same order.
    Keys const before = walkKeys(c.w->attributeIteratorConst(c.id));
    ASSERT_EQ(before.size(), 12u) << c.id;
    Keys seen;
    bool del = false;
    // del starts false and flips after each step, so the second, fourth and later even members are
    // removed: 6 of the 12 go and 6 are left for the count below.
    for (Handle h = c.w->attributeIteratorConst(c.id); h.nonNull(); h.inc(), del = !del) {
      seen.push_back(genericText(h.key()));
      if (!del) continue;
      c.del(seen.back());
      // The member has left its collection by now, yet the handle must still hand it out until
      // inc() moves on.
      EXPECT_NE(h.obj(), nullptr) << c.id;
    }
    EXPECT_EQ(seen, before) << c.id;
    EXPECT_EQ(walkKeys(c.w->attributeIteratorConst(c.id)).size(), 6u) << c.id;
  }
}

TEST(GenericIteration, ClonesMoveIndependently) {
  auto vi = vIFactory("vi");
  for (Mox::U32 k : {1u, 2u, 3u}) vi->responsesWithCallbackIs(k, restResponseFactory("r"));
  auto w = wrap(vi.ptr());
  Handle h = w->attributeIteratorConst(VI::kResponsesWithCallback);
  Handle copy = h;
  // The keys walk as 2, 1, 3, so one step takes the copy to 1 while h has to stay on 2.
  copy.inc();
  EXPECT_EQ(genericText(h.key()), "2");
  EXPECT_EQ(genericText(copy.key()), "1");
  h.inc();
  h.inc();
  EXPECT_EQ(genericText(h.key()), "3");
  EXPECT_EQ(genericText(copy.key()), "1");
  { Handle gone = std::move(h); }
  // h was moved into a temporary that is already destroyed. The copy must not depend on it and
  // still steps from 1 to 3.
  copy.inc();
  EXPECT_EQ(genericText(copy.key()), "3");
}

TEST(GenericIteration, KeyLookupOnTheRoot) {
  auto vi = vIFactory("vi");
  auto host = vi->esxHostIs("host-1", 1);
  vi->esxHostIs("host-3", 3);
  vi->dcRefTodcNameIs("dc-1", "Datacenter");
  auto w = wrap(vi.ptr());

  Handle at = w->attributeIteratorKeyConst(VI::kEsxHost, name("host-1"));
  ASSERT_TRUE(at.nonNull());
  EXPECT_EQ(genericText(at.key()), "host-1");
  // The pointers are compared, so the lookup has to give the very host object in the collection
  // and not an equal one.
  EXPECT_EQ(at.obj()->voidPtrIs(Ptr<Mox::MoxType const>(EsxHost::_fwkType())), host.ptr());
  EXPECT_EQ(at.obj()->type(), EsxHost::_fwkType());
  // Absent, also between two members: at the end, no error.
  for (char const* absent : {"host-2", "host-0", "zzz"}) {
    EXPECT_FALSE(w->attributeIteratorKeyConst(VI::kEsxHost, name(absent)).nonNull()) << absent;
  }
  Handle dc = w->attributeIteratorKeyConst(VI::kDcRefTodcName, text("dc-1"));
  EXPECT_EQ(dc.key()->type(), Mox::Builtin<Mox::String8>::_fwkType());
  EXPECT_EQ(dc.obj()->type(), Mox::Builtin<Mox::String8>::_fwkType());
  EXPECT_EQ(genericText(dc.obj()), "Datacenter");

  using MoxTest::errorText;
  // The text for a null key tells how the collection is addressed: collections whose members carry
  // their own name report "name", maps with a separate key report "mox_index".
  EXPECT_EQ(errorText<Mox::TypeException>([&] { w->attributeIteratorKeyConst(VI::kVm, nullptr); }), "name");
  EXPECT_EQ(errorText<Mox::TypeException>([&] { w->attributeIteratorKeyConst(VI::kNewPort, nullptr); }), "mox_index");
  EXPECT_EQ(errorText<Mox::TypeException>([&] { w->attributeIteratorKeyConst(VI::kResponsesWithCallback, nullptr); }),
            "mox_index");
  auto batch = batchedRestRequestFactory("b", vsCluster, httpGET);
  EXPECT_EQ(errorText<Mox::TypeException>(
                [&] { wrap(batch.ptr())->attributeIteratorKeyConst(BatchedRestRequest::kRestRequest, nullptr); }),
            "name");
  // A key of another type: the key's own type error.
  EXPECT_NE(errorText<Mox::TypeException>([&] { w->attributeIteratorKeyConst(VI::kEsxHost, text("host-1")); }),
            "no exception");
}

TEST(GenericIteration, MembersCarryTheWrapperConstFlagKeysAreConstReferencesToConstStayConst) {
  auto vi = vIFactory("vi");
  vi->vmIs("vm-1");
  vi->shutDownPortsIs("p", "s");
  auto batch = batchedRestRequestFactory("b", vsCluster, httpGET);
  batch->restRequestIs(restRequestFactory("member", vsCluster, httpGET));
  batch->argIs("k", "v");
  for (bool isConst : {false, true}) {
    auto w = wrap(vi.ptr(), isConst);
    Handle vm = w->attributeIteratorConst(VI::kVm);
    // The member is fetched through the wrapper, since it is the wrapper's const flag that passes
    // to the member. The key is const under both flags.
    Ptr<GenericIf> member = w->attributeIterator_iterObj(vm);
    EXPECT_EQ(member->isConst(), isConst);
    EXPECT_TRUE(vm.key()->isConst());
    // The comparison itself must equal isConst: the const round has to raise this error, while in
    // the writable round the write to powerState has to get past the const check.
    EXPECT_EQ(MoxTest::errorText<Mox::ConstException>([&] {
                member->attributeOp({Vm::kPowerState, GenericIf::AttributeOp::opSet}, nullptr,
                                    Mox::genericIfOfValue(true, false));
              }) == "attempting to modify a const instance",
              isConst);
    Handle ports = w->attributeIteratorConst(VI::kShutDownPorts);
    EXPECT_EQ(w->attributeIterator_iterObj(ports)->isConst(), isConst);
    EXPECT_TRUE(ports.key()->isConst());

    auto b = wrap(batch.ptr(), isConst);
    // Members of this collection are references to const, so they stay const under a writable
    // wrapper too. The arg map of the same request follows the wrapper's flag.
    EXPECT_TRUE(b->attributeIterator_iterObj(b->attributeIteratorConst(BatchedRestRequest::kRestRequest))->isConst());
    EXPECT_EQ(b->attributeIterator_iterObj(b->attributeIteratorConst(RestRequest::kArg))->isConst(), isConst);
  }
}

// Ids that are no collection of a level reach the level below: at the root, the framework's answer
// (a handle at its end); an inherited collection is walked by its own level.
TEST(GenericIteration, OtherIdsGoToTheLevelBelow) {
  auto vi = vIFactory("vi");
  vi->vmIs("vm-1");
  auto w = wrap(vi.ptr());
  // connected and portKey are single values, 279 is one past the responsesWithCallback id, and 5
  // lies below the ids of this level.
  for (AttributeId id : {VI::kConnected, VI::kPortKey, AttributeId{279}, AttributeId{5}}) {
    Handle h = w->attributeIteratorConst(id);
    EXPECT_FALSE(h.nonNull()) << id;
    EXPECT_EQ(h.key(), nullptr) << id;
    EXPECT_EQ(h.obj(), nullptr) << id;
  }
  auto batch = batchedRestRequestFactory("b", vsCluster, httpGET);
  batch->argIs("a", "1");
  batch->optionalArgIs("o", "2");
  batch->restRequestIs(restRequestFactory("m", vsCluster, httpGET));
  auto b = wrap(batch.ptr());
  // arg and optionalArg are declared by RestRequest, so the batch's wrapper has to pass these ids
  // down, while it walks restRequest at its own level.
  EXPECT_EQ(walkKeys(b->attributeIteratorConst(RestRequest::kArg)), Keys{"a"});
  EXPECT_EQ(walkKeys(b->attributeIteratorConst(RestRequest::kOptionalArg)), Keys{"o"});
  EXPECT_EQ(walkKeys(b->attributeIteratorConst(BatchedRestRequest::kRestRequest)), Keys{"m"});
  EXPECT_FALSE(b->attributeIteratorConst(RestRequest::kEndPoint).nonNull());
  // A wrapper of nothing walks nothing.
  auto none = VI::_fwkType()->genericIf_(batch.ptr(), false);
  // The wrapper has VI's type over an object that is no VI. Iteration answers with a handle at its
  // end, where attributeOp on such a wrapper raises a type error.
  EXPECT_FALSE(none->attributeIteratorConst(VI::kVm).nonNull());
  EXPECT_FALSE(none->attributeIteratorKeyConst(VI::kVm, name("vm-1")).nonNull());
}

}  // namespace
