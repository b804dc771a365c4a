// Worker threads: order and exclusion per worker, parallel workers, clearing, the stop, the lock
// protocol and the refusals.
#include "webservice/WebServiceThread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mox/ActivityLock.h"
#include "mox/Clock.h"
#include "mox/Exception.h"
#include "mox/Trace.h"
#include "tests/support/Sync.h"
#include "tests/support/TraceCapture.h"
#include "webservice/GenericCalls.h"

namespace Ombrix {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;
using MoxTest::eventually;
using MoxTest::Gate;
using MoxTest::Journal;
using MoxTest::TraceCapture;

// Records "begin <name>" and "end <name>" around an optional action per request name.
class TestSoapHandler : public SoapRequestHandler {
 public:
  // Keeps a reference to the journal, which must therefore outlive the handler and the worker's
  // consumer thread.
  explicit TestSoapHandler(Journal& journal)
      : SoapRequestHandler(soapStatusFactory("soapStatus"), sessionStatusFactory("sessionStatus")), journal_(journal) {}
  // Runs on the consumer thread between the two journal entries. It is read there without a lock,
  // so tests set it before they post the first request.
  std::function<void(const std::string&)> action;
  std::atomic<int> running{0};
  // Highest value running has reached. Two requests inside the handler together would leave 2
  // here, so 1 is the evidence for one at a time.
  std::atomic<int> mostAtOnce{0};

  void processSoapRequest(const SoapRequest::PtrConst& request) override {
    const std::string name = request->name().string().str();
    int now = ++running;
    if (now > mostAtOnce) mostAtOnce = now;
    journal_.add("begin " + name);
    // The destructor writes the end entry, so it appears even when the action throws. It lowers
    // the counter before it writes, so whoever has seen "end" also finds the counter lowered. Its
    // reference to name stays valid because name is declared earlier and destroyed later.
    struct End {
      TestSoapHandler& h;
      const std::string& name;
      ~End() {
        --h.running;
        h.journal_.add("end " + name);
      }
    } end{*this, name};
    if (action) action(name);
  }

 private:
  Journal& journal_;
};

// Writes a single entry per request, because the REST tests ask just whether a request arrived,
// not how long it ran.
class TestRestHandler : public RestRequestHandler {
 public:
  explicit TestRestHandler(Journal& journal)
      : RestRequestHandler(restStatusFactory("restStatus"), sessionStatusFactory("sessionStatus")), journal_(journal) {}
  void processRestRequest(const RestRequest::PtrConst& request) override {
    journal_.add("rest " + request->name().string().str());
  }

