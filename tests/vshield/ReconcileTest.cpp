// Reconciliation of the vShield model from parsed replies: deletions first, then updates of older
// objects and creations in ascending key order; sets change member by member.
#include "vshield/internal/Reconcile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vshield/Captures.h"
#include "tests/vshield/DecodeCases.h"
#include "vshield/ReplyParse.h"

namespace Ombrix {
namespace {

using Log = std::vector<std::string>;

// In the tree form the client parses a reply into.
pugi::xml_document parse(const char* xml) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(xml, kReplyParseOptions)) << xml;
  return doc;
}

template <class Kind>
void apply(VS& vs, const char* xml) {
  internal::reconcile<Kind>(vs, parse(xml));
}

// The reconciler's level-6 lines about VNI ranges, in order.
Log steps(const test::TraceCapture& traces) {
  Log out;
  for (const auto& l : traces.lines())
    if (l.rfind("6 ", 0) == 0 && l.find("VNI range") != std::string::npos) out.push_back(l.substr(2));
  return out;
}

class VsReactor : public VS::NotifieeConst {
 public:
  explicit VsReactor(Log* log) : log_(log) {}
  void onVniRange(const Mox::Name& k) override { log_->push_back("vniRange " + k.str()); }
  void onVxlanSegment(const Mox::Name& k) override { log_->push_back("vxlanSegment " + k.str()); }
  Log* log_;
};

class WireReactor : public VxlanSegment::NotifieeConst {
 public:
  explicit WireReactor(Log* log) : log_(log) {}
  void onDvsPortGroup(const Mox::String8& k) override { log_->push_back("portGroup " + k.str()); }
  void onVni() override { log_->push_back("vni"); }
  void onDisplayName() override { log_->push_back("displayName"); }
  void onRevision() override { log_->push_back("revision"); }
  Log* log_;
};

template <class R, class T>
Mox::Ptr<R> watch(const Mox::Ptr<T>& notifier, Log* log) {
  auto r = Mox::makePtr<R>(log);
  r->isRegisteredNotifieeIs(true);
  r->notifierIs(notifier);
  return r;
}

const char* kRanges =
    "<segmentRanges>"
    "<segmentRange><id>c</id><revision>1</revision><begin>30</begin><end>39</end></segmentRange>"
    "<segmentRange><id>a</id><revision>1</revision><begin>10</begin><end>19</end></segmentRange>"
    "<segmentRange><id>b</id><revision>1</revision><begin>20</begin><end>29</end></segmentRange>"
    "</segmentRanges>";
// a is gone, b is unchanged, c is newer, d and e are new.
const char* kRangesNext =
    "<segmentRanges>"
    "<segmentRange><id>e</id><revision>1</revision></segmentRange>"
    "<segmentRange><id>c</id><revision>2</revision><begin>30</begin><end>49</end></segmentRange>"
    "<segmentRange><id>d</id><revision>1</revision></segmentRange>"
    "<segmentRange><id>b</id><revision>1</revision><begin>20</begin><end>29</end></segmentRange>"
    "</segmentRanges>";

TEST(Reconcile, DeletionsFirstThenUpdatesAndCreationsInKeyOrder) {
  auto vs = Mox::makePtr<VS>("vs");
  {
    test::TraceCapture traces;
    apply<VniRange>(*vs, kRanges);
    EXPECT_EQ(steps(traces),
              (Log{"Added new VNI range: a", "Added new VNI range: b", "Added new VNI range: c"}));
  }
  const VniRange::Ptr b = vs->vniRange("b"), c = vs->vniRange("c");
  Log log;
  auto r = watch<VsReactor>(vs, &log);
  test::TraceCapture traces;
  apply<VniRange>(*vs, kRangesNext);
  EXPECT_EQ(steps(traces), (Log{"Deleting VNI range: a", "VNI range b is up to date.", "Updating VNI range: c",
                                "Added new VNI range: d", "Added new VNI range: e"}));
  EXPECT_EQ(log, (Log{"vniRange a", "vniRange d", "vniRange e"}));
  // Kept objects are updated in place, never deleted and re-created.
  EXPECT_EQ(vs->vniRange("b"), b);
  EXPECT_EQ(vs->vniRange("c"), c);
  EXPECT_EQ(test::describe(*c), "||2|30-49");
  EXPECT_EQ(vs->vniRange("a"), nullptr);
  EXPECT_EQ(vs->vniRange("d")->vsDataType(), vsVniRange);
}

