// The state-database stand-ins: enumeration codes, configuration settings and the secret
// password, the status setters, the session writer, the vShield model and its age test.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mox/MoxType.h"
#include "platform/StateDb.h"
#include "tests/support/Watch.h"

namespace Ombrix {
namespace {

using MoxTest::watch;

// The numbers are written out by hand so that reordering or inserting an enumerator fails here.
TEST(StateDb, EnumerationCodes) {
  EXPECT_EQ(sessionInitial, 0u);
  EXPECT_EQ(sessionConnectionFailed, 1u);
  EXPECT_EQ(sessionConnected, 2u);
  EXPECT_EQ(soapSuccess, 0u);
  EXPECT_EQ(soapFailure, 1u);
  const SoapMsgType msgs[] = {waitForUpdatesMsg, createCollectorForEventsMsg, createFilterMsg, fetchDVPortsMsg,
                              refreshDVPortStateMsg, loginMsg, setCollectorPageSizeMsg, retrieveServiceContentMsg,
                              queryNetworkHintMsg, currentTimeMsg};
  // Paired with msgs by index. The codes jump from 7 to 9: 8 belongs to no message, and the last
  // check of this test uses it as the unnamed value.
  const Mox::U32 codes[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(msgs[i], codes[i]);
  const VsDataType kinds[] = {vsHeartbeat, vsCluster, vsMulticastAddrRange, vsNetworkScope, vsVniRange,
                              vsVxlanSegment, vsBatchedRequest};
  // Data kinds count from 1 without a gap, so kinds[0], vsHeartbeat, is 1 and kinds[6],
  // vsBatchedRequest, is 7.
  for (Mox::U32 i = 0; i < 7; ++i) EXPECT_EQ(kinds[i], i + 1);
  // Traces print the text forms.
  EXPECT_EQ(stringValue(sessionConnected).str(), "sessionConnected");
  EXPECT_EQ(stringValue(vsVniRange).str(), "vsVniRange");
  EXPECT_EQ(stringValue(soapFailure).str(), "soapFailure");
  // A value without an enumerator still gets a text, made of the type name and the number, so a
  // trace of an unexpected code stays readable.
  EXPECT_EQ(stringValue(static_cast<SoapMsgType>(8)).str(), "SoapMsgType(8)");
}

TEST(StateDb, SoapMessageDisplayTexts) {
  std::set<std::string> seen;
  for (Mox::U32 code : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 10u, 11u}) {
    const auto type = static_cast<SoapMsgType>(code);
    const Mox::String8 text = SoapStatus::soapMsgDisplay(type);
    EXPECT_FALSE(text.empty());
    // Asking twice must give the same text, since it serves as a key.
    EXPECT_EQ(SoapStatus::soapMsgDisplay(type), text);
    seen.insert(text.str());
  }
  // The set drops duplicates, so two message types sharing one text would leave fewer than ten
  // entries.
  EXPECT_EQ(seen.size(), 10u);  // the status accounting tells the calls apart by these texts
  EXPECT_EQ(SoapStatus::soapMsgDisplay(loginMsg).str(), "Login");
  EXPECT_EQ(SoapStatus::soapMsgDisplay(static_cast<SoapMsgType>(8)).str(), "SoapMsgType(8)");
}

TEST(StateDb, ConfigurationsVerifyByDefaultAndKeepThePasswordSecret) {
  auto vi = viConfigFactory("vc");
  EXPECT_TRUE(vi->url().empty() && vi->username().empty() && vi->password().empty());
  EXPECT_TRUE(vi->caFile().empty());  // the system store
  EXPECT_FALSE(vi->insecureSkipVerify());
  auto vs = vsConfigFactory("vsm");
  EXPECT_TRUE(vs->caFile().empty());
  EXPECT_FALSE(vs->insecureSkipVerify());

  vi->passwordIs("s3cret");
  EXPECT_EQ(vi->password().str(), "s3cret");  // the client reads it to log in
  // Both configuration types go through the same checks by way of their descriptors. The flag must
  // sit on the password alone: the loop over the other names fails if one of them is marked secret
  // too.
  for (const Mox::Type* t : {ViConfig::_fwkType()->descriptor(), VsConfig::_fwkType()->descriptor()}) {
    const Mox::AttrInfo* pw = t->attr("password");
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(pw, nullptr);
    EXPECT_TRUE(pw->flags & Mox::kAttrSecret) << t->name();
    for (const char* other : {"url", "username", "caFile", "insecureSkipVerify"}) {
      EXPECT_FALSE(t->attr(other)->flags & Mox::kAttrSecret) << other;
    }
  }
  // The three texts the clients read come first, in this order.
  EXPECT_EQ(ViConfig::kUrl, 258u);
  // Attribute numbers run on from 258 in declaration order, so an attribute put before or between
  // these three would shift them and fail here.
  EXPECT_EQ(ViConfig::kUsername, 259u);
  EXPECT_EQ(ViConfig::kPassword, 260u);
  EXPECT_EQ(VsConfig::kPassword, 260u);
}

// The status setters are virtual: an agent may subclass the status to see every record.
class CountingStatus : public SoapStatus {
 public:
  using SoapStatus::SoapStatus;
  // Counts the call and then hands the value to the base setter, which stores it and notifies.
  // Without that second step the watcher would stay silent and the stored text would not change.
  void lastMsgSentIs(Mox::String8 v) override {
    ++sent;
    SoapStatus::lastMsgSentIs(std::move(v));
  }
  int sent = 0;
};

// Adds both callbacks into one counter, so the test below can compare the total number of
// notifications with the number of setter calls.
class SoapStatusWatch : public SoapStatus::Notifiee {
 public:
  void onLastMsgSent() override { ++calls; }
  void onSuccessCount() override { ++calls; }
  int calls = 0;
};

TEST(StateDb, StatusSettersAreVirtualAndNotify) {
  auto s = Mox::makePtr<CountingStatus>(Mox::Name("soap"));
  auto w = watch<SoapStatusWatch>(Mox::Ptr<SoapStatus>(s));
  // Calling through the base pointer is the point: the override is reached only if the setter is
  // virtual.
  SoapStatus* base = s.ptr();
  base->lastMsgSentIs(SoapStatus::soapMsgDisplay(loginMsg));
  base->successCountIs(base->successCount() + 1);
  base->lastMsgSentIs(SoapStatus::soapMsgDisplay(loginMsg));
  EXPECT_EQ(s->sent, 2);
  // Three setter calls give two notifications: the first Login text and the success count going
  // from 0 to 1. The second Login equals the stored text, so the override counts it but no watcher
  // hears of it.
  EXPECT_EQ(w->calls, 2);
  EXPECT_EQ(s->lastMsgSent().str(), "Login");
  // The two status types number their attributes separately. 258 is the last result time in
  // SoapStatus but the last message sent in RestStatus, so a number means nothing without its
  // type.
  EXPECT_EQ(SoapStatus::kLastResultTime, 258u);
  EXPECT_EQ(SoapStatus::kLastErrorText, 268u);
  EXPECT_EQ(RestStatus::kLastMsgSent, 258u);
  EXPECT_EQ(RestStatus::kLastErrorText, 267u);
  auto r = restStatusFactory("rest");
  EXPECT_EQ(r->successCount(), 0u);
  EXPECT_EQ(r->responseTime(), 0.0);
}

// Reads the state back from the notifier inside the callback, so the recorded list also shows that
// the new value is stored before watchers are told.
class SessionWatch : public SessionStatus::Notifiee {
 public:
  void onSessionState() override { states.push_back(notifier()->sessionState()); }
  std::vector<SessionState> states;
};

TEST(StateDb, UpdateSessionStatusStoresAndNotifies) {
  auto s = sessionStatusFactory("session");
  EXPECT_EQ(s->sessionState(), sessionInitial);
  auto w = watch<SessionWatch>(s);
  updateSessionStatus(s, sessionConnectionFailed);
  updateSessionStatus(s, sessionConnectionFailed);
  updateSessionStatus(s, sessionConnected);
  EXPECT_EQ(s->sessionState(), sessionConnected);
  // Three updates leave two entries, because repeating sessionConnectionFailed changes nothing and
  // is not announced.
  EXPECT_EQ(w->states, (std::vector<SessionState>{sessionConnectionFailed, sessionConnected}));
  updateSessionStatus(nullptr, sessionConnected);  // no status entity: nothing to record
}

// Logs the collection and the key of each callback. An entry does not tell whether the member was
// added or removed, so the test clears the log before the pass it wants to observe.
class VsWatch : public VS::Notifiee {
 public:
  void onVniRange(const Mox::Name& k) override { log.push_back("vniRange " + k.str()); }
  void onVxlanSegment(const Mox::Name& k) override { log.push_back("vxlanSegment " + k.str()); }
  std::vector<std::string> log;
};

TEST(StateDb, VsCollectionsFindOrCreateWithTheirKindAndRemoveWhileWalking) {
  auto vs = vSFactory("vs");
  auto w = watch<VsWatch>(vs);
  auto r = vs->vniRangeIs("segmentrange-1", vsVniRange);
  EXPECT_EQ(r->vsDataType(), vsVniRange);
  // The same name and kind return the existing object, not a new one. The next line shows that a
  // known name with another kind throws rather than returning a member of the wrong kind.
  EXPECT_EQ(vs->vniRangeIs("segmentrange-1", vsVniRange), r);
  EXPECT_THROW(vs->vniRangeIs("segmentrange-1", vsCluster), Mox::NameInUseException);
  vs->vniRangeIs("segmentrange-2", vsVniRange);
  vs->vxlanSegmentIs("virtualwire-1", vsVxlanSegment)->dvsPortGroupIs("dvportgroup-1", true);
  EXPECT_TRUE(vs->vxlanSegment("virtualwire-1")->dvsPortGroup("dvportgroup-1"));
  // A plain lookup of an unknown name gives null.
  EXPECT_EQ(vs->cluster("domain-c1"), nullptr);

  // The reconciler's deletion pass: remove the current member and walk on.
  w->log.clear();
  int visited = 0;
  // The member under the iterator is deleted before the iterator advances, so the iterator must
  // stay usable after its current member has left the collection.
  for (auto it = vs->vniRangeIterator(); it; ++it, ++visited) vs->vniRangeDel(it->name());
  // Two visits for two members: the deletions made the walk neither skip nor repeat one.
  EXPECT_EQ(visited, 2);
  EXPECT_FALSE(vs->vniRangeIteratorConst());
  // Sorted because the order of the walk is not what is tested, only that each removal is
  // announced once.
  std::sort(w->log.begin(), w->log.end());
  EXPECT_EQ(w->log, (std::vector<std::string>{"vniRange segmentrange-1", "vniRange segmentrange-2"}));
  EXPECT_NE(vs->vxlanSegment("virtualwire-1"), nullptr);
}

// The setters are called through a VsDataModel reference to a Cluster subclass. The count shows
// that revisionIs dispatches to the override, and the display name set through the base is read
// back from the cluster.
TEST(StateDb, VsDataModelSettersAreTheBasesVirtuals) {
  struct Spy : Cluster {
    using Cluster::Cluster;
    void revisionIs(Mox::U32 v) override {
      ++calls;
      Cluster::revisionIs(v);
    }
    int calls = 0;
  };
  auto c = Mox::makePtr<Spy>(Mox::Name("domain-c7"), vsCluster);
  VsDataModel& base = *c;
  base.displayNameIs("Cluster 7");
  base.revisionIs(4);
  EXPECT_EQ(c->calls, 1);
  EXPECT_EQ(c->displayName().str(), "Cluster 7");
  EXPECT_EQ(c->vsDataType(), vsCluster);
}

// isOlderThan: the local object takes the reply whenever anything the update copies differs.
TEST(StateDb, IsOlderThanWhenAnyCopiedValueDiffers) {
  // Builds a fresh segment with fixed values and then applies one change, so each case below
  // differs from the local object in exactly one respect.
  auto segment = [](const std::function<void(VxlanSegment&)>& change) {
    auto s = vxlanSegmentFactory("virtualwire-1", vsVxlanSegment);
    s->displayNameIs("Web");
    s->revisionIs(3);
    s->vniIs(5001);
    s->multicastIpAddrIs(Pelnix::IpAddr(0xe8000001));
    s->networkScopeIs("vdnscope-1");
    s->dvsPortGroupIs("dvportgroup-1", true);
    s->dvsPortGroupIs("dvportgroup-2", true);
    // A case without a change passes nullptr, which makes an empty std::function; calling that
    // would throw.
    if (change) change(*s);
    return s;
  };
  const auto local = segment(nullptr);
  struct Case {
    const char* what;
    std::function<void(VxlanSegment&)> change;
    bool older;
  };
  // The revision is compared for difference, not for order: against the local 3, both 4 and 2 make
  // the local object older. In the last case the port group names are the same and only the flag
  // stored with one of them differs.
  const Case cases[] = {
      {"same values", nullptr, false},
      {"higher revision", [](VxlanSegment& s) { s.revisionIs(4); }, true},
      {"lower revision", [](VxlanSegment& s) { s.revisionIs(2); }, true},
      {"display name", [](VxlanSegment& s) { s.displayNameIs("App"); }, true},
      {"description", [](VxlanSegment& s) { s.descriptionIs("x"); }, true},
      {"vni", [](VxlanSegment& s) { s.vniIs(5002); }, true},
      {"multicast address", [](VxlanSegment& s) { s.multicastIpAddrIs(Pelnix::IpAddr(0xe8000002)); }, true},
      {"network scope", [](VxlanSegment& s) { s.networkScopeIs("vdnscope-2"); }, true},
      {"port group added", [](VxlanSegment& s) { s.dvsPortGroupIs("dvportgroup-3", true); }, true},
      {"port group gone", [](VxlanSegment& s) { s.dvsPortGroupDel("dvportgroup-2"); }, true},
      {"port group marked as already seen", [](VxlanSegment& s) { s.dvsPortGroupIs("dvportgroup-2", false); },
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(local->isOlderThan(segment(c.change)), c.older) << c.what;
  }
  // With no reply object to compare against, the local one counts as current.
  EXPECT_FALSE(local->isOlderThan(nullptr));

  // A null cluster leaves the scope's collection empty, which gives the case of a member present
  // only in the reply.
  auto scope = [](const char* cluster) {
    auto s = networkScopeFactory("vdnscope-1", vsNetworkScope);
    if (cluster) s->clusterIs(cluster, true);
    return s;
  };
  EXPECT_FALSE(scope("domain-c1")->isOlderThan(scope("domain-c1")));
  EXPECT_TRUE(scope("domain-c1")->isOlderThan(scope("domain-c2")));
  EXPECT_TRUE(scope(nullptr)->isOlderThan(scope("domain-c1")));

  auto range = [](Mox::U32 b, Mox::U32 e) {
    auto r = vniRangeFactory("segmentrange-1", vsVniRange);
    r->beginIs(b);
    r->endIs(e);
    return r;
  };
  EXPECT_FALSE(range(5000, 5999)->isOlderThan(range(5000, 5999)));
  // Only the end differs, so comparing the beginnings alone would miss it.
  EXPECT_TRUE(range(5000, 5999)->isOlderThan(range(5000, 6999)));

  // The end is fixed, so the two ranges can differ only in where they begin.
  auto mcast = [](Mox::U32 b) {
    auto r = multicastAddrRangeFactory("multicastrange-1", vsMulticastAddrRange);
    r->beginIs(Pelnix::IpAddr(b));
    r->endIs(Pelnix::IpAddr(0xe80000ff));
    return r;
  };
  EXPECT_FALSE(mcast(0xe8000001)->isOlderThan(mcast(0xe8000001)));
  EXPECT_TRUE(mcast(0xe8000001)->isOlderThan(mcast(0xe8000002)));

  // The datacenter is the same throughout, which leaves the dvs as the only difference.
  auto cluster = [](const char* dvs) {
    auto c = clusterFactory("domain-c7", vsCluster);
    c->datacenterIs("datacenter-2");
    c->dvsIs(dvs);
    return c;
  };
  EXPECT_FALSE(cluster("dvs-1")->isOlderThan(cluster("dvs-1")));
  EXPECT_TRUE(cluster("dvs-1")->isOlderThan(cluster("dvs-2")));
}

}  // namespace
}  // namespace Ombrix
