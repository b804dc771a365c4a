// Worker threads and their handlers driven through the generic interface: the calls, the request
// queue, construction from argument lists, and what keeps a generic caller from corrupting a
// running worker (the lifecycle, the handler's lock, the activity lock, the refused wait).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mox/ActivityLock.h"
#include "mox/Trace.h"
#include "tests/generic-invoke/InvokeSupport.h"
#include "tests/support/Sync.h"
#include "tests/support/TraceCapture.h"
#include "webservice/WebServiceThread.h"

namespace Ombrix {
namespace {

using namespace std::chrono_literals;
using namespace MoxTest;
using Mox::GenericIf;
using Log = std::vector<std::string>;

// Attribute ids of the worker and handler wrappers.
enum : Mox::AttributeId {
  // These numbers select the attribute or method in attributeOp, so they must agree with the ids
  // the wrappers use. kRequest names the queue and takes operations such as opEnq, opGet and
  // opDeq, while methods are called with opGet and their argument list as the key.
  kLastWakeUpTime = 133, kRequest = 134, kAdd = 135, kClear = 136, kProcess = 137, kDoShutdown = 138,
  kDoSemPost = 139, kDoSemWait = 140, kInitialized = 141, kHandleInitialized = 142, kDestroy = 143,
  kHandlerRef = 258, kProcessSoapRequest = 132,
};

// Journals "begin <name>" and "end <name>"; a request named "r1" waits at the gate.
class GatedHandler : public SoapRequestHandler {
 public:
  // The journal and the gate are held by reference and used from the consumer thread, so both must
  // outlive every worker that can still call this handler.
  GatedHandler(Journal& j, Gate& g)
      : SoapRequestHandler(soapStatusFactory("soapStatus"), sessionStatusFactory("sessionStatus")), j_(j), g_(g) {}
  // Runs on whichever thread processes the request: the consumer for queued ones, the caller for a
  // direct generic call. "begin" is journaled before the gate, so a test that has seen "begin r1"
  // knows the handler is occupied until the gate opens.
  void processSoapRequest(const SoapRequest::PtrConst& r) override {
    const std::string name = r->name().string().str();
    j_.add("begin " + name);
    if (name == "r1") g_.pass();
    j_.add("end " + name);
  }

