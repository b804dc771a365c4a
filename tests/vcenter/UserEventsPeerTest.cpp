// User events and the alarm against the scripted SOAP peer.

#include "tests/vcenter/PortsPeerSupport.h"
#include "vcenter/UserEvents.h"

namespace ombrix::test {
namespace {

using namespace Ombrix;
using Strings = std::vector<std::string>;

// Sends log messages and an alarm through the state machine to the scripted SOAP peer, then checks
// the request bodies the peer received. The helper fills a request's queue with plain messages
// that have no entity and no alarm flag. Requests given to processSoapRequest have their faults
// logged, while handleLogMsgRequest and createAlarm let the exception reach the test.
Mox::Ptr<LogMsgRequest> messages(std::initializer_list<const char*> texts) {
  auto r = logMsgRequestFactory("log");
  for (const char* t : texts) r->logMsgEnq(LogMsg("", t, false));
  return r;
}

TEST_F(PortsPeerTest, MessagesBecomeUserEventsOnTheRootFolderInOrder) {
  auto r = messages({"first", "second & third", "third"});
  // Carries its own entity and alarm flag, yet the loop below expects the same root folder as for
  // the others: neither changes where the event goes.
  r->logMsgEnq(LogMsg("vm-31", "with entity and alarm", true));
  sm->processSoapRequest(r);
  const Strings sent = bodies("LogUserEvent");
  ASSERT_EQ(sent.size(), 4u);
  Strings texts;
  for (const std::string& b : sent) {
    EXPECT_EQ(target(b), "EventManager EventManager");
    EXPECT_NE(b.find("type=\"Folder\">group-d1</ns2:entity>"), std::string::npos) << b;
    texts.push_back(elementTexts(b, "ns2:msg").at(0));
  }
  // The body is compared as sent, so the ampersand appears in its escaped form.
  EXPECT_EQ(texts, (Strings{"first", "second &amp; third", "third", "with entity and alarm"}));
  // Not bracketed by status records; the queue is left as it was.
  EXPECT_TRUE(records().empty());
  Strings queued;
  for (auto it = r->logMsgIteratorConst(); it; ++it) queued.push_back(it->value().msg().str());
  EXPECT_EQ(queued.size(), 4u);
}

TEST_F(PortsPeerTest, FailedUserEventEndsTheWalk) {
  // The scripted answers are used up in order: "a" gets the reply, "b" the fault, and "c" must not
  // be sent at all, which leaves two bodies for three messages.
  peer.command("reply LogUserEvent LogUserEvent.xml");
  peer.command("fault LogUserEvent \"The entity is gone\"");
  try {
    sm->handleLogMsgRequest(messages({"a", "b", "c"}));
    ADD_FAILURE() << "no exception";
  } catch (const SoapException& e) {
    EXPECT_EQ(e.id(), SoapException::recoverableRpcException);
    EXPECT_EQ(e.what().str(), "LogUserEvent");
  }
  EXPECT_EQ(bodies("LogUserEvent").size(), 2u);

  // Through the dispatcher: logged, no restart.
  peer.command("fault LogUserEvent \"The entity is gone\"");
  // Removes what the first part recorded, so the comparison below sees the dispatcher's message
  // alone.
  recorder.clear();
  sm->processSoapRequest(messages({"a"}));
  EXPECT_EQ(recorder.logLines(), Strings{"OMBRIX_RPC_FAULT: The RPC LogUserEvent failed."});
}

TEST_F(PortsPeerTest, NoUserEventsWhileNotConnected) {
  for (SessionState state : {sessionInitial, sessionConnectionFailed}) {
    updateSessionStatus(parts.sessionStatus, state);
    sm->processSoapRequest(messages({"a", "b"}));
  }
  // Connected again, so that an empty queue and then the cleared initialized flag are what keep
  // the next two requests from sending.
  updateSessionStatus(parts.sessionStatus, sessionConnected);
  sm->processSoapRequest(messages({}));
  sm->initializedIs(false);
  sm->processSoapRequest(messages({"a"}));
  // One check covers all the requests above, as any event sent by one of them would still show
  // here.
  EXPECT_TRUE(bodies("LogUserEvent").empty());
}

TEST_F(PortsPeerTest, CreateAlarmSendsTheTervalaAlarm) {
  createAlarm(sm, sm->vim(), "host-21", "HostSystem", "switch events");
  const Strings sent = bodies("CreateAlarm");
  ASSERT_EQ(sent.size(), 1u);
  const std::string& b = sent[0];
  EXPECT_EQ(target(b), "AlarmManager AlarmManager");
  EXPECT_NE(b.find("type=\"HostSystem\">host-21</ns2:entity>"), std::string::npos) << b;
  EXPECT_EQ(elementTexts(b, "ns2:name"), Strings{"Tervala-Alarm"});
  EXPECT_EQ(elementTexts(b, "ns2:description"), Strings{"switch events"});
  EXPECT_EQ(elementTexts(b, "ns2:enabled"), Strings{"false"});
  EXPECT_NE(b.find("<ns2:expression xsi:type=\"ns2:EventAlarmExpression\">"), std::string::npos) << b;
  EXPECT_EQ(elementTexts(b, "ns2:eventType"), Strings{"TervalaEvent"});
  EXPECT_EQ(elementTexts(b, "ns2:objectType"), Strings{"HostSystem"});
  EXPECT_EQ(elementTexts(b, "ns2:status"), Strings{"red"});
  EXPECT_EQ(elementTexts(b, "ns2:toleranceRange"), Strings{"0"});
  EXPECT_EQ(elementTexts(b, "ns2:reportingFrequency"), Strings{"0"});
  for (const char* absent : {"ns2:systemName", "ns2:eventTypeId", "ns2:action", "ns2:actionFrequency"}) {
    EXPECT_TRUE(elementTexts(b, absent).empty()) << absent;
  }

  peer.command("fault CreateAlarm \"Alarm exists\"");
  try {
    createAlarm(sm, sm->vim(), "host-21", "HostSystem", "again");
    ADD_FAILURE() << "no exception";
  } catch (const SoapException& e) {
    EXPECT_EQ(e.id(), SoapException::recoverableRpcException);
    EXPECT_EQ(e.what().str(), "CreateAlarm");
  }
  // createAlarm was called directly rather than through the dispatcher, so the test releases the
  // memory of its calls itself.
  sm->vim()->releaseCallMemory();
}

}  // namespace
}  // namespace ombrix::test
