// Request and response kinds: construction through every factory, the reactor classes of the
// hierarchy, the enumerations' conversions, attribute names.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "mox/Trace.h"
#include "tests/support/Watch.h"
#include "webservice/WebServiceTypes.h"

namespace Ombrix {
namespace {

using Log = std::vector<std::string>;

using MoxTest::watch;

// Collects the level-5 lines of the "Ombrix" facility while it lives.
class Level5Traces {
 public:
  // The sink is set before the level is turned on, so no line is lost in between. It captures
  // this, so the object must stay where it is while it lives.
  Level5Traces() {
    Mox::traceSinkIs([this](const Mox::TraceRecord& r) {
      if (r.facility == "Ombrix" && r.level == 5) lines.emplace_back(r.text);
    });
    Mox::traceConfigIs("Ombrix=5");
  }
  // Sink and configuration are shared by the process and are reset here, not restored. Two of
  // these objects must not overlap: the end of the inner one would leave the outer one without
  // lines.
  ~Level5Traces() {
    Mox::traceConfigIs("Ombrix=off");
    Mox::traceSinkIs(nullptr);
  }
  Log lines;
};

// Counts every callback a kind's reactor class can get.
template <class T>
class AnyCallback : public T::Notifiee {
 public:
  // The override marks make this template compile only for kinds whose reactor class offers all
  // four callbacks, so a kind that lost one would be noticed at build time.
  void onSocket() override { ++calls; }
  void onTargetCallback() override { ++calls; }
  void onRequestType() override { ++calls; }
  void onInitialized() override { ++calls; }
  int calls = 0;
};

// Hides the concrete class behind functions on SoapRequest, so that one loop can test kinds that
// have different C++ types.
struct KindRow {
  const char* kind;
  SoapRequestType type;
  std::function<Mox::Ptr<SoapRequest>(const Mox::Name&)> factory;
  std::function<Mox::Ptr<SoapRequest>(const Mox::Name&)> construct;
  std::function<bool(const SoapRequest&)> isKind;
  // Registers a reactor of the kind's class, runs handleInitialized again, returns the calls.
  std::function<int(const Mox::Ptr<SoapRequest>&)> initializeAgain;
};

// T is deduced from the factory's return type, so the factory, the constructor call, the type
// check and the reactor class of a row cannot refer to different classes. The kind string and the
// enumerator are passed by hand and have to match it.
template <class T>
KindRow row(const char* kind, SoapRequestType type, Mox::Ptr<T> (*factory)(const Mox::Name&)) {
  // construct bypasses the factory; adopt takes over the new object's first reference, so the
  // caller ends up with a count of 1 on both paths. The typeid comparison asks for exactly T, and
  // a class derived from it would not pass.
  return {kind,
          type,
          [factory](const Mox::Name& n) { return Mox::Ptr<SoapRequest>(factory(n)); },
          [](const Mox::Name& n) { return Mox::Ptr<SoapRequest>(Mox::Ptr<T>::adopt(new T(n))); },
          [](const SoapRequest& r) { return typeid(r) == typeid(T); },
          [](const Mox::Ptr<SoapRequest>& r) {
            // The cast back is needed because handleInitialized and the reactor class belong to
            // the kind, not to SoapRequest.
            Mox::Ptr<T> t = Mox::ptrCast<T>(r);
            // Attached after construction, so the callbacks counted are those of the second run
            // alone.
            auto reactor = watch<AnyCallback<T>>(t);
            t->handleInitialized();
            EXPECT_TRUE(t->initialized());
            return reactor->calls;
          }};
}

// Built on the first call and then shared, so the reference stays valid for the rest of the
// process.
const std::vector<KindRow>& kinds() {
  static const std::vector<KindRow> rows = {
      row("CounterUpdateRequest", counterUpdateRequestType, &counterUpdateRequestFactory),
      row("ConnectRequest", connectRequestType, &connectRequestFactory),
      row("BlockPortRequest", blockPortRequestType, &blockPortRequestFactory),
      row("CheckForUpdatesRequest", checkForUpdatesRequestType, &checkForUpdatesRequestFactory),
      row("UpdateHostNwInfoRequest", updateHostNwInfoRequestType, &updateHostNwInfoRequestFactory),
      row("FetchDvPortRequest", fetchDvPortRequestType, &fetchDvPortRequestFactory),
      row("RefreshDvPortRequest", refreshDvPortRequestType, &refreshDvPortRequestFactory),
      row("ConnectionStatusRequest", connectionStatusRequestType, &connectionStatusRequestFactory),
      row("LogMsgRequest", logMsgRequestType, &logMsgRequestFactory),
  };
  return rows;
}

TEST(RequestKinds, EveryKindFixesItsTypeWhileConstructed) {
  // Makes a change in the number of kinds visible here, and stops the test if the table is
  // incomplete.
  ASSERT_EQ(kinds().size(), 9u);
  for (const KindRow& k : kinds()) {
    SCOPED_TRACE(k.kind);
    // The expected line is put together from the row's kind string, for example "void
    // Ombrix::ConnectRequest::handleInitialized()", so that string must equal the class name.
    const std::string trace = std::string("void Ombrix::") + k.kind + "::handleInitialized()";
    // Both ways of making a request must give the same result, which shows that initialization is
    // not something the factory alone adds.
    for (const auto& make : {k.factory, k.construct}) {
      // Has to exist before the request is made, because the line it waits for is written during
      // construction. A new one per pass keeps the two paths' lines apart.
      Level5Traces traces;
      Mox::Ptr<SoapRequest> r = make("r1");
      ASSERT_TRUE(r);
      EXPECT_TRUE(k.isKind(*r));
      EXPECT_EQ(r->name(), "r1");
      EXPECT_EQ(r->requestType(), k.type);
      EXPECT_EQ(r->references(), 1u);
      EXPECT_EQ(r->parent(), nullptr);
      EXPECT_EQ(r->socket(), 0u);
      EXPECT_TRUE(r->targetCallback().empty());
      // Exactly one line: initialization runs once on either path.
      EXPECT_EQ(traces.lines, Log{trace});
    }
    // A second run traces again and changes nothing, so nobody hears of it.
    Level5Traces traces;
    // Construction writes the first of the two expected lines and initializeAgain the second.
    Mox::Ptr<SoapRequest> r = k.factory("again");
    // The type and the initialized flag already have their final values, so setting them again is
    // no change and calls no reactor.
    EXPECT_EQ(k.initializeAgain(r), 0);
    EXPECT_EQ(traces.lines, (Log{trace, trace}));
    EXPECT_EQ(r->requestType(), k.type);
  }
}

TEST(RequestKinds, RestAndResponseFactories) {
  Mox::Ptr<RestRequest> rest = restRequestFactory("rest", vsVxlanSegment, httpGET);
  EXPECT_EQ(typeid(*rest), typeid(RestRequest));
  EXPECT_EQ(rest->name(), "rest");
  EXPECT_EQ(rest->vsDataType(), vsVxlanSegment);
  EXPECT_EQ(rest->requestType(), httpGET);
  EXPECT_TRUE(rest->endPoint().empty());
  EXPECT_EQ(rest->references(), 1u);

  Mox::Ptr<BatchedRestRequest> batch = batchedRestRequestFactory("batch", vsBatchedRequest, httpPOST);
  EXPECT_EQ(typeid(*batch), typeid(BatchedRestRequest));
  EXPECT_EQ(batch->vsDataType(), vsBatchedRequest);
  EXPECT_EQ(batch->requestType(), httpPOST);
  EXPECT_EQ(batch->restRequest("x"), nullptr);

  Mox::Ptr<RestResponse> restResponse = restResponseFactory("rr");
  EXPECT_EQ(restResponse->name(), "rr");
  EXPECT_EQ(restResponse->references(), 1u);

  // Started only now, so the list below holds the lines of the response factory and nothing from
  // the REST objects above.
  Level5Traces traces;
  Mox::Ptr<FetchDvPortResponse> response = fetchDvPortResponseFactory("FetchDvPortResponse");
  EXPECT_EQ(response->responseType(), fetchDvPortResponseType);
  EXPECT_TRUE(response->initialized());
  EXPECT_EQ(response->socket(), 0u);
  EXPECT_TRUE(response->targetCallback().empty());
  EXPECT_EQ(traces.lines, Log{"void Ombrix::FetchDvPortResponse::handleInitialized()"});
}

// Reactor classes of the request hierarchy, each logging what it hears.
class BaseReactor : public WebServiceRequest::Notifiee {
 public:
  // The log belongs to the test and is shared by all its reactors, which makes the order of calls
  // across them visible. It has to outlive every callback.
  explicit BaseReactor(Log* log) : log_(log) {}
  void onSocket() override { log_->push_back("base:socket"); }
  void onTargetCallback() override { log_->push_back("base:targetCallback"); }