 private:
  Journal& j_;
  Gate& g_;
};

// Does no work, since the construction test only looks at how the handler is passed, referenced
// and handed back.
class NullRestHandler : public RestRequestHandler {
 public:
  NullRestHandler() : RestRequestHandler(restStatusFactory("restStatus"), sessionStatusFactory("sessionStatus")) {}
  void processRestRequest(const RestRequest::PtrConst&) override {}
};

Mox::Ptr<GenericIf> request(const char* name) { return wrap(connectRequestFactory(name)); }

// Member order matters: the worker is declared last and so is destroyed first, while the handler,
// journal and gate its consumer uses still exist.
struct GenericWorker : ::testing::Test {
  Journal journal;
  Gate gate;
  Mox::Ptr<GatedHandler> handler = Mox::makePtr<GatedHandler>(journal, gate);
  Mox::Ptr<GenericIf> handlerIf = wrap(handler);
  Mox::Ptr<GenericIf> worker = build(SoapThread::_fwkType(), args({handlerIf}));
  // The typed access yields a const pointer, hence the cast. The pointer is borrowed from the
  // wrapper and is good only while the worker is held.
  SoapThread* thread() { return const_cast<SoapThread*>(worker->voidPtrAs<SoapThread>(SoapThread::_fwkType())); }
  Mox::U32 count() { return valueOf<Mox::U32>(worker->attributeOp(Op(kRequest, Op::opCount), nullptr, nullptr)); }
  // This body runs before any member is destroyed. If a test ends early with r1 still at the gate,
  // opening it here lets the consumer finish; otherwise the worker's release, which joins the
  // consumer, would wait forever.
  ~GenericWorker() override { gate.open(); }
};

// r1 parks the consumer at the gate, r2 and r3 queue up behind it, and a side thread keeps adding
// and removing its own request. The journal must end up with the three requests in order and no
// trace of the side one.
TEST_F(GenericWorker, QueuedProcessedAndStoppedWhileQueueOperationsRunBesideTheConsumer) {
  ASSERT_TRUE(worker);
  EXPECT_EQ(worker->type(), SoapThread::_fwkType());
  EXPECT_FALSE(worker->isConst());
  EXPECT_EQ(call(worker, kAdd, args({request("r1")})), nullptr);
  ASSERT_TRUE(journal.waitFor("begin r1"));

  // Queue operations from another thread while the consumer runs and takes requests: each holds
  // the activity lock, and a client that holds it itself keeps the queue to itself across several.
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread side([&] {
    Mox::Ptr<GenericIf> mine = request("side");
    // Two wrappers of one request are different objects, so identity is decided by the address
    // each presents at the WebServiceRequest level. A null wrapper on either side counts as not
    // the same.
    const auto same = [](const Mox::Ptr<GenericIf>& a, const Mox::Ptr<GenericIf>& b) {
      const Mox::Ptr<Mox::MoxType const> t(WebServiceRequest::_fwkType());
      return a && b && a->voidPtrIs(t) == b->voidPtrIs(t);
    };
    while (!stop) {
      // Held for one round only: it is released at the end of each iteration, which gives the
      // consumer and the adds below their turn. Within the round it keeps the consumer from taking
      // the side request.
      Mox::ActivityLockAnchor section;
      const Mox::U32 before = count();
      worker->attributeOp(Op(kRequest, Op::opEnq), nullptr, mine);
      Mox::U32 last = 0;
      // New requests go to the end of the queue, so the last index seen belongs to the request
      // just added. It serves as the key for both the lookup and the removal.
      for (auto it = thread()->requestIteratorConst(); it; ++it) last = it->index();
      Mox::Ptr<GenericIf> key = Mox::genericIfOfValue(last, false);
      const bool found = same(worker->attributeOp(Op(kRequest, Op::opGet), key, nullptr), mine);
      const bool removed = same(worker->attributeOp(Op(kRequest, Op::opDel), key, nullptr), mine);
      // A non-fatal failure lets the loop run on until it is told to stop, so the join below still
      // works.
      if (!found || !removed || count() != before) ADD_FAILURE() << "the queue changed under a held section";
      ++rounds;
    }
  });
  for (const char* name : {"r2", "r3"}) call(worker, kAdd, args({request(name)}));
  // At least 21 rounds finish while r1 still blocks the consumer; the rounds then go on beside a
  // consumer that is taking r2 and r3.
  ASSERT_TRUE(eventually([&] { return rounds > 20; }));
  gate.open();
  ASSERT_TRUE(journal.waitFor("end r3"));
  stop = true;
  side.join();
  // An exact comparison: a side request that slipped through to the handler would show up here as
  // an extra pair.
  EXPECT_EQ(journal.log(), (Log{"begin r1", "end r1", "begin r2", "end r2", "begin r3", "end r3"}));

  {
    // Stopping needs the caller to hold the activity lock. The block ends the section before the
    // shutdown flag and the count are read.
    Mox::ActivityLockAnchor section;
    EXPECT_EQ(call(worker, kDestroy, args()), nullptr);
  }
  EXPECT_TRUE(valueOf<bool>(call(worker, kDoShutdown, args())));
  EXPECT_EQ(count(), 0u);
}

// Each row is a call that must fail with exactly this text and leave no effect behind; the queue
// and journal checks after the loop cover all rows together.
TEST_F(GenericWorker, CallsCheckEverythingBeforeTheyTouchTheWorker) {
  Mox::Ptr<GenericIf> r = request("r");
  struct Case {
    Mox::AttributeId id;
    Mox::GenericIf::AttributeOp::OpId op;
    Mox::Ptr<GenericIf> key;
    const char* error;
  } cases[] = {
      {kAdd, Op::opCount, args({r}), "not supported: addWebServiceRequest"},
      {kDestroy, Op::opGet, Mox::genericIfOfValue(Mox::U32(1), false), "type: Mox::GenericIf::List_"},
      {kDestroy, Op::opGet, nullptr, "type: Mox::GenericIf::List_"},
      {kAdd, Op::opGet, args(), "type: webServiceRequest"},
      {kAdd, Op::opGet, args({nullptr}), "type: webServiceRequest"},
      {kProcess, Op::opGet, args({nullptr}), "type: webServiceRequest"},
      {kProcessSoapRequest, Op::opGet, args({nullptr}), "type: soapRequest"},
      {kAdd, Op::opGet, args({r, r}), "unknown argument: addWebServiceRequest"},
      {kClear, Op::opGet, args({r}), "unknown argument: clearWebServiceRequests"},
      {kHandleInitialized, Op::opGet, args({r}), "unknown argument: handleInitialized"},
      {kProcess, Op::opGet, args({Mox::genericIfOfValue(true, false)}), "type: bool"},
      // The consumer's own wait: a caller would take its wake-up (and hang holding the lock).
      {kDoSemWait, Op::opGet, args(), "errno 1: doSemWait: a generic call would take the consumer's wake-up"},
      {kHandlerRef, Op::opSet, nullptr, "not supported: soapRequestHandler"},
  };
  for (const Case& c : cases) {
    // Id 132 belongs to the handler's wrapper and the other ids in the table to the worker's, so
    // the id alone picks the target.
    Mox::Ptr<GenericIf> target = c.id == kProcessSoapRequest ? handlerIf : worker;
    EXPECT_EQ(failure([&] { target->attributeOp(Op(c.id, c.op), c.key, nullptr); }), c.error) << c.id;
  }
  // Rows with a valid first argument matter most here: args({r, r}) offers kAdd a usable request,
  // yet the surplus one must be noticed before r is queued.
  EXPECT_EQ(count(), 0u);
  EXPECT_TRUE(journal.log().empty());
  // A call is no change: a const wrapper makes it.
  call(wrap(thread(), true), kAdd, args({request("through const")}));
  EXPECT_TRUE(journal.waitFor("end through const"));
}

// The refused stop must leave the worker fully usable: the shutdown flag stays false and a new
// request is still served. The same call under the lock then succeeds.
TEST_F(GenericWorker, StopWithoutTheActivityLockIsRefusedBeforeTheStopSignal) {
  EXPECT_EQ(failure([&] { call(worker, kDestroy, args()); }),
            "internal: Lock Protocol exception -- unlocking an unreleasable lock");
  EXPECT_FALSE(valueOf<bool>(call(worker, kDoShutdown, args())));
  call(worker, kAdd, args({request("still served")}));
  ASSERT_TRUE(journal.waitFor("end still served"));
  {
    Mox::ActivityLockAnchor section;
    call(worker, kDestroy, args());
  }
  EXPECT_TRUE(valueOf<bool>(call(worker, kDoShutdown, args())));
}

TEST_F(GenericWorker, AHandlerCallWhileTheWorkerIsBusyIsRefusedAtOnce) {
  call(worker, kAdd, args({request("r1")}));
  ASSERT_TRUE(journal.waitFor("begin r1"));
  // Both refusals must come back without waiting. This thread opens the gate only further down, so
  // a call that waited for the handler would hang the test.
  EXPECT_EQ(failure([&] { call(handlerIf, kProcessSoapRequest, args({request("direct")})); }),
            "errno 16: processSoapRequest: the handler is busy with another request");
  EXPECT_EQ(failure([&] { call(worker, kProcess, args({request("direct")})); }),
            "errno 16: processWebServiceRequest: the handler is busy with another request");
  gate.open();
  // "end r1" is journaled inside the handler, just before it returns, so the handler may still
  // count as busy for a moment. That is why the next call is retried until it raises nothing.
  ASSERT_TRUE(journal.waitFor("end r1"));
  // Idle again: the call runs the request on this thread.
  ASSERT_TRUE(eventually([&] { return failure([&] { call(worker, kProcess, args({request("direct")})); }) == "no exception"; }));
  // One "direct" pair only: the refused attempts never reached the handler.
  EXPECT_EQ(journal.log(), (Log{"begin r1", "end r1", "begin direct", "end direct"}));
}

TEST_F(GenericWorker, QueueOperationsNeitherPostTheSemaphoreNorWakeTheConsumer) {
  Mox::Ptr<GenericIf> r = request("appended");
  const auto version = [&] { return valueOf<Mox::U32>(worker->attributeOp(Op(kRequest, Op::opVersion), nullptr, nullptr)); };
  // Baseline for the version check below: one append and one removal add 2, while the lookups and
  // refused operations in between add nothing.
  const Mox::U32 v0 = version();
  worker->attributeOp(Op(kRequest, Op::opEnq), nullptr, r);
  EXPECT_EQ(count(), 1u);
  Mox::U32 index;
  {
    // The lock covers the walk over the queue; only the index is carried out of the section, and
    // nothing else changes the queue before it is used.
    Mox::ActivityLockAnchor section;
    index = thread()->requestIteratorConst()->index();
  }
  Mox::Ptr<GenericIf> member = worker->attributeOp(Op(kRequest, Op::opGet), Mox::genericIfOfValue(index, false), nullptr);
  ASSERT_TRUE(member);
  EXPECT_TRUE(member->isConst());
  EXPECT_EQ(member->voidPtrIs(Mox::Ptr<Mox::MoxType const>(ConnectRequest::_fwkType())),
            r->voidPtrIs(Mox::Ptr<Mox::MoxType const>(ConnectRequest::_fwkType())));
  EXPECT_TRUE(valueOf<bool>(worker->attributeOp(Op(kRequest, Op::opContains), Mox::genericIfOfValue(index, false), nullptr)));
  // An index that isn't in the queue yields null, whereas a missing key, on the next line, is an
  // error.
  EXPECT_EQ(worker->attributeOp(Op(kRequest, Op::opGet), Mox::genericIfOfValue(index + 1, false), nullptr), nullptr);
  EXPECT_EQ(failure([&] { worker->attributeOp(Op(kRequest, Op::opGet), nullptr, nullptr); }), "type: mox_index");
  EXPECT_EQ(failure([&] { worker->attributeOp(Op(kRequest, Op::opNot), nullptr, nullptr); }), "not supported: request");
  // Gives a wrongly woken consumer time to journal something before the log is checked.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(journal.log().empty());  // nobody woke the consumer
  // Takes the first entry off again, so the run at the end can only come from the second append.
  EXPECT_TRUE(worker->attributeOp(Op(kRequest, Op::opDeq), nullptr, nullptr));
  EXPECT_EQ(version(), v0 + 2);
  // Appended again, it runs once something wakes the consumer.
  worker->attributeOp(Op(kRequest, Op::opEnq), nullptr, r);
  EXPECT_EQ(call(worker, kDoSemPost, args()), nullptr);
  EXPECT_TRUE(journal.waitFor("end appended"));
}

// An object wrapper holds its object once per level, typed as that level's type: a SoapThread's
// twice (as a WebServiceThread and as a SoapThread), a handler's once, a wrapper of nothing not
// at all; each reference goes with the wrapper.
TEST_F(GenericWorker, AnObjectWrapperHoldsOneReferencePerLevel) {
  // A plain pointer adds no reference of its own, so the counts below change only with the
  // wrappers.
  SoapThread* t = thread();
  const Mox::U32 threadRefs = t->references();
  const Mox::U32 handlerRefs = handler->references();
  {
    Mox::Ptr<GenericIf> again = wrap(t);
    EXPECT_EQ(t->references(), threadRefs + 2);
    Mox::Ptr<GenericIf> copy = again->clone();
    EXPECT_EQ(t->references(), threadRefs + 4);
    // Made at the base level, this wrapper has one level and adds one reference: 2 for the first
    // wrapper, 2 for its clone, 1 here, 5 in all.
    Mox::Ptr<GenericIf> root = WebServiceThread::_fwkType()->genericIf_(t, true);
    EXPECT_EQ(t->references(), threadRefs + 5);
    // The object is not a RestThread, so this wrapper holds nothing and the count stays at 5 above
    // the start.
    Mox::Ptr<GenericIf> nothing = RestThread::_fwkType()->genericIf_(t, false);
    EXPECT_EQ(t->references(), threadRefs + 5);
    Mox::Ptr<GenericIf> h = wrap(handler);
    EXPECT_EQ(handler->references(), handlerRefs + 1);
    EXPECT_EQ(copy->voidPtrIs(Mox::Ptr<Mox::MoxType const>(WebServiceThread::_fwkType())),
              static_cast<const WebServiceThread*>(t));
  }
  EXPECT_EQ(t->references(), threadRefs);
  EXPECT_EQ(handler->references(), handlerRefs);
}

// `initialized` written generically, then the start-up called again: still the one consumer, and
// the release stops and joins it.
TEST(GenericWorkerLifecycle, AWrittenInitializedFlagThenAStartUpKeepsOneConsumerThatTheReleaseJoins) {
  // Declared outside the block so that it is still capturing when the worker is released and its
  // consumer exits.
  TraceCapture traces;
  {
    Journal journal;
    Gate gate;
    gate.open();
    Mox::Ptr<GenericIf> worker = build(SoapThread::_fwkType(), args({wrap(Mox::makePtr<GatedHandler>(journal, gate))}));
    // Clears the flag while the consumer already exists. If the start-up relied on the flag alone,
    // it would create a second thread and the creation count below would be 2.
    worker->attributeOp(Op(kInitialized, Op::opSet), nullptr, Mox::genericIfOfValue(false, false));
    EXPECT_FALSE(valueOf<bool>(worker->attributeOp(Op(kInitialized, Op::opGet), nullptr, nullptr)));
    call(worker, kHandleInitialized, args());
    EXPECT_TRUE(valueOf<bool>(worker->attributeOp(Op(kInitialized, Op::opGet), nullptr, nullptr)));
    call(worker, kAdd, args({request("after")}));
    ASSERT_TRUE(journal.waitFor("end after"));
  }
  // Read only after the block has released the worker; the release joins the consumer, so its exit
  // trace is already written.
  EXPECT_EQ(traces.count("6 Consumer thread created for WebServiceThread "), 1);
  EXPECT_EQ(traces.count("6 Consumer thread exited for WebServiceThread "), 1);
}

TEST(GenericWorkerConstruction, FromArgumentLists) {
  Journal journal;
  Gate gate;
  Mox::Ptr<GenericIf> soapHandler = wrap(Mox::makePtr<GatedHandler>(journal, gate));
  auto restHandler = Mox::makePtr<NullRestHandler>();
  {
    // The argument lists in this table hold wrappers of restHandler, each with a reference. The
    // block drops them before the reference count is checked.
    struct Case {
      Mox::MoxType* type;
      Mox::Ptr<GenericIf> list;
      const char* error;
    } cases[] = {
        {SoapThread::_fwkType(), args(), "type: soapRequestHandler"},
        {SoapThread::_fwkType(), args({nullptr}), "type: soapRequestHandler"},
        {RestThread::_fwkType(), args({nullptr}), "type: restRequestHandler"},
        {RestThread::_fwkType(), args({soapHandler}), "type: SoapRequestHandler"},
        {RestThread::_fwkType(), args({wrap(restHandler), wrap(restHandler)}), "unknown argument: RestThread"},
        {SoapThread::_fwkType(), request("not a list"), "type: Mox::GenericIf::List_"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure([&] { build(c.type, c.list); }), c.error) << c.error;
  }
  EXPECT_EQ(restHandler->references(), 1u);  // nothing was built around it

  Mox::Ptr<GenericIf> rest = build(RestThread::_fwkType(), args({wrap(restHandler)}));
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->type(), RestThread::_fwkType());
  EXPECT_FALSE(rest->isConst());
  Mox::Ptr<GenericIf> back = rest->attributeOp(Op(kHandlerRef, Op::opGet), nullptr, nullptr);
  // Addresses are compared at the RestRequestHandler level on both sides, which shows that the
  // worker hands back the very handler it was given.
  EXPECT_EQ(back->voidPtrIs(Mox::Ptr<Mox::MoxType const>(RestRequestHandler::_fwkType())),
            static_cast<const RestRequestHandler*>(restHandler.ptr()));
  EXPECT_FALSE(valueOf<bool>(call(rest, kDoShutdown, args())));
}

}  // namespace
}  // namespace Ombrix