 private:
  Journal& journal_;
};

// Stands for a plain SOAP request; the tests tell requests apart by name alone.
ConnectRequest::PtrConst soapRequest(const char* name) { return connectRequestFactory(name); }
RestRequest::PtrConst restRequest(const char* name) {
  return restRequestFactory(name, static_cast<VsDataType>(1), httpGET);
}

// Reads the stamp under the activity lock, held until the return value has been copied. Callers
// here must not already hold the lock.
double wakeUpTime(const WebServiceThread& worker) {
  Mox::ActivityLockAnchor section;
  return worker.lastWakeUpTime();
}

// The member order matters: destruction runs backwards, so the worker joins its consumer before
// the handler and then the journal go away. A Gate used by an action is a local of the test body
// and dies before these members, so a test must let the handler leave the gate before it returns.
struct SoapWorker : ::testing::Test {
  Journal journal;
  Mox::Ptr<TestSoapHandler> handler = Mox::makePtr<TestSoapHandler>(journal);
  SoapThread::Ptr worker = soapThreadFactory(handler);
};

TEST(WorkerThreadFactory, StartsTheConsumerWithTheHandlerAttached) {
  Journal journal;
  // The two clock readings enclose both factory calls, so a stamp between them shows that starting
  // up already sets the wake-up time, before a request is posted.
  const double before = Mox::now();
  auto soapHandler = Mox::makePtr<TestSoapHandler>(journal);
  auto restHandler = Mox::makePtr<TestRestHandler>(journal);
  SoapThread::Ptr soap = soapThreadFactory(soapHandler);
  RestThread::Ptr rest = restThreadFactory(restHandler);
  const double after = Mox::now();
  // The casts give both pointers the common base type, without which the list in the loop has no
  // single element type.
  for (WebServiceThread* w : {static_cast<WebServiceThread*>(soap.ptr()), static_cast<WebServiceThread*>(rest.ptr())}) {
    EXPECT_TRUE(w->initialized());
    EXPECT_FALSE(w->doShutdown());
    EXPECT_GE(wakeUpTime(*w), before);
    EXPECT_LE(wakeUpTime(*w), after);
  }
  EXPECT_EQ(soap->soapRequestHandler(), soapHandler);
  EXPECT_EQ(rest->restRequestHandler(), restHandler);
  // A second start-up changes nothing: one consumer per worker.
  soap->handleInitialized();
  soap->addWebServiceRequest(soapRequest("once"));
  ASSERT_TRUE(journal.waitFor("end once"));
  EXPECT_EQ(soapHandler->mostAtOnce, 1);
}

TEST(WorkerThreadFactory, RefusesANullHandler) {
  try {
    soapThreadFactory(nullptr);
    FAIL() << "no exception";
  } catch (const Mox::RangeException& e) {
    EXPECT_STREQ(e.what(), "null soapRequestHandler parameter to Ombrix::soapThreadFactory not allowed");
  }
  try {
    restThreadFactory(nullptr);
    FAIL() << "no exception";
  } catch (const Mox::RangeException& e) {
    EXPECT_STREQ(e.what(), "null restRequestHandler parameter to Ombrix::restThreadFactory not allowed");
  }
}

// Only r1 stops at the gate. That holds the consumer inside the handler while r2 and r3 are
// posted, so they must queue and the order is not left to timing.
TEST_F(SoapWorker, RunsRequestsInTheOrderPostedOneAtATime) {
  Gate gate;
  handler->action = [&](const std::string& name) {
    if (name == "r1") gate.pass();
  };
  worker->addWebServiceRequest(soapRequest("r1"));
  ASSERT_TRUE(journal.waitFor("begin r1"));
  // Read after "begin r1", so it is the stamp of taking r1. The comparison after the two posts
  // would otherwise race with the consumer.
  const double takenR1 = wakeUpTime(*worker);
  worker->addWebServiceRequest(soapRequest("r2"));
  worker->addWebServiceRequest(soapRequest("r3"));
  // Posting does not stamp: the consumer is busy with r1.
  EXPECT_EQ(wakeUpTime(*worker), takenR1);
  // Taken before the gate opens. r2 and r3 can be taken only once r1 has ended, so the final stamp
  // cannot be earlier than this.
  const double opened = Mox::now();
  gate.open();
  ASSERT_TRUE(journal.waitFor("end r3"));
  EXPECT_EQ(journal.log(), (Log{"begin r1", "end r1", "begin r2", "end r2", "begin r3", "end r3"}));
  EXPECT_EQ(handler->mostAtOnce, 1);
  EXPECT_GE(wakeUpTime(*worker), opened);
}

// Worker a can finish only if b's handler opens the gate. If both shared one consumer, b1 would
// stay queued behind a1 and the wait for "end a1" would fail.
TEST(WorkerThreads, DifferentWorkersRunInParallel) {
  Journal journal;
  Gate gate;
  auto blocked = Mox::makePtr<TestSoapHandler>(journal);
  auto opener = Mox::makePtr<TestSoapHandler>(journal);
  blocked->action = [&](const std::string&) { gate.pass(); };
  opener->action = [&](const std::string&) { gate.open(); };
  SoapThread::Ptr a = soapThreadFactory(blocked);
  SoapThread::Ptr b = soapThreadFactory(opener);
  a->addWebServiceRequest(soapRequest("a1"));
  ASSERT_TRUE(journal.waitFor("begin a1"));
  // a's consumer waits until b's has run a request.
  b->addWebServiceRequest(soapRequest("b1"));
  ASSERT_TRUE(journal.waitFor("end a1"));
  // One copy of the log, because the iterators compared below must come from the same vector.
  Log log = journal.log();
  EXPECT_LT(std::find(log.begin(), log.end(), "begin b1"), std::find(log.begin(), log.end(), "end a1"));
}

TEST_F(SoapWorker, ClearDropsQueuedRequestsWithoutCallingTheHandler) {
  Gate gate;
  handler->action = [&](const std::string& name) {
    if (name == "r1") gate.pass();
  };
  worker->addWebServiceRequest(soapRequest("r1"));
  // r1 has to be inside the handler before the rest is posted; a clear that came earlier could
  // drop r1 as well.
  ASSERT_TRUE(journal.waitFor("begin r1"));
  // Keeps its own handle on r2 so the count can be read after the clear: 1 is this handle, and a
  // request still in the queue would make it higher.
  ConnectRequest::PtrConst dropped = soapRequest("r2");
  worker->addWebServiceRequest(dropped);
  worker->addWebServiceRequest(soapRequest("r3"));
  worker->addWebServiceRequest(soapRequest("r4"));
  worker->clearWebServiceRequests();
  EXPECT_EQ(dropped->references(), 1u);  // the queue let go of it
  gate.open();
  // The consumer wakes once per dropped request, finds nothing, and still serves the next one.
  worker->addWebServiceRequest(soapRequest("r5"));
  ASSERT_TRUE(journal.waitFor("end r5"));
  EXPECT_EQ(journal.log(), (Log{"begin r1", "end r1", "begin r5", "end r5"}));
}

TEST_F(SoapWorker, DestroyOfABusyWorkerWaitsForTheRunningRequestAndDropsTheRest) {
  Gate gate;
  handler->action = [&](const std::string& name) {
    if (name == "r1") gate.pass();
  };
  worker->addWebServiceRequest(soapRequest("r1"));
  ASSERT_TRUE(journal.waitFor("begin r1"));
  worker->addWebServiceRequest(soapRequest("r2"));
  worker->addWebServiceRequest(soapRequest("r3"));
  // Filled on the stopper thread as soon as destroy returns and read after the join, so it needs
  // no lock of its own.
  Log atReturn;
  // destroy blocks until r1 is finished, and r1 waits for the gate. It runs on its own thread so
  // that the test thread is free to open the gate.
  std::thread stopper([&] {
    Mox::ActivityLockAnchor section;
    worker->destroy();
    atReturn = journal.log();
  });
  // The stop must be given before the gate opens. In the other order the consumer could finish r1
  // and take r2 before it learns of the stop.
  ASSERT_TRUE(eventually([&] { return worker->doShutdown(); }));
  gate.open();
  stopper.join();
  EXPECT_EQ(atReturn, (Log{"begin r1", "end r1"}));
  // The second look at the log shows that nothing ran after destroy returned.
  EXPECT_EQ(journal.log(), atReturn);
}

TEST_F(SoapWorker, DestroyOfAnIdleWorkerEndsTheConsumerAtOnce) {
  TraceCapture traces;
  worker->addWebServiceRequest(soapRequest("r1"));
  ASSERT_TRUE(journal.waitFor("end r1"));
  // "end r1" comes from inside the handler, when the consumer still has work to do. Waiting until
  // the newest trace line reports it waiting makes sure the stop meets an idle consumer.
  ASSERT_TRUE(eventually([&] {
    Log lines = traces.lines();
    return !lines.empty() && lines.back().find(" waiting.") != std::string::npos;
  }));
  // Compared again after the stop: waking up to exit does not count as a wake-up for a request and
  // leaves the stamp alone.
  const double stamped = wakeUpTime(*worker);
  {
    Mox::ActivityLockAnchor section;
    worker->destroy();
    worker->destroy();  // a second stop finds the consumer joined
  }
  EXPECT_TRUE(worker->doShutdown());
  EXPECT_EQ(wakeUpTime(*worker), stamped);
  Log lines = traces.lines();
  const std::string exited = "6 Consumer thread exited for WebServiceThread ";
  int exitedCount = 0, exitingCount = 0;
  for (const auto& l : lines) {
    // Searching backwards from position 0 can match at the start only, so this is a prefix test.
    // The result, true or false, adds 1 or 0 to the count.
    exitedCount += l.rfind(exited, 0) == 0;
    exitingCount += l.size() > 9 && l.rfind("9 Consumer thread ", 0) == 0 && l.find(" exiting.") != std::string::npos;
  }
  EXPECT_EQ(exitedCount, 1);
  EXPECT_EQ(exitingCount, 1);
  EXPECT_TRUE(traces.has("5 void Ombrix::WebServiceThread::destroy()"));
  EXPECT_TRUE(traces.has(
      "5 void Ombrix::WebServiceThread::addWebServiceRequest(const Ombrix::WebServiceRequest::PtrConst&)"));
  EXPECT_TRUE(traces.has("5 webServiceRequest: r1"));
  EXPECT_TRUE(traces.has(
      "5 virtual void Ombrix::SoapThread::processWebServiceRequest(const Ombrix::WebServiceRequest::PtrConst&)"));
}

// destroy gives the stop first and then releases the activity lock to wait for the consumer.
// Without the lock that release throws, yet the stop stays in force, which is why doShutdown is
// true after the exception.
TEST_F(SoapWorker, DestroyWithoutTheLockRaisesTheLockProtocolErrorAfterTheStopSignal) {
  try {
    worker->destroy();
    FAIL() << "no exception";
  } catch (const Mox::InternalException& e) {
    EXPECT_STREQ(e.what(), "Lock Protocol exception -- unlocking an unreleasable lock");
  }
  EXPECT_TRUE(worker->doShutdown());
  // Requests posted now are never run; the destructor joins the stopped consumer.
  worker->addWebServiceRequest(soapRequest("late"));
  // The destructor joins the consumer, so the check on the next line is final and cannot be
  // overtaken by a late run.
  worker = nullptr;
  EXPECT_FALSE(journal.contains("begin late"));
}

// Differs from the previous test in that the lock is held, but by another thread. The release is
// then attempted and fails with an errno-based exception instead of the lock protocol error.
TEST_F(SoapWorker, DestroyWhileAnotherThreadHoldsTheLockFailsToReleaseIt) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the unlock by a non-owner is itself reported by ThreadSanitizer";
#endif
  // held tells the test thread that the lock is taken; release keeps it taken until destroy has
  // failed.
  Gate held, release;
  std::thread holder([&] {
    Mox::ActivityLockAnchor section;
    held.open();
    release.pass();
  });
  held.pass();
  try {
    worker->destroy();
    FAIL() << "no exception";
  } catch (const Mox::ErrnoException& e) {
    EXPECT_STREQ(e.what(), "Failed to release the lock");
  }
  release.open();
  holder.join();
}