 protected:
  Log* log_;
};

// onTargetCallback is left at its default here and in the next two reactors, so a change of the
// target callback is logged by the base reactor alone.
class SoapReactor : public SoapRequest::Notifiee {
 public:
  explicit SoapReactor(Log* log) : log_(log) {}
  void onSocket() override { log_->push_back("soap:socket"); }
  void onRequestType() override { log_->push_back("soap:requestType"); }

 private:
  Log* log_;
};

class CounterReactor : public CounterUpdateRequest::Notifiee {
 public:
  explicit CounterReactor(Log* log) : log_(log) {}
  void onSocket() override { log_->push_back("counter:socket"); }
  void onRequestType() override { log_->push_back("counter:requestType"); }
  void onPort() override {
    // Logged before the throw, so the log proves that the callback ran and that the exception
    // report came after it.
    log_->push_back("counter:port");
    if (throwOnPort) throw Mox::RangeException("reactor failure");
  }
  void onNotificationException(Mox::AttributeId id) override {
    log_->push_back("counter:exception " + std::to_string(id));
  }
  bool throwOnPort = false;

 private:
  Log* log_;
};

class BlockReactor : public BlockPortRequest::Notifiee {
 public:
  explicit BlockReactor(Log* log) : log_(log) {}
  void onSocket() override { log_->push_back("block:socket"); }
  // Has the same name as the counter's callback but belongs to another kind. If a counter's port
  // change ever reached it, "block:port" would appear in the log.
  void onPort() override { log_->push_back("block:port"); }

