// ombrix-vccheck compares what ombrix-agent --json printed with what a vCenter (the simulator in
// the tests) reports itself when asked through govmomi's own client: hosts, VMs, their NICs with
// MACs and port groups, distributed and standard port groups, physical NICs.
//
//	ombrix-vccheck -url URL -ca CAFILE -user NAME -json AGENT.json
//
// The password comes from OMBRIX_PASSWORD. It prints "ok: ..." and exits 0 when everything
// matches, else one line per difference and exits 1.
package main

import (
	"context"
	"encoding/json"
	"flag"
	"fmt"
	"io/ioutil"
	"net/url"
	"os"
	"sort"
	"strings"

	"github.com/vmware/govmomi/session"
	"github.com/vmware/govmomi/view"
	"github.com/vmware/govmomi/vim25"
	"github.com/vmware/govmomi/vim25/mo"
	"github.com/vmware/govmomi/vim25/soap"
	"github.com/vmware/govmomi/vim25/types"
)

type object = map[string]interface{}

var problems []string

func problem(format string, args ...interface{}) { problems = append(problems, fmt.Sprintf(format, args...)) }

func member(o object, key string) object {
	if m, ok := o[key].(map[string]interface{}); ok {
		return m
	}
	return object{}
}

func text(o object, key string) string {
	s, _ := o[key].(string)
	return s
}

func keys(o object) []string {
	var k []string
	for key := range o {
		k = append(k, key)
	}
	sort.Strings(k)
	return k
}

func sameSet(what string, agent, server []string) {
	sort.Strings(agent)
	sort.Strings(server)
	if strings.Join(agent, "\x00") != strings.Join(server, "\x00") {
		problem("%s: agent has %q, vCenter has %q", what, agent, server)
	}
}

func equal(what, agent, server string) {
	if agent != server {
		problem("%s: agent has %q, vCenter has %q", what, agent, server)
	}
}

func fail(err error) {
	fmt.Fprintln(os.Stderr, "ombrix-vccheck:", err)
	os.Exit(2)
}