TEST_F(SoapWorker, AddWithTheLockHeldNeitherBlocksNorReleasesIt) {
  {
    Mox::ActivityLockAnchor section;
    worker->addWebServiceRequest(soapRequest("r1"));
    Mox::ActivityLock& lock = Mox::ActivityLockAnchor::lock();
    // The mutex answers a second lock by its owner with EDEADLK. Had posting released the lock,
    // this call would succeed and return 0.
    EXPECT_EQ(pthread_mutex_lock(&lock.mutex), EDEADLK);  // still ours
    EXPECT_EQ(lock.held.load(), 1);
    // The request is queued but cannot be taken while this section lasts; the wait after the block
    // shows that it runs once the lock is free.
    EXPECT_FALSE(journal.contains("begin r1"));  // the consumer waits for the lock to take it
  }
  ASSERT_TRUE(journal.waitFor("end r1"));
}

// The handler needs the activity lock to finish, and the thread dropping the last reference holds
// it. Joining without giving the lock up first would leave both threads waiting for each other.
TEST_F(SoapWorker, ReleaseUnderTheLockStopsTheConsumerBeforeTheHandlerGoes) {
  Gate gate;
  handler->action = [&](const std::string&) {
    gate.pass();
    Mox::ActivityLockAnchor section;  // the handler records its result: the release gave the lock up
  };
  worker->addWebServiceRequest(soapRequest("r1"));
  ASSERT_TRUE(journal.waitFor("begin r1"));
  // Fetched before the releaser starts, because that thread then assigns worker and the test
  // thread must no longer go through it.
  const StopSignal& stop = worker->exit();  // lives until the destructor has joined the consumer
  std::thread releaser([&] {
    Mox::ActivityLockAnchor section;
    worker = nullptr;
  });
  // Seeing the stop means the destructor has begun, while the closed gate keeps it from finishing.
  // The reference count below is stable in that window.
  ASSERT_TRUE(eventually([&] { return stop.given(); }));
  // The stop came while the worker, the consumer (it holds the handler's lock) and the running
  // request still held the handler.
  EXPECT_EQ(handler->references(), 4u);
  gate.open();
  releaser.join();
  EXPECT_TRUE(journal.contains("end r1"));
  EXPECT_EQ(handler->references(), 1u);
}

