// Distributed-switch and distributed-port-group updates.
#include "vcenter/DvsUpdates.h"

#include <string>

#include "mox/Trace.h"
#include "vcenter/internal/ObjectUpdates.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

using internal::textValue;

void processDVSUpdates(ns2__ObjectUpdate* update, VI::Ptr vi) {
  MOX_TRACE(trace(), 5, "void Ombrix::processDVSUpdates(ns2__ObjectUpdate*, Ombrix::VI::Ptr)");
  const Mox::Name sw(update->obj->__item);
  if (update->kind == "leave") {
    vi->dvsDel(sw);
    return;
  }
  DVS::Ptr dvs = vi->dvsIs(sw);
  int i = 0;
  for (const ns2__PropertyChange* change : update->changeSet) {
    if (change == nullptr) continue;
    MOX_TRACE(trace(), 7, "Processing changeset: " << i << " attribName: " << change->name);
    ++i;
    const bool isName = change->name == "name";
    if (!isName && change->name != "uuid") continue;
    const std::string* text = textValue(change->val);
    if (text == nullptr) {
      MOX_TRACE(trace(), 0, "DVS " << sw << " " << change->name << " without a text value ignored");
    } else if (isName) {
      dvs->dvsNameIs(Mox::String8(*text));
    } else {
      dvs->uuIdIs(Mox::String8(*text));
    }
  }
  MOX_TRACE(trace(), 6, "Updated DVS: " << dvs->name() << " dvsName " << dvs->dvsName() << " uuId " << dvs->uuId());
}

namespace {

// The allowed VLANs of a trunk as "s-e,s-e": a bound of 0 counts as 1; ranges outside 1..4094 or
// with start above end are left out.
Mox::String8 trunkText(const ns2__VmwareDistributedVirtualSwitchTrunkVlanSpec& spec) {
  std::string t;
  for (const ns2__NumericRange* range : spec.vlanId) {
    if (range == nullptr) continue;
    MOX_TRACE(trace(), 3, "start vlan " << range->start << " " << range->end);
    const int s = range->start == 0 ? 1 : range->start;
    const int e = range->end == 0 ? 1 : range->end;
    if (s < 1 || s > e || e > 4094) continue;
    if (!t.empty()) t += ',';
    t += std::to_string(s);
    t += '-';
    t += std::to_string(e);
  }
  return Mox::String8(t);
}

void applyPortGroupConfig(PortGroup& pg, const ns2__DVPortgroupConfigInfo& config) {
  if (config.distributedVirtualSwitch != nullptr) {
    pg.switchRefIs(Mox::String8(config.distributedVirtualSwitch->__item));
  } else {
    MOX_TRACE(trace(), 0, "Portgroup " << pg.name() << " config without a switch; switchRef kept");
  }
  const auto* setting = dynamic_cast<const ns2__VMwareDVSPortSetting*>(config.defaultPortConfig);
  if (setting == nullptr) return;
  const ns2__VmwareDistributedVirtualSwitchVlanSpec* vlan = setting->vlan;
  if (vlan == nullptr) {
    MOX_TRACE(trace(), 7, "no vlan tagging");
    pg.trunkIs(false);
    pg.accessVlanIdIs(Mox::String8());
  } else if (const auto* trunk = dynamic_cast<const ns2__VmwareDistributedVirtualSwitchTrunkVlanSpec*>(vlan)) {
    pg.trunkIs(true);
    pg.trunkAllowedVlansIs(trunkText(*trunk));
    MOX_TRACE(trace(), 7, "Trunk allowedvlans " << pg.trunkAllowedVlans());
  } else if (const auto* id = dynamic_cast<const ns2__VmwareDistributedVirtualSwitchVlanIdSpec*>(vlan)) {
    const int v = id->vlanId;
    const Mox::String8 access = v >= 1 && v <= 4094 ? Mox::String8(std::to_string(v)) : Mox::String8();
    pg.trunkIs(false);
    pg.accessVlanIdIs(access);
    pg.vlanIdIs(static_cast<Mox::U32>(v));
    MOX_TRACE(trace(), 7, "Access vlan id " << access);
  } else {
    MOX_TRACE(trace(), 0, "Not handling pvlan " << pg.name());
  }
}

}  // namespace

void processPortGroupUpdates(ns2__ObjectUpdate* update, VI::Ptr vi) {
  MOX_TRACE(trace(), 5, "void Ombrix::processPortGroupUpdates(ns2__ObjectUpdate*, Ombrix::VI::Ptr)");
  const Mox::Name ref(update->obj->__item);
  if (update->kind == "leave") {
    vi->portGroupDel(ref);
    return;
  }
  PortGroup::Ptr pg = vi->portGroupIs(ref);
  MOX_TRACE(trace(), 6, "Portgroup:  " << pg->name());
  for (const ns2__PropertyChange* change : update->changeSet) {
    if (change == nullptr) continue;
    if (change->name == "name") {
      if (const std::string* name = textValue(change->val)) {
        MOX_TRACE(trace(), 7, " pg name " << *name);
        pg->pgNameIs(Mox::String8(*name));
      } else {
        MOX_TRACE(trace(), 0, "Portgroup " << ref << " name without a text value ignored");
      }
    } else if (change->name == "config") {
      if (const auto* config = dynamic_cast<const ns2__DVPortgroupConfigInfo*>(change->val)) {
        applyPortGroupConfig(*pg, *config);
      } else {
        MOX_TRACE(trace(), 0, "Portgroup " << ref << " config without a configuration ignored");
      }
    }
  }
}

}  // namespace Ombrix
