// No generic path shows a password: a walk from both state machines over every attribute that
// generic access reads (and on through every object it reaches) meets the configurations'
// passwords only as "***", in reads, text forms and names alike.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "inventory/Inventory.h"
#include "mox/GenericIfBuiltin.h"
#include "platform/StateDb.h"
#include "vcenter/OmbrixSm.h"
#include "vshield/DraskelSm.h"

namespace {

using Mox::GenericIf;
using Mox::Ptr;
using Op = GenericIf::AttributeOp;

constexpr char kPassword[] = "s3cret-Pa55";

class Walk {
 public:
  // Every text a generic client can get from w and what it reaches.
  void from(Ptr<GenericIf> const& w, int depth = 0) {
    if (!w || depth > 4) return;
    texts.insert(std::string(w->strRep().view()));
    void const* instance = nullptr;
    try {
      instance = w->voidPtrIs(Ptr<Mox::MoxType const>(w->type()));
    } catch (Mox::Exception const&) {
    }
    if (instance && !seen_.insert(instance).second) return;
    for (Mox::MoxType const* t = w->type(); t; t = t->base()) {
      Mox::Type const* d = t->descriptor();
      if (!d) continue;
      for (Mox::U32 i = 0; i < d->info().attrCount; ++i) {
        Mox::AttrInfo const& a = d->info().attrs[i];
        if (a.id == 0 || a.kind == Mox::AttrKind::function) continue;
        ++reads;
        texts.insert(std::string(w->attributeString(a.id).view()));
        Op::OpId const op = a.kind == Mox::AttrKind::plain || a.kind == Mox::AttrKind::reference ||
                                    a.kind == Mox::AttrKind::ctorParam
                                ? Op::opGet
                                : Op::opCount;
        try {
          from(w->attributeOp(Op(a.id, op), nullptr, nullptr), depth + 1);
        } catch (Mox::Exception const&) {
          // not readable this way (an outside value without a wrapper): nothing shown
        }
      }
    }
  }

  std::set<std::string> texts;
  int reads = 0;

 private:
  std::set<void const*> seen_;
};

TEST(Secrets, NoGenericReadPathShowsAPassword) {
  auto viConfig = Ombrix::viConfigFactory("vc");
  viConfig->passwordIs(kPassword);
  auto vsConfig = Ombrix::vsConfigFactory("vs");
  vsConfig->passwordIs(kPassword);
  auto soap = Ombrix::ombrixSmFactory(Ombrix::soapStatusFactory("soap"), Ombrix::sessionStatusFactory("session"), "sm",
                                      viConfig, Ombrix::vIFactory("vi"), false);
  auto rest = Ombrix::draskelSmFactory(Ombrix::restStatusFactory("rest"), Ombrix::sessionStatusFactory("session"), vsConfig,
                                       Ombrix::vSFactory("vs"), false);
  Walk walk;
  walk.from(Mox::MoxType::genericIf(soap.ptr(), false));
  walk.from(Mox::MoxType::genericIf(rest.ptr(), true));
  walk.from(Mox::MoxType::genericIf(viConfig.ptr(), false));
  EXPECT_GT(walk.reads, 20);
  EXPECT_TRUE(walk.texts.count("'***'")) << "the walk never reached a password";
  for (std::string const& text : walk.texts) EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
  // The password itself is unchanged: only what generic access shows is hidden.
  EXPECT_EQ(viConfig->password(), kPassword);
}

}  // namespace