// The same release as before, but the caller holds no lock. The destructor must not try to give up
// a lock it does not have, so this ends without the lock protocol error that destroy raises.
TEST_F(SoapWorker, ReleaseWithoutTheLockJoinsTheConsumerDirectly) {
  Gate gate;
  handler->action = [&](const std::string&) { gate.pass(); };
  worker->addWebServiceRequest(soapRequest("r1"));
  ASSERT_TRUE(journal.waitFor("begin r1"));
  worker->addWebServiceRequest(soapRequest("r2"));
  const StopSignal& stop = worker->exit();
  Log atReturn;
  std::thread releaser([&] {
    worker = nullptr;
    // r2 was still queued when the stop was given, so its absence here shows that release drops
    // waiting requests just as destroy does.
    atReturn = journal.log();
  });
  ASSERT_TRUE(eventually([&] { return stop.given(); }));
  gate.open();
  releaser.join();
  EXPECT_EQ(atReturn, (Log{"begin r1", "end r1"}));
}

// A thread cannot join itself, so destroy called from the handler gives the stop and returns. The
// join is left to the release at the end, made from the test thread.
TEST_F(SoapWorker, DestroyFromItsOwnHandlerEndsTheConsumerAfterThatRequest) {
  handler->action = [&](const std::string& name) {
    if (name != "r1") return;
    Mox::ActivityLockAnchor section;  // as destroy asks
    worker->destroy();
  };
  {
    // The consumer needs this lock to take a request, so both posts are in before r1 starts.
    // Otherwise r1 could stop the worker before r2 was queued, and the test would not show that a
    // queued request is left alone.
    Mox::ActivityLockAnchor section;  // r2 is queued before the consumer can take r1
    worker->addWebServiceRequest(soapRequest("r1"));
    worker->addWebServiceRequest(soapRequest("r2"));
  }
  ASSERT_TRUE(journal.waitFor("end r1"));
  worker = nullptr;  // joins the consumer, which ends without taking r2
  EXPECT_EQ(journal.log(), (Log{"begin r1", "end r1"}));
}

