// Which switch each distributed port key goes to.

#include <gtest/gtest.h>

#include "mox/ActivityLock.h"
#include "tests/vcenter/PortTestSupport.h"
#include "vcenter/PortSwitches.h"

namespace ombrix::test {
namespace {

using Ombrix::DvPortsBySwitch;
using Ombrix::DvPortSwitchHints;

// The fixture inventory plus a second switch dvs-52 whose port 10 is host-22's uplink vmnic2 and
// port 20 a NIC of vm-33, a standard switch NIC on port 30, a NIC on port 40 of a switch the root
// does not know, and a VMkernel NIC on port 50 of host-22.
struct TwoSwitches : FixtureInventory {
  TwoSwitches() {
    vi->dvsIs("dvs-52")->uuIdIs("uuid-52");
    vi->dvsIs("dvs-53");  // a switch whose uuid is not known yet
    auto h22 = vi->esxHost("host-22");
    uplink(h22, "vmnic2", 2, "10")->switchIdIs("uuid-52");
    uplink(h22, "vmnic3", 3, "30")->switchIdIs("vSwitch0host-22");
    auto vm = vi->vmIs("vm-33");
    vm->vnicIs("4000")->portKeyIs("20");
    vm->vnic("4000")->switchIdIs("uuid-52");
    vm->vnicIs("4001")->portKeyIs("40");
    vm->vnic("4001")->switchIdIs("uuid-unknown");
    auto kernel = vi->vmIs("host-22");
    h22->vmIs(kernel);
    kernel->vnicIs("vmk0")->portKeyIs("50");
    kernel->vnic("vmk0")->switchIdIs("uuid-52");
    // A NIC with a switch but no port, and one on port 60 without a switch.
    vm->vnicIs("4002")->switchIdIs("uuid-52");
    vm->vnicIs("4003")->portKeyIs("60");
  }
};

TEST(PortSwitches, KeysGoToTheSwitchesOfTheirNics) {
  TwoSwitches inv;
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    DvPortSwitchHints hints;
    DvPortsBySwitch expected;
  };
  const Case cases[] = {
      {"VM NIC", {"11"}, {}, {{"dvs-51", {"11"}}}},
      {"VMkernel NIC", {"12", "50"}, {}, {{"dvs-51", {"12"}}, {"dvs-52", {"50"}}}},
      {"uplink", {"15"}, {}, {{"dvs-51", {"15"}}}},
      // Keys are local to a switch: the same key on two switches is two unrelated ports.
      {"a key on NICs of two switches goes to neither", {"10", "11"}, {}, {{"dvs-51", {"11"}}}},
      {"unless a hint names its switch", {"10"}, {{"10", "dvs-52"}}, {{"dvs-52", {"10"}}}},
      {"a hint naming none does not choose", {"10"}, {{"10", ""}}, {}},
      {"order and repeats kept per switch",
       {"14", "20", "11", "14"},
       {},
       {{"dvs-51", {"14", "11", "14"}}, {"dvs-52", {"20"}}}},
      {"standard switch, unknown switch, no switch, no NIC", {"30", "40", "60", "99", ""}, {}, {}},
      {"hint for its keys only",
       {"11", "77", "20"},
       {{"11", "dvs-9"}, {"77", "dvs-9"}},
       {{"dvs-9", {"11", "77"}}, {"dvs-52", {"20"}}}},
      {"hint of another key", {"11"}, {{"12", "dvs-9"}}, {{"dvs-51", {"11"}}}},
      {"hints of two switches and one naming none",
       {"11", "77"},
       {{"11", "dvs-9"}, {"11", ""}, {"77", "dvs-9"}, {"77", "dvs-8"}},
       {{"dvs-9", {"11", "77"}}, {"dvs-51", {"11"}}, {"dvs-8", {"77"}}}},
      {"no keys", {}, {{"11", "dvs-9"}}, {}},
  };
  Mox::ActivityLockAnchor lock;
  for (const Case& c : cases) {
    EXPECT_EQ(Ombrix::dvPortsBySwitch(*inv.vi, c.keys, c.hints), c.expected) << c.what;
  }
  EXPECT_EQ(Ombrix::dvPortSwitchHints("dvs-9", {"11", "77", "11"}),
            (DvPortSwitchHints{{"11", "dvs-9"}, {"77", "dvs-9"}}));
  EXPECT_TRUE(Ombrix::dvPortSwitchHints("", {"11"}).empty());
}

// The keys tied to no single switch, with the switches the inventory knows for them, for a caller
// that decides about them itself; and how a trace or a failure says why.
TEST(PortSwitches, UnresolvedKeysAreHandedBack) {
  TwoSwitches inv;
  std::vector<Ombrix::UnresolvedPort> unresolved;
  Mox::ActivityLockAnchor lock;
  EXPECT_EQ(Ombrix::dvPortsBySwitch(*inv.vi, {"99", "11", "10", "60", "77"}, {{"77", "dvs-9"}}, &unresolved),
            (DvPortsBySwitch{{"dvs-51", {"11"}}, {"dvs-9", {"77"}}}));
  ASSERT_EQ(unresolved, (std::vector<Ombrix::UnresolvedPort>{{"99", {}}, {"10", {"dvs-51", "dvs-52"}}, {"60", {}}}));
  EXPECT_EQ(Ombrix::unresolvedText(unresolved[0]), "No distributed switch found for port 99");
  EXPECT_EQ(Ombrix::unresolvedText(unresolved[1]), "Several distributed switches found for port 10 (dvs-51, dvs-52)");
}

TEST(PortSwitches, EmptyInventoryResolvesNothing) {
  auto vi = Ombrix::vIFactory("vi");
  Mox::ActivityLockAnchor lock;
  EXPECT_TRUE(Ombrix::dvPortsBySwitch(*vi, {"1", "2"}).empty());
}

}  // namespace
}  // namespace ombrix::test
