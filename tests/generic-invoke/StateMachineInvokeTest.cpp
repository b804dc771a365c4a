// Both state machines through the generic interface: built from argument lists, their handlers
// called with their checks, and refused while their worker holds their session.
#include <gtest/gtest.h>

#include <string>
#include <future>
#include <thread>

#include "inventory/Inventory.h"
#include "mox/ActivityLock.h"
#include "platform/StateDb.h"
#include "tests/generic-invoke/InvokeSupport.h"
#include "vcenter/Ombrix.h"
#include "vshield/Draskel.h"

namespace Ombrix {
namespace {

using namespace MoxTest;
using Mox::GenericIf;

// These ids choose the attribute in each Op. Both machines share 132 for processing a request, but
// their initialized flag and handler have separate ids: 275 and 276 for OmbrixSm, 267 and 268 for
// DraskelSm.
enum : Mox::AttributeId {
  kProcessRequest = 132, kInstance = 258, kHandleConnectRequest = 263, kHandleLogMsgRequest = 270,
  kSmInitialized = 275, kSmHandleInitialized = 276, kVsInitialized = 267, kVsHandleInitialized = 268,
};

Mox::Ptr<GenericIf> text(const char* s) { return Mox::genericIfOfValue(Mox::String8(s), false); }
Mox::Ptr<GenericIf> flag(bool b) { return Mox::genericIfOfValue(b, false); }

// One non-const wrapper for each reference the two constructors take. Each test makes its own
// Parts, so no object carries over between tests.
struct Parts {
  Mox::Ptr<GenericIf> soapStatus = wrap(soapStatusFactory("soapStatus"));
  Mox::Ptr<GenericIf> restStatus = wrap(restStatusFactory("restStatus"));
  Mox::Ptr<GenericIf> sessionStatus = wrap(sessionStatusFactory("sessionStatus"));
  Mox::Ptr<GenericIf> viConfig = wrap(viConfigFactory("viConfig"));
  Mox::Ptr<GenericIf> vsConfig = wrap(vsConfigFactory("vsConfig"));
  Mox::Ptr<GenericIf> vi = wrap(vIFactory("vi"));
  Mox::Ptr<GenericIf> vs = wrap(vSFactory("vs"));
};

TEST(GenericStateMachineConstruction, OmbrixSmFromSixArguments) {
  Parts p;
  // The error is the whole string failure() returns, kind included. A missing argument is reported
  // by its parameter's name, a wrongly typed one by the type that was passed: a null third member
  // gives "type: instance", while flag(true) in that place gives "type: bool". Arguments are
  // checked from the left, so a list holding just soapStatus stops at sessionStatus.
  struct Case {
    Mox::Ptr<GenericIf> list;
    const char* error;
  } cases[] = {
      {args(), "type: soapStatus"},
      {args({p.soapStatus}), "type: sessionStatus"},
      {args({p.soapStatus, p.sessionStatus, nullptr, p.viConfig, p.vi, flag(false)}), "type: instance"},
      {args({p.soapStatus, p.sessionStatus, text("x"), p.viConfig, p.vi}), "type: exitOnConnectionError"},
      {args({p.soapStatus, p.sessionStatus, text("x"), p.viConfig, p.vi, nullptr}), "type: exitOnConnectionError"},
      {args({p.soapStatus, p.sessionStatus, text("x"), p.vi, p.vi, flag(false)}), "type: VI"},
      {args({p.soapStatus, p.sessionStatus, flag(true), p.viConfig, p.vi, flag(false)}), "type: bool"},
      {args({p.soapStatus, p.sessionStatus, text("x"), p.viConfig, p.vi, flag(false), flag(false)}),
       "unknown argument: OmbrixSm"},
      {text("no list"), "type: Mox::GenericIf::List_"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure([&] { build(OmbrixSm::_fwkType(), c.list); }), c.error) << c.error;

  Mox::Ptr<GenericIf> sm =
      build(OmbrixSm::_fwkType(), args({p.soapStatus, p.sessionStatus, text("UpdateThread"), p.viConfig, p.vi, flag(true)}));
  ASSERT_TRUE(sm);
  EXPECT_EQ(sm->type(), OmbrixSm::_fwkType());
  EXPECT_FALSE(sm->isConst());
  // The third list member comes back as the instance attribute, which shows that the arguments
  // reach the machine in the order listed.
  EXPECT_EQ(valueOf<Mox::String8>(sm->attributeOp(Op(kInstance, Op::opGet), nullptr, nullptr)), "UpdateThread");
  // The flag already reads true after construction, with no call of handleInitialized.
  EXPECT_TRUE(valueOf<bool>(sm->attributeOp(Op(kSmInitialized, Op::opGet), nullptr, nullptr)));
  // The reference parameters may be left empty: the factory stores them unchanged.
  EXPECT_TRUE(build(OmbrixSm::_fwkType(), args({nullptr, nullptr, text("lone"), nullptr, nullptr, flag(false)})));
}

TEST(GenericStateMachineConstruction, DraskelSmFromFiveArguments) {
  Parts p;
  // There is no instance argument here, so the flag is the fifth member. A null flag is refused as
  // a type error, whereas a null reference passes that check and is refused by the factory with a
  // range error.
  struct Case {
    Mox::Ptr<GenericIf> list;
    const char* error;
  } cases[] = {
      {args(), "type: restStatus"},
      {args({p.restStatus, p.sessionStatus, p.vsConfig, p.vs}), "type: exitOnConnectionError"},
      {args({p.restStatus, p.sessionStatus, p.vsConfig, p.vs, nullptr}), "type: exitOnConnectionError"},
      {args({p.soapStatus, p.sessionStatus, p.vsConfig, p.vs, flag(false)}), "type: SoapStatus"},
      {args({p.restStatus, p.sessionStatus, p.vsConfig, p.vs, flag(false), flag(false)}), "unknown argument: DraskelSm"},
      // The factory needs every reference and says so.
      {args({p.restStatus, p.sessionStatus, nullptr, p.vs, flag(false)}),
       "range: null vsConfig parameter to Ombrix::draskelSmFactory not allowed"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure([&] { build(DraskelSm::_fwkType(), c.list); }), c.error) << c.error;

  Mox::Ptr<GenericIf> sm = build(DraskelSm::_fwkType(), args({p.restStatus, p.sessionStatus, p.vsConfig, p.vs, flag(false)}));
  ASSERT_TRUE(sm);
  EXPECT_EQ(sm->type(), DraskelSm::_fwkType());
  EXPECT_FALSE(sm->isConst());
  EXPECT_TRUE(valueOf<bool>(sm->attributeOp(Op(kVsInitialized, Op::opGet), nullptr, nullptr)));
}

// sm and w refer to the same machine, so a test can call through the wrapper and check the result
// on the typed pointer.
struct GenericOmbrixSm : ::testing::Test {
  Mox::Ptr<SoapStatus> soapStatus = soapStatusFactory("soapStatus");
  Mox::Ptr<SessionStatus> sessionStatus = sessionStatusFactory("sessionStatus");
  Mox::Ptr<OmbrixSm> sm = ombrixSmFactory(soapStatus, sessionStatus, "other", viConfigFactory("viConfig"), vIFactory("vi"), false);
  Mox::Ptr<GenericIf> w = wrap(sm);
};

TEST_F(GenericOmbrixSm, HandlerCallsCheckTheirArgumentsFirst) {
  // Too few, too many and wrongly typed arguments are each refused with their own text.
  // handleInitialized takes no arguments, so a single flag is already one too many.
  struct Case {
    Mox::AttributeId id;
    Mox::Ptr<GenericIf> list;
    const char* error;
  } cases[] = {
      {kHandleConnectRequest, args({wrap(blockPortRequestFactory("b"))}), "type: BlockPortRequest"},
      {kHandleConnectRequest, args(), "type: connectRequest"},
      {kHandleConnectRequest, args({nullptr}), "type: connectRequest"},
      {kHandleLogMsgRequest, args({wrap(logMsgRequestFactory("l")), wrap(logMsgRequestFactory("m"))}),
       "unknown argument: handleLogMsgRequest"},
      {kSmHandleInitialized, args({flag(true)}), "unknown argument: handleInitialized"},
      {kProcessRequest, args({wrap(restRequestFactory("r", vsHeartbeat, httpGET))}), "type: RestRequest"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure([&] { call(w, c.id, c.list); }), c.error) << c.error;
  // The empty list would give "type: connectRequest" in a call, so this text shows that the
  // operation is checked before the arguments.
  EXPECT_EQ(failure([&] { w->attributeOp(Op(kHandleConnectRequest, Op::opSet), args(), nullptr); }),
            "not supported: handleConnectRequest");
  // Calls go through a const wrapper: they are operation 0.
  EXPECT_EQ(call(wrap(sm, true), kProcessRequest, args({wrap(connectionStatusRequestFactory("c"))})), nullptr);
  EXPECT_EQ(call(w, kSmHandleInitialized, args()), nullptr);
  EXPECT_TRUE(sm->initialized());
}

// A state machine's wrapper answers processSoapRequest or processRestRequest (132) itself: the
// operation is checked before the instance, as for every function, so a wrapper of nothing
// refuses a write as not supported and a call with its own type error.
TEST(GenericStateMachineWrapper, AnswersItsProcessRequestItselfOperationFirst) {
  struct Case {
    Mox::MoxType* type;
    const char* notSupported;
    const char* noInstance;
  } cases[] = {
      {OmbrixSm::_fwkType(), "not supported: processSoapRequest", "type: OmbrixSm"},
      {DraskelSm::_fwkType(), "not supported: processRestRequest", "type: DraskelSm"},
  };
  for (const Case& c : cases) {
    // This gives a wrapper that is itself not null but holds no machine, which is why the
    // assertion on it passes and the calls below still fail.
    Mox::Ptr<GenericIf> nothing = c.type->genericIf_(nullptr, false);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(failure([&] { nothing->attributeOp(Op(kProcessRequest, Op::opSet), args(), nullptr); }), c.notSupported);
    EXPECT_EQ(failure([&] { call(nothing, kProcessRequest, args({wrap(connectionStatusRequestFactory("c"))})); }),
              c.noInstance);
  }
}

// What the worker's consumer holds while it processes a request of the state machine.
class WorkerBusy {
 public:
  // The hold is taken on a second thread, and the constructor returns only once held_ is set.
  // Without that wait, a test could make its call before the lock is taken and see it succeed. The
  // lock is captured by reference and must outlive this object.
  explicit WorkerBusy(const HandlerLock& lock) : t_([this, &lock] {
    HandlerLock::Hold hold = lock.hold();
    held_.set_value();
    release_.get_future().wait();
  }) {
    held_.get_future().wait();
  }
  // The release must come before the join: the thread waits for it, so joining first would never
  // return. The hold ends with the thread's function, so the lock is free again once the
  // destructor is done.
  ~WorkerBusy() {
    release_.set_value();
    t_.join();
  }

 private:
  // The promises must stay declared before t_. Members are initialized in this order, and the
  // thread uses both promises as soon as it starts.
  std::promise<void> held_, release_;
  std::thread t_;
};

TEST_F(GenericOmbrixSm, CallsWhileTheWorkerHoldsTheSessionAreRefusedAtOnce) {
  {
    // The hold lasts until the end of this block, on the far side of the calls. A call that waited
    // for the lock instead of failing would therefore hang the test.
    WorkerBusy busy(sm->processing());
    for (Mox::AttributeId id : {kProcessRequest, kHandleConnectRequest}) {
      const std::string error = failure([&] { call(w, id, args({wrap(connectRequestFactory("c"))})); });
      // Errno 16 is EBUSY on Linux. The two ends of the message are matched separately, which
      // leaves open the function name between them.
      EXPECT_NE(error.find("errno 16: "), std::string::npos) << error;
      EXPECT_NE(error.find(": the handler is busy with another request"), std::string::npos) << error;
    }
    EXPECT_EQ(failure([&] { call(w, kSmHandleInitialized, args()); }),
              "errno 16: handleInitialized: the handler is busy with another request");
  }
  // The hold ended with the block above, so a handler call goes through again.
  EXPECT_EQ(failure([&] { call(w, kHandleLogMsgRequest, args({wrap(logMsgRequestFactory("l"))})); }), "no exception");
}

TEST(GenericDraskelSm, CallsAndTheBusySession) {
  Parts p;
  Mox::Ptr<GenericIf> w = build(DraskelSm::_fwkType(), args({p.restStatus, p.sessionStatus, p.vsConfig, p.vs, flag(false)}));
  // A plain pointer to the machine inside w, used to read its state directly; w has to stay alive
  // as long as sm is used.
  auto* sm = const_cast<DraskelSm*>(w->voidPtrAs<DraskelSm>(DraskelSm::_fwkType()));
  EXPECT_EQ(failure([&] { call(w, kProcessRequest, args({wrap(connectRequestFactory("c"))})); }), "type: ConnectRequest");
  // The batch is given no requests. The same wrapper is refused below while the lock is held and
  // accepted afterwards, so that refusal comes from the lock and not from the argument.
  Mox::Ptr<GenericIf> batch = wrap(batchedRestRequestFactory("b", vsBatchedRequest, httpGET));
  EXPECT_EQ(failure([&] { call(w, kProcessRequest, args({batch, batch})); }), "unknown argument: processRestRequest");
  // Unlike a null reference given to the constructor, a null request is stopped by the argument
  // check and reported under the parameter's name.
  EXPECT_EQ(failure([&] { call(w, kProcessRequest, args({nullptr})); }), "type: restRequest");
  {
    WorkerBusy busy(sm->processing());
    EXPECT_EQ(failure([&] { call(w, kProcessRequest, args({batch})); }),
              "errno 16: processRestRequest: the handler is busy with another request");
    EXPECT_EQ(failure([&] { call(w, kVsHandleInitialized, args()); }),
              "errno 16: handleInitialized: the handler is busy with another request");
  }
  // An empty batch: nothing to send.
  EXPECT_EQ(call(w, kProcessRequest, args({batch})), nullptr);
  // The machine starts out initialized, so the flag is cleared first. Otherwise the last check
  // would pass even if handleInitialized did nothing.
  w->attributeOp(Op(kVsInitialized, Op::opSet), nullptr, flag(false));
  EXPECT_FALSE(sm->initialized());
  call(w, kVsHandleInitialized, args());
  EXPECT_TRUE(sm->initialized());
}

}  // namespace
}  // namespace Ombrix