func main() {
	rawURL := flag.String("url", "", "vCenter URL")
	caFile := flag.String("ca", "", "CA file that verifies the server")
	user := flag.String("user", "user", "user name")
	jsonFile := flag.String("json", "", "what ombrix-agent --json printed")
	flag.Parse()

	data, err := ioutil.ReadFile(*jsonFile)
	if err != nil {
		fail(err)
	}
	var doc object
	if err := json.Unmarshal(data, &doc); err != nil {
		fail(fmt.Errorf("the agent's output is not JSON: %v", err))
	}
	vi := member(doc, "vi")

	u, err := soap.ParseURL(*rawURL)
	if err != nil {
		fail(err)
	}
	u.User = url.UserPassword(*user, os.Getenv("OMBRIX_PASSWORD"))
	ctx := context.Background()
	sc := soap.NewClient(u, false)
	if err := sc.SetRootCAs(*caFile); err != nil {
		fail(err)
	}
	c, err := vim25.NewClient(ctx, sc)
	if err != nil {
		fail(err)
	}
	if err := session.NewManager(c).Login(ctx, u.User); err != nil {
		fail(err)
	}

	m := view.NewManager(c)
	retrieve := func(kind string, props []string, dst interface{}) {
		v, err := m.CreateContainerView(ctx, c.ServiceContent.RootFolder, []string{kind}, true)
		if err != nil {
			fail(err)
		}
		defer v.Destroy(ctx)
		if err := v.Retrieve(ctx, []string{kind}, props, dst); err != nil {
			fail(err)
		}
	}

	var hosts []mo.HostSystem
	retrieve("HostSystem", []string{"name", "config.network"}, &hosts)
	var vms []mo.VirtualMachine
	retrieve("VirtualMachine", []string{"name", "runtime", "config.hardware"}, &vms)
	var pgs []mo.DistributedVirtualPortgroup
	retrieve("DistributedVirtualPortgroup", []string{"name", "config"}, &pgs)

	// Hosts, their physical NICs and standard port groups.
	agentHosts := member(vi, "esxHost")
	var hostRefs []string
	for _, h := range hosts {
		ref := h.Reference().Value
		hostRefs = append(hostRefs, ref)
		ah := member(agentHosts, ref)
		equal("host "+ref+" hostName", text(ah, "hostName"), h.Name)
		if h.Config == nil || h.Config.Network == nil {
			continue
		}
		var pnics, names []string
		for _, p := range h.Config.Network.Pnic {
			pnics = append(pnics, p.Device)
			equal("host "+ref+" pnic "+p.Device+" macAddress", text(member(member(ah, "pnic"), p.Device), "macAddress"), p.Mac)
		}
		sameSet("host "+ref+" pnics", keys(member(ah, "pnic")), pnics)
		for _, pg := range h.Config.Network.Portgroup {
			names = append(names, pg.Spec.Name)
		}
		var agentNames []string
		for _, pg := range member(ah, "portGroup") {
			agentNames = append(agentNames, text(pg.(map[string]interface{}), "pgName"))
		}
		sameSet("host "+ref+" port groups", agentNames, names)
	}
	sameSet("hosts", keys(agentHosts), hostRefs)

	// VMs, with their NICs. The agent also lists one VMkernel VM per host, named by the host.
	agentVms := member(vi, "vm")
	var agentVmRefs, vmRefs []string
	for _, ref := range keys(agentVms) {
		if _, isHost := agentHosts[ref]; !isHost {
			agentVmRefs = append(agentVmRefs, ref)
		}
	}
	nics := 0
	for _, vm := range vms {
		ref := vm.Reference().Value
		vmRefs = append(vmRefs, ref)
		av := member(agentVms, ref)
		equal("vm "+ref+" vmName", text(av, "vmName"), vm.Name)
		on, _ := av["powerState"].(bool)
		equal("vm "+ref+" powerState", fmt.Sprint(on), fmt.Sprint(vm.Runtime.PowerState == types.VirtualMachinePowerStatePoweredOn))
		if vm.Runtime.Host != nil {
			equal("vm "+ref+" hostRef", text(av, "hostRef"), vm.Runtime.Host.Value)
		}
		if vm.Config == nil {
			continue
		}
		var cards []string
		for _, d := range vm.Config.Hardware.Device {
			card, ok := d.(types.BaseVirtualEthernetCard)
			if !ok {
				continue
			}
			nics++
			e := card.GetVirtualEthernetCard()
			key := fmt.Sprint(e.Key)
			cards = append(cards, key)
			an := member(member(av, "vnic"), key)
			what := "vm " + ref + " nic " + key
			equal(what+" macAddress", text(an, "macAddress"), e.MacAddress)
			switch b := e.Backing.(type) {
			case *types.VirtualEthernetCardDistributedVirtualPortBackingInfo:
				equal(what+" portGroup", text(an, "portGroup"), b.Port.PortgroupKey)
				equal(what+" portKey", text(an, "portKey"), b.Port.PortKey)
				equal(what+" switchId", text(an, "switchId"), b.Port.SwitchUuid)
			case *types.VirtualEthernetCardNetworkBackingInfo:
				equal(what+" portGroup", text(an, "portGroup"), b.DeviceName)
			}
		}
		sameSet("vm "+ref+" nics", keys(member(av, "vnic")), cards)
	}
	sameSet("vms", agentVmRefs, vmRefs)

	// Distributed port groups.
	agentPgs := member(vi, "portGroup")
	var pgRefs []string
	for _, pg := range pgs {
		ref := pg.Reference().Value
		pgRefs = append(pgRefs, ref)
		apg := member(agentPgs, ref)
		equal("port group "+ref+" pgName", text(apg, "pgName"), pg.Name)
		if pg.Config.DistributedVirtualSwitch != nil {
			equal("port group "+ref+" switchRef", text(apg, "switchRef"), pg.Config.DistributedVirtualSwitch.Value)
		}
	}
	sameSet("distributed port groups", keys(agentPgs), pgRefs)

	if len(problems) > 0 {
		for _, p := range problems {
			fmt.Println(p)
		}
		os.Exit(1)
	}
	fmt.Printf("ok: %d hosts, %d VMs, %d VM NICs, %d distributed port groups match\n", len(hosts), len(vms), nics, len(pgs))
}