// The action drops the last reference, so the worker's destructor runs on the very thread it would
// have to join. The consumer must then leave by itself, without touching the worker again.
TEST_F(SoapWorker, ReleaseOnItsOwnConsumerThreadEndsThatThread) {
  SoapThread::Ptr self = worker;
  handler->action = [&](const std::string&) { self = nullptr; };
  // Leaves self as the one pointer the test holds, so clearing it in the handler is what destroys
  // the worker.
  worker = nullptr;
  self->addWebServiceRequest(soapRequest("r1"));
  ASSERT_TRUE(journal.waitFor("end r1"));
  // The consumer gives up its hold on the handler as it leaves.
  ASSERT_TRUE(eventually([&] { return handler->references() == 1; }));
}

// `initialized` is a plain flag that anyone may write (also generically): the start-up and the
// stop do not rest on it.
TEST(WorkerLifecycle, ARewrittenInitializedFlagNeitherStartsASecondConsumerNorLeavesOneUnjoined) {
  // What follows the rewritten flag: another start-up, a plain release, or destroy and then a
  // release. The release case needs no branch of its own, since all three end with the pointer
  // being cleared.
  enum class Then { restart, release, destroy };
  for (Then then : {Then::restart, Then::release, Then::destroy}) {
    SCOPED_TRACE(static_cast<int>(then));
    TraceCapture traces;
    Journal journal;
    // Needed by the restart case alone; the other two post no request, so the handler never waits
    // there.
    Gate gate;
    auto handler = Mox::makePtr<TestSoapHandler>(journal);
    handler->action = [&](const std::string& name) {
      if (name == "r1") gate.pass();
    };
    SoapThread::Ptr worker = soapThreadFactory(handler);
    // The flag now says "not started" although a consumer is running. Start-up code relying on it
    // would create a second thread, and stop code relying on it would skip the join.
    worker->initializedIs(false);
    if (then == Then::restart) {
      worker->handleInitialized();
      EXPECT_TRUE(worker->initialized());
      // One consumer: r2 waits behind r1.
      worker->addWebServiceRequest(soapRequest("r1"));
      worker->addWebServiceRequest(soapRequest("r2"));
      ASSERT_TRUE(journal.waitFor("begin r1"));
      gate.open();
      ASSERT_TRUE(journal.waitFor("end r2"));
      // A second consumer could have taken r2 while r1 was still in the handler, which would show
      // as 2.
      EXPECT_EQ(handler->mostAtOnce, 1);
    } else if (then == Then::destroy) {
      Mox::ActivityLockAnchor section;
      worker->destroy();
      EXPECT_TRUE(worker->doShutdown());
    }
    // Cleared before the counts are read, because the exit line is traced no later than the join
    // in the destructor.
    worker = nullptr;
    EXPECT_EQ(traces.count("6 Consumer thread created for WebServiceThread "), 1);
    EXPECT_EQ(traces.count("6 Consumer thread exited for WebServiceThread "), 1);
  }
}