// Another writer of VS acts after the reply has been read and before the deletions: it deletes
// listed a, replaces listed b and creates listed n. The reply lists all three, so none may be
// deleted: a comes back, b's new object takes the reply's values, n's is up to date and stays.
TEST(Reconcile, TheModelAsItIsAfterTheDeletionsIsReconciled) {
  auto vs = Mox::makePtr<VS>("vs");
  apply<VniRange>(*vs,
                  "<l><segmentRange><id>a</id><revision>1</revision><begin>10</begin><end>19</end></segmentRange>"
                  "<segmentRange><id>b</id><revision>1</revision><begin>20</begin><end>29</end></segmentRange></l>");
  Log log;
  Mox::Ptr<VsReactor> r;
  VniRange::Ptr replaced, created;
  // The last element's id is read: the elements before it are collected, the deletions not begun.
  test::TraceCapture traces([&](const std::string& line) {
    if (r || line != "6 Object id: z") return;
    Mox::ActivityLockAnchor lock;
    vs->vniRangeDel("a");
    vs->vniRangeDel("b");
    replaced = vs->vniRangeIs("b", vsVniRange);
    replaced->revisionIs(5);
    created = vs->vniRangeIs("n", vsVniRange);
    created->revisionIs(1);
    created->beginIs(40);
    created->endIs(49);
    r = watch<VsReactor>(vs, &log);
  });
  apply<VniRange>(*vs,
                  "<l><segmentRange><id>b</id><revision>1</revision><begin>20</begin><end>29</end></segmentRange>"
                  "<segmentRange><id>n</id><revision>1</revision><begin>40</begin><end>49</end></segmentRange>"
                  "<segmentRange><id>a</id><revision>1</revision><begin>10</begin><end>19</end></segmentRange>"
                  "<segmentRange><id>z</id><revision>1</revision></segmentRange></l>");
  ASSERT_TRUE(r);
  EXPECT_EQ(steps(traces), (Log{"Added new VNI range: a", "Updating VNI range: b", "VNI range n is up to date.",
                                "Added new VNI range: z"}));
  EXPECT_EQ(log, (Log{"vniRange a", "vniRange z"}));
  ASSERT_NE(vs->vniRange("a"), nullptr);
  EXPECT_EQ(test::describe(*vs->vniRange("a")), "||1|10-19");
  EXPECT_EQ(vs->vniRange("b"), replaced);
  EXPECT_EQ(test::describe(*replaced), "||1|20-29");
  EXPECT_EQ(vs->vniRange("n"), created);
  EXPECT_EQ(test::describe(*created), "||1|40-49");
}

TEST(Reconcile, AnUnchangedObjectIsNotTouched) {
  auto vs = Mox::makePtr<VS>("vs");
  const char* wire =
      "<l><dataPage><virtualWire><objectId>w</objectId><name>n</name><vdnId>1</vdnId>"
      "<vdsContextWithBacking><backingValue>A</backingValue></vdsContextWithBacking>"
      "</virtualWire></dataPage></l>";
  apply<VxlanSegment>(*vs, wire);
  Log log;
  auto r = watch<WireReactor>(vs->vxlanSegment("w"), &log);
  apply<VxlanSegment>(*vs, wire);
  EXPECT_TRUE(log.empty());
}

TEST(Reconcile, SetMembersChangeOneByOne) {
  auto vs = Mox::makePtr<VS>("vs");
  apply<VxlanSegment>(*vs,
                      "<l><dataPage><virtualWire><objectId>w</objectId><revision>1</revision>"
                      "<vdsContextWithBacking><backingValue>A</backingValue></vdsContextWithBacking>"
                      "<vdsContextWithBacking><backingValue>B</backingValue></vdsContextWithBacking>"
                      "</virtualWire></dataPage></l>");
  EXPECT_EQ(test::describe(*vs->vxlanSegment("w")), "||1|0|0.0.0.0||{A,B}");
  Log log;
  auto r = watch<WireReactor>(vs->vxlanSegment("w"), &log);
  apply<VxlanSegment>(*vs,
                      "<l><dataPage><virtualWire><objectId>w</objectId><revision>2</revision>"
                      "<vdsContextWithBacking><backingValue>C</backingValue></vdsContextWithBacking>"
                      "<vdsContextWithBacking><backingValue>B</backingValue></vdsContextWithBacking>"
                      "</virtualWire></dataPage></l>");
  EXPECT_EQ(test::describe(*vs->vxlanSegment("w")), "||2|0|0.0.0.0||{B,C}");
  // B, in both sets, is not touched.
  EXPECT_EQ(log, (Log{"revision", "portGroup A", "portGroup C"}));
}

