// A vShield kind that the schema gains (tests/vshield/VsKindTest.mox) is printed, compared and
// copied as the five kinds are, through its attribute visitor: its `tier` is named by no line of
// the printer, the comparison or the copy, and each of them still carries it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "agent/Json.h"
#include "agent/ModelJson.h"
#include "mox/AttributeVisitor.h"
#include "tests/support/Watch.h"
#include "tests/vshield/VsKindTest.h"
#include "vshield/internal/Reconcile.h"

namespace VsKindTest {
namespace {

using Log = std::vector<std::string>;

Wire::Ptr wire(const std::function<void(Wire&)>& change = nullptr) {
  auto w = wireFactory("virtualwire-1", Ombrix::vsVxlanSegment);
  w->displayNameIs("web");
  w->revisionIs(3);
  w->vniIs(5001);
  w->tierIs("gold");
  w->portGroupIs("dvportgroup-1", true);
  w->portGroupIs("dvportgroup-2", true);
  if (change) change(*w);
  return w;
}

class WireReactor : public Wire::NotifieeConst {
 public:
  explicit WireReactor(Log* log) : log_(log) {}
  void onDisplayName() override { log_->push_back("displayName"); }
  void onRevision() override { log_->push_back("revision"); }
  void onVni() override { log_->push_back("vni"); }
  void onTier() override { log_->push_back("tier"); }
  void onPortGroup(const Mox::String8& k) override { log_->push_back("portGroup " + k.str()); }
  Log* log_;
};

TEST(AttributeVisitor, TheJsonPrinterWritesEveryAttributeBasesFirst) {
  ombrix::agent::JsonWriter w(-1);
  ombrix::agent::writeEntityJson(w, *wire());
  EXPECT_EQ(w.text(),
            "{\"vsDataType\":\"vsVxlanSegment\",\"displayName\":\"web\",\"description\":\"\",\"revision\":3,"
            "\"vni\":5001,\"tier\":\"gold\",\"portGroup\":{\"dvportgroup-1\":true,\"dvportgroup-2\":true}}");
  EXPECT_EQ(ombrix::agent::attributeText(*wire(), Wire::kTier).value, "\"gold\"");
  EXPECT_EQ(ombrix::agent::missingPrinters<Wire>(), "");
}

TEST(AttributeVisitor, TheComparisonSeesEveryValueAndEverySetMember) {
  struct Case {
    const char* what;
    std::function<void(Wire&)> change;
    bool equal;
  };
  const Case cases[] = {
      {"same values", nullptr, true},
      {"the added attribute", [](Wire& w) { w.tierIs("silver"); }, false},
      {"a common field", [](Wire& w) { w.descriptionIs("x"); }, false},
      {"a value of the kind", [](Wire& w) { w.vniIs(5002); }, false},
      {"a member added", [](Wire& w) { w.portGroupIs("dvportgroup-3", true); }, false},
      {"a member gone", [](Wire& w) { w.portGroupDel("dvportgroup-2"); }, false},
      {"a member stored false", [](Wire& w) { w.portGroupIs("dvportgroup-2", false); }, false},
  };
  const auto local = wire();
  for (const Case& c : cases) {
    const auto other = wire(c.change);
    EXPECT_EQ(Mox::attributesEqual(*local, *other), c.equal) << c.what;
    EXPECT_EQ(Mox::attributesEqual(*other, *local), c.equal) << c.what << ", the other way";
  }
}

// An update as the reconciler makes it: the common fields through copy, then the kind's own.
TEST(AttributeVisitor, TheCopyCarriesEveryAttributeAndTouchesOnlyWhatDiffers) {
  Log log;
  auto local = wire([](Wire& w) { w.portGroupIs("dvportgroup-9", true); });
  auto reactor = MoxTest::watch<WireReactor>(local, &log);
  const auto reply = wire([](Wire& w) {
    w.revisionIs(4);
    w.tierIs("silver");
    w.portGroupIs("dvportgroup-3", true);
  });
  Ombrix::copy(local, reply);
  EXPECT_EQ(log, (Log{"revision"}));  // copy carries the common fields, no attribute of the kind
  Ombrix::internal::copyAttributes<Wire>(*local, *reply);
  EXPECT_EQ(log, (Log{"revision", "tier", "portGroup dvportgroup-9", "portGroup dvportgroup-3"}));
  EXPECT_TRUE(Mox::attributesEqual(*local, *reply));

  log.clear();
  Ombrix::copy(local, reply);
  Ombrix::internal::copyAttributes<Wire>(*local, *reply);
  EXPECT_EQ(log, Log{});  // nothing differs: nothing is told
  EXPECT_EQ(local->vsDataType(), Ombrix::vsVxlanSegment);
}

}  // namespace
}  // namespace VsKindTest