TEST_F(SoapWorker, AGenericCallFindsTheHandlerBusyWhileTheConsumerProcesses) {
  Gate gate;
  handler->action = [&](const std::string&) { gate.pass(); };
  worker->addWebServiceRequest(soapRequest("r1"));
  ASSERT_TRUE(journal.waitFor("begin r1"));
  // One call goes to the handler and one through the worker; both must meet the same handler lock.
  // Wrapping them in std::function gives the two lambdas one type for the list.
  for (auto call : {std::function<void()>([&] { genericHandlerCall(*handler, "processSoapRequest"); }),
                    std::function<void()>([&] { genericHandlerCall(*worker, "processWebServiceRequest"); })}) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const Mox::ErrnoException& e) {
      // The generic call reports EBUSY at once instead of waiting. If it waited, this test would
      // hang, since the gate opens only after the loop.
      EXPECT_EQ(e.error(), EBUSY);
      EXPECT_NE(std::string(e.what()).find(": the handler is busy with another request"), std::string::npos);
    }
  }
  gate.open();
  ASSERT_TRUE(journal.waitFor("end r1"));
  // "end r1" is written before the consumer lets go of the handler lock, so the first attempts may
  // still find it busy and are repeated.
  EXPECT_TRUE(eventually([&] {
    try {
      // The returned hold is a temporary and is released at the end of this statement, so a
      // successful probe does not leave the handler locked.
      return genericHandlerCall(*handler, "processSoapRequest").owns_lock();
    } catch (const Mox::ErrnoException&) {
      return false;
    }
  }));
}

// The reverse of the previous case: the generic call holds the handler first. The consumer waits
// for it instead of failing, so the request is delayed and not lost.
TEST_F(SoapWorker, TheConsumerWaitsForAGenericCallInProgress) {
  HandlerLock::Hold call = genericHandlerCall(*handler, "processSoapRequest");
  // Read before posting, so a strictly later stamp proves the consumer has taken r1 and is past
  // the queue.
  const double before = wakeUpTime(*worker);
  worker->addWebServiceRequest(soapRequest("r1"));
  ASSERT_TRUE(eventually([&] { return wakeUpTime(*worker) > before; }));  // taken from the queue
  // That nothing happens cannot be waited for, so the consumer gets a short time to go wrong. A
  // slow machine may hide a fault here but cannot cause a false failure.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(journal.contains("begin r1"));
  call.unlock();
  ASSERT_TRUE(journal.waitFor("end r1"));
}