// The object an up-to-date element decoded into serves the next element: nothing of the earlier
// element may reach the next one, whether that one updates or creates.
TEST(Reconcile, NothingOfAnUnchangedElementReachesTheNext) {
  auto vs = Mox::makePtr<VS>("vs");
  const char* kept =
      "<virtualWire><objectId>a</objectId><name>n</name><description>d</description><revision>3</revision>"
      "<vdnId>7</vdnId><multicastAddr>239.0.0.1</multicastAddr><vdnScopeId>s</vdnScopeId>"
      "<vdsContextWithBacking><backingValue>A</backingValue></vdsContextWithBacking>"
      "<vdsContextWithBacking><backingValue>B</backingValue></vdsContextWithBacking></virtualWire>";
  const std::string first = std::string("<l><dataPage>") + kept +
                            "<virtualWire><objectId>b</objectId><revision>1</revision></virtualWire>"
                            "</dataPage></l>";
  apply<VxlanSegment>(*vs, first.c_str());
  // a is unchanged and comes first in both orders; b is updated to nothing but C, c is new and bare.
  const std::string next = std::string("<l><dataPage>") + kept +
                           "<virtualWire><objectId>b</objectId><revision>2</revision>"
                           "<vdsContextWithBacking><backingValue>C</backingValue></vdsContextWithBacking>"
                           "</virtualWire>" + kept +
                           "<virtualWire><objectId>c</objectId></virtualWire></dataPage></l>";
  apply<VxlanSegment>(*vs, next.c_str());
  EXPECT_EQ(test::describe(*vs->vxlanSegment("a")), "n|d|3|7|239.0.0.1|s|{A,B}");
  EXPECT_EQ(test::describe(*vs->vxlanSegment("b")), "||2|0|0.0.0.0||{C}");
  EXPECT_EQ(test::describe(*vs->vxlanSegment("c")), "||0|0|0.0.0.0||{}");
  EXPECT_EQ(vs->vxlanSegment("c")->name(), "c");
  EXPECT_EQ(vs->vxlanSegment("c")->vsDataType(), vsVxlanSegment);
}

TEST(Reconcile, AReplyWithoutElementsEmptiesOnlyItsKind) {
  auto vs = Mox::makePtr<VS>("vs");
  apply<VniRange>(*vs, kRanges);
  apply<VxlanSegment>(*vs, "<l><dataPage><virtualWire><objectId>w</objectId></virtualWire></dataPage></l>");
  apply<VniRange>(*vs, "<list/>");
  EXPECT_FALSE(vs->vniRangeIteratorConst());
  EXPECT_NE(vs->vxlanSegment("w"), nullptr);
  // Wires live in the first dataPage only.
  apply<VxlanSegment>(*vs, "<l><virtualWire><objectId>w</objectId></virtualWire></l>");
  EXPECT_FALSE(vs->vxlanSegmentIteratorConst());
}

TEST(Reconcile, ANewObjectIdIsANewObject) {
  auto vs = Mox::makePtr<VS>("vs");
  apply<VniRange>(*vs, "<l><segmentRange><id>old</id><name>x</name></segmentRange></l>");
  Log log;
  auto r = watch<VsReactor>(vs, &log);
  apply<VniRange>(*vs, "<l><segmentRange><id>new</id><name>x</name></segmentRange></l>");
  EXPECT_EQ(log, (Log{"vniRange old", "vniRange new"}));
  // A new display name under the same id is an update of the same object.
  const VniRange::Ptr kept = vs->vniRange("new");
  apply<VniRange>(*vs, "<l><segmentRange><id>new</id><name>y</name></segmentRange></l>");
  EXPECT_EQ(vs->vniRange("new"), kept);
  EXPECT_EQ(kept->displayName(), "y");
}

}  // namespace
}  // namespace Ombrix