 private:
  Log* log_;
};

TEST(RequestReactors, EachSetterCallsOnlyTheReactorsOfItsDeclaringClass) {
  Log log;
  auto r = counterUpdateRequestFactory("c1");
  // The reactors are attached in the order base, soap, counter, block, and the expected logs list
  // them in that same order.
  auto base = watch<BaseReactor>(r, &log);
  auto soap = watch<SoapReactor>(r, &log);
  auto counter = watch<CounterReactor>(r, &log);
  auto block = watch<BlockReactor>(r, &log);  // another kind: sees the root's attributes only

  r->socketIs(3);
  EXPECT_EQ(log, (Log{"base:socket", "soap:socket", "counter:socket", "block:socket"}));
  log.clear();
  r->targetCallbackIs("cb");
  EXPECT_EQ(log, Log{"base:targetCallback"});
  log.clear();
  // The type is a plain attribute: it can be changed to another kind's value while the object
  // stays a CounterUpdateRequest. The base and block reactors have no callback for it.
  r->requestTypeIs(connectRequestType);
  EXPECT_EQ(log, (Log{"soap:requestType", "counter:requestType"}));
  log.clear();
  r->portIs(7);
  // Setting the value it already has is no change, so the log holds one entry for the two calls.
  r->portIs(7);
  EXPECT_EQ(log, Log{"counter:port"});
  log.clear();

  // A throwing reactor hears of its failure with the id; the setter returns normally.
  counter->throwOnPort = true;
  // The value is stored before the reactors are called, and a reactor's exception does not take it
  // back, so port() returns 8. The 514 in the log is the id of port in this class.
  r->portIs(8);
  EXPECT_EQ(r->port(), 8u);
  EXPECT_EQ(log, (Log{"counter:port", "counter:exception 514"}));
  log.clear();
  // From 3 back to 0 is a change, so all four are called. The reactor that threw is still
  // attached.
  r->socketIs(0);
  EXPECT_EQ(log, (Log{"base:socket", "soap:socket", "counter:socket", "block:socket"}));
}

TEST(RequestReactors, ResponsesFollowTheSameRule) {
  class BaseResponseReactor : public WebServiceResponse::Notifiee {
   public:
    void onSocket() override { ++socket; }
    int socket = 0;
  };
  class FetchResponseReactor : public FetchDvPortResponse::Notifiee {
   public:
    void onSocket() override { ++socket; }
    // The reactor is told the key and not the statistics; a reader fetches those from the response
    // by that key.
    void onDvPortStat(const Mox::String8& key) override { keys.push_back(key.str()); }
    int socket = 0;
    Log keys;
  };
  auto response = fetchDvPortResponseFactory("resp");
  auto base = watch<BaseResponseReactor>(response);
  auto fetch = watch<FetchResponseReactor>(response);
  response->socketIs(9);
  EXPECT_EQ(base->socket, 1);
  EXPECT_EQ(fetch->socket, 1);

  Interface::IntfStatistics stats;
  stats.inOctetsIs(100);
  response->dvPortStatIs("5", stats);
  // Equal statistics under the same key count as no change, so the key is reported once.
  response->dvPortStatIs("5", stats);
  EXPECT_EQ(fetch->keys, Log{"5"});
  EXPECT_EQ(response->dvPortStat("5"), stats);
  // A key that was never set reads as default statistics and does not throw.
  EXPECT_EQ(response->dvPortStat("6"), Interface::IntfStatistics());
}

// An id has a meaning only within its class. socket 258, requestType 386 and initialized 514 lie
// 128 apart, one step for each level of the hierarchy, and sibling classes reuse the numbers: 386
// is requestType for SOAP requests but vsDataType for REST ones, and 514 is restRequest in a
// batch.
TEST(RequestKinds, AttributeNames) {
  auto status = connectionStatusRequestFactory("s");
  EXPECT_EQ(status->attributeString(514), "initialized");
  EXPECT_EQ(status->attributeString(515), "handleInitialized");
  EXPECT_EQ(status->attributeString(386), "requestType");
  EXPECT_EQ(status->attributeString(258), "socket");
  EXPECT_EQ(status->attributeString(259), "targetCallback");

  // Queue metadata has no name of its own: the base types answer.
  auto fetch = fetchDvPortRequestFactory("f");
  // Compared with what a plain Entity answers, so the test does not depend on the wording used for
  // an unknown id.
  EXPECT_EQ(fetch->attributeString(517), Mox::Entity("x").attributeString(517));
  EXPECT_EQ(fetch->attributeString(518), "dvPort");
  EXPECT_EQ(fetch->attributeString(520), "handleInitialized");
  auto logMsgs = logMsgRequestFactory("l");
  EXPECT_EQ(logMsgs->attributeString(514), Mox::Entity("x").attributeString(514));
  EXPECT_EQ(logMsgs->attributeString(515), "logMsg");

  auto rest = restRequestFactory("r", vsHeartbeat, httpGET);
  EXPECT_EQ(rest->attributeString(386), "vsDataType");
  EXPECT_EQ(rest->attributeString(391), "toEndPoint");
  auto batch = batchedRestRequestFactory("b", vsBatchedRequest, httpGET);
  EXPECT_EQ(batch->attributeString(514), "restRequest");
  EXPECT_EQ(batch->attributeString(390), "optionalArg");
  // These constants are the numbers that callers see, so moving an attribute within its class
  // fails here.
  EXPECT_EQ(FetchDvPortResponse::kDvPortStat, 517u);
  EXPECT_EQ(SoapResponse::kResponseType, 386u);
}

// Entries keep their index for as long as they are queued. Reactors hear an index when an entry is
// added and again when it is taken.
TEST(RequestKinds, PortAndLogQueues) {
  class PortReactor : public FetchDvPortRequest::Notifiee {
   public:
    void onDvPort(Mox::U32 index) override { indexes.push_back(index); }
    void onDvPortMetadata() override { ++metadata; }
    std::vector<Mox::U32> indexes;
    int metadata = 0;
  };
  auto fetch = fetchDvPortRequestFactory("f");
  EXPECT_EQ(fetch->dvPortMetadata().headIndex, 0u);
  EXPECT_EQ(fetch->dvPortMetadata().nextIndex, 0u);
  auto reactor = watch<PortReactor>(fetch);
  fetch->dvPortEnq(1025);
  fetch->dvPortEnq(7);
  EXPECT_EQ(fetch->dvPort(1), 7u);
  // Index 5 was never filled; reading it gives 0 and does not throw.
  EXPECT_EQ(fetch->dvPort(5), 0u);
  std::vector<Mox::U32> ports;
  // Walking the queue takes nothing out: the first dequeue below still returns 1025.
  for (auto it = fetch->dvPortIteratorConst(); it; ++it) ports.push_back(it->value());
  EXPECT_EQ(ports, (std::vector<Mox::U32>{1025, 7}));
  EXPECT_EQ(fetch->dvPortDeq(), 1025u);
  EXPECT_EQ(fetch->dvPortDeq(), 7u);
  // An empty queue also answers 0, so the value alone does not tell an empty queue from a queued
  // port 0.
  EXPECT_EQ(fetch->dvPortDeq(), 0u);
  // Two additions at 0 and 1, then two removals at 0 and 1. The dequeue from the empty queue
  // reports nothing.
  EXPECT_EQ(reactor->indexes, (std::vector<Mox::U32>{0, 1, 0, 1}));

  fetch->dvPortMetadataIs({0, 10});
  // Unlike the ordinary setters, this one notifies even when the value is the same, hence 2. The
  // count also shows that adding and taking entries did not report metadata.
  fetch->dvPortMetadataIs({0, 10});
  EXPECT_EQ(reactor->metadata, 2);
  // The next index was moved to 10 above, so this entry is stored there and not at 2.
  fetch->dvPortEnq(3);
  EXPECT_EQ(reactor->indexes.back(), 10u);

  auto logs = logMsgRequestFactory("l");
  // Taking from the empty queue gives a default message and must not move the indexes: the entry
  // added next is still found at 0.
  EXPECT_EQ(logs->logMsgDeq(), LogMsg());
  logs->logMsgEnq(LogMsg("vm-1", "hello", true));
  EXPECT_EQ(logs->logMsg(0), LogMsg("vm-1", "hello", true));
}

TEST(Enumerations, NumbersNamesAndTextForms) {
  // A value can be made from its number or from its exact name, and both forms give the same
  // enumerators.
  EXPECT_EQ(SoapRequestTypeInstance(9), logMsgRequestType);
  EXPECT_EQ(SoapRequestTypeInstance(Mox::String8("fetchDvPortRequestType")), fetchDvPortRequestType);
  EXPECT_EQ(RestRequestTypeInstance(Mox::String8("httpDELETE")), httpDELETE);
  EXPECT_EQ(SoapResponseTypeInstance(1), fetchDvPortResponseType);

  // The conversions are wrapped in functions so that they throw inside the try block below and not
  // while the table is built. The refused texts include a wrong case, a quoted name, the numbered
  // form and the empty string; each error carries just the name of the type.
  struct Bad {
    std::function<void()> call;
    const char* text;
  } bad[] = {
      {[] { SoapRequestTypeInstance(10); }, "SoapRequestType"},
      {[] { SoapResponseTypeInstance(2); }, "SoapResponseType"},
      {[] { RestRequestTypeInstance(5); }, "RestRequestType"},
      {[] { RestRequestTypeInstance(Mox::String8("httpget")); }, "RestRequestType"},
      {[] { RestRequestTypeInstance(Mox::String8("'httpGET'")); }, "RestRequestType"},
      {[] { RestRequestTypeInstance(Mox::String8("RestRequestType(1)")); }, "RestRequestType"},
      {[] { SoapResponseTypeInstance(Mox::String8("")); }, "SoapResponseType"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    try {
      b.call();
      ADD_FAILURE() << "no range error";
    } catch (const Mox::RangeException& e) {
      EXPECT_STREQ(e.what(), b.text);
    }
  }

  // Printing never refuses here: a value without a name is shown as its type and number.
  EXPECT_EQ(stringValue(static_cast<SoapRequestType>(12)), "SoapRequestType(12)");
  EXPECT_EQ(valueToStrep(static_cast<SoapRequestType>(12)), "'SoapRequestType(12)'");
  // The number is printed as signed, so the largest 32-bit value appears as -1.
  EXPECT_EQ(stringValue(static_cast<SoapRequestType>(4294967295u)), "SoapRequestType(-1)");
  std::ostringstream os;
  os << static_cast<SoapRequestType>(12) << ' ' << httpPUT;
  EXPECT_EQ(os.str(), "SoapRequestType(12) httpPUT");
  EXPECT_EQ(valueToStrep(fetchDvPortRequestType), "'fetchDvPortRequestType'");
  // The quoted form made by valueToStrep is what strepToValue reads, whereas the Instance
  // functions above take the name without quotes.
  EXPECT_EQ(Mox::strepToValue<RestRequestType>(valueToStrep(httpDELETE)), httpDELETE);
  EXPECT_EQ(Mox::strepToValue<SoapResponseType>(valueToStrep(unknownSoapResponseType)), unknownSoapResponseType);
  // The round trip works for named values only: 12 can be written as text, but that text cannot be
  // read back.
  EXPECT_THROW(Mox::strepToValue<SoapRequestType>("'SoapRequestType(12)'"), Mox::RangeException);
}

}  // namespace
}  // namespace Ombrix