TEST(WorkerThreads, RequestsOfTheWrongKindAreRefused) {
  Journal journal;
  SoapThread::Ptr soap = soapThreadFactory(Mox::makePtr<TestSoapHandler>(journal));
  RestThread::Ptr rest = restThreadFactory(Mox::makePtr<TestRestHandler>(journal));
  // The worker is held by its base type, so SOAP and REST cases fit one table. A null request is
  // refused with the same text as one of the wrong kind.
  struct Case {
    WebServiceThread* worker;
    WebServiceRequest::PtrConst request;
    const char* error;
  } cases[] = {
      {soap.ptr(), restRequest("rest"), "WebServiceRequest is not a SoapRequest"},
      {soap.ptr(), nullptr, "WebServiceRequest is not a SoapRequest"},
      {rest.ptr(), soapRequest("soap"), "WebServiceRequest is not a RestRequest"},
      {rest.ptr(), nullptr, "WebServiceRequest is not a RestRequest"},
  };
  for (const Case& c : cases) {
    try {
      // The refusal is thrown to the poster, on the posting thread, before the request reaches the
      // queue.
      c.worker->addWebServiceRequest(c.request);
      ADD_FAILURE() << "no exception for " << c.error;
    } catch (const Mox::RangeException& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    // Handed over directly, it is dropped as well.
    c.worker->processWebServiceRequest(c.request);
  }
  EXPECT_TRUE(journal.log().empty());
  // A batch is a RestRequest.
  rest->addWebServiceRequest(batchedRestRequestFactory("batch", static_cast<VsDataType>(7), httpGET));
  ASSERT_TRUE(journal.waitFor("rest batch"));
  // Requests run in the order posted, so a refused one that had slipped into the REST queue would
  // have been handled ahead of the batch. The single entry rules that out.
  EXPECT_EQ(journal.log(), (Log{"rest batch"}));
}

// One throw for each way of catching: a standard exception, a Mox exception and a plain int, which
// has no message and is traced as unknown.
TEST_F(SoapWorker, AThrowingHandlerDoesNotStopTheWorker) {
  TraceCapture traces;
  handler->action = [](const std::string& name) {
    if (name == "std") throw std::runtime_error("broken");
    if (name == "mox") Mox::throwRangeException("out of range");
    if (name == "other") throw 42;
  };
  // "fine" goes last. With one consumer working in order, its end means the three failures before
  // it were already caught and traced.
  for (const char* name : {"std", "mox", "other", "fine"}) worker->addWebServiceRequest(soapRequest(name));
  ASSERT_TRUE(journal.waitFor("end fine"));
  EXPECT_TRUE(traces.has("0 Exception processing request std: broken"));
  EXPECT_TRUE(traces.has("0 Exception processing request mox: out of range"));
  EXPECT_TRUE(traces.has("0 Unknown exception processing request other"));
}

TEST(WorkerThreads, BaseOperationsAreUnimplemented) {
  // An instance of the base class itself, not of a test handler, so the call reaches the base
  // implementation.
  auto plain = Mox::makePtr<SoapRequestHandler>(soapStatusFactory("s"), sessionStatusFactory("t"));
  // Looks for the message as a part of the text, so what surrounds it may vary. An exception of
  // another type is not caught and fails the test.
  auto check = [](auto call) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const Mox::InternalException& e) {
      EXPECT_NE(std::string(e.what()).find("Call to unimplemented base class method"), std::string::npos);
    }
  };
  check([&] { plain->processSoapRequest(soapRequest("r")); });
  check([&] { RestRequestHandler(nullptr, nullptr).processRestRequest(restRequest("r")); });
}

}  // namespace
}  // namespace Ombrix
