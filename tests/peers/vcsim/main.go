// ombrix-vcsim: a vCenter simulator for the ombrix tests, built on govmomi's simulator package.
//
// It builds an inventory of the size given by the flags, serves the vim25 API over TLS on loopback with a
// certificate made from a test CA that it writes to -cert-dir, prints its URL as the first line of its
// standard output and then applies the changes asked for on standard input, one line each, answering
// each with one line ("ok" or "error ..."). It stops on end of input or SIGTERM. README.md has the details.
package main

import (
	"bufio"
	"context"
	"crypto/rand"
	"crypto/rsa"
	"crypto/tls"
	"crypto/x509"
	"crypto/x509/pkix"
	"encoding/pem"
	"errors"
	"flag"
	"fmt"
	"io/ioutil"
	"log"
	"math/big"
	"net"
	"net/url"
	"os"
	"os/signal"
	"path/filepath"
	"strings"
	"syscall"
	"text/template"
	"time"

	"github.com/vmware/govmomi/event"
	"github.com/vmware/govmomi/object"
	"github.com/vmware/govmomi/session"
	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25"
	"github.com/vmware/govmomi/vim25/mo"
	"github.com/vmware/govmomi/vim25/soap"
	"github.com/vmware/govmomi/vim25/types"
)

// vCenter reports its distributed switches with this type; the simulator uses the generic base type.
const vmwareDvsType = "VmwareDistributedVirtualSwitch"

func main() {
	dc := flag.Int("dc", 1, "number of datacenters")
	cluster := flag.Int("cluster", 1, "clusters per datacenter")
	host := flag.Int("host", 3, "hosts per cluster")
	standalone := flag.Int("standalone-host", 1, "standalone hosts per datacenter")
	vm := flag.Int("vm", 2, "virtual machines per standalone host and per cluster")
	pg := flag.Int("pg", 1, "distributed port groups per datacenter (0: no distributed switch)")
	certDir := flag.String("cert-dir", "", "directory that receives the test CA certificate ca.pem (required)")
	username := flag.String("username", "user", "user name that Login accepts")
	password := flag.String("password", "pass", "password that Login accepts")
	listen := flag.String("listen", "127.0.0.1:0", "address to listen on")
	flag.Parse()

	if *certDir == "" {
		log.Fatal("-cert-dir is required")
	}
	log.SetPrefix("ombrix-vcsim: ")

	cert, caFile, err := makeCertificates(*certDir)
	if err != nil {
		log.Fatalf("certificates: %v", err)
	}

	model := simulator.VPX()
	model.Datacenter = *dc
	model.Cluster = *cluster
	model.ClusterHost = *host
	model.Host = *standalone
	model.Machine = *vm
	model.Portgroup = *pg
	if err := model.Create(); err != nil {
		log.Fatalf("model: %v", err)
	}

	if err := presentSwitchesAsVmware(); err != nil {
		log.Fatalf("distributed switches: %v", err)
	}
	repairEventTemplates()

	model.Service.TLS = &tls.Config{Certificates: []tls.Certificate{cert}, MinVersion: tls.VersionTLS12}
	model.Service.Listen = &url.URL{Host: *listen, User: url.UserPassword(*username, *password)}
	server := model.Service.NewServer()
	// Stopping removes the model's temporary files and exits; it does not wait for calls in progress (a
	// WaitForUpdates may be held open for ever), the exit closes their connections.
	stop := func() {
		model.Remove()
		os.Exit(0)
	}

	endpoint := *server.URL
	endpoint.User = nil
	fmt.Println(endpoint.String())
	log.Printf("serving %s with CA %s", endpoint.String(), caFile)

	ctx := context.Background()
	client, err := newClient(ctx, server.URL, caFile)
	if err != nil {
		log.Fatalf("client: %v", err)
	}

	lines := make(chan string)
	go func() {
		scanner := bufio.NewScanner(os.Stdin)
		for scanner.Scan() {
			lines <- scanner.Text()
		}
		close(lines)
	}()

	signals := make(chan os.Signal, 1)
	signal.Notify(signals, syscall.SIGTERM, syscall.SIGINT)

	out := bufio.NewWriter(os.Stdout)
	for {
		select {
		case <-signals:
			stop()
		case line, ok := <-lines:
			if !ok {
				stop()
			}
			args, err := splitLine(line)
			if err == nil && len(args) == 0 {
				continue
			}
			reply := "ok"
			if err == nil {
				err = apply(ctx, client, args)
			}
			if err != nil {
				reply = "error " + strings.ReplaceAll(err.Error(), "\n", " ")
			}
			fmt.Fprintln(out, reply)
			out.Flush()
		}
	}
}

// splitLine splits a command line at blanks; a word in double quotes may contain blanks ("VM Network").
func splitLine(line string) ([]string, error) {
	var args []string
	var word strings.Builder
	inWord, quoted := false, false
	for _, r := range line {
		switch {
		case r == '"':
			quoted = !quoted
			inWord = true
		case !quoted && (r == ' ' || r == '\t' || r == '\r'):
			if inWord {
				args = append(args, word.String())
				word.Reset()
				inWord = false
			}
		default:
			word.WriteRune(r)
			inWord = true
		}
	}
	if quoted {
		return nil, errors.New("unterminated quote")
	}
	if inWord {
		args = append(args, word.String())
	}
	return args, nil
}

// makeCertificates writes a fresh test CA to dir/ca.pem and returns a 2048-bit server certificate signed by
// it for 127.0.0.1 and localhost (the simulator's built-in certificate is a 1024-bit one that OpenSSL 3
// rejects).
func makeCertificates(dir string) (tls.Certificate, string, error) {
	if err := os.MkdirAll(dir, 0o755); err != nil {
		return tls.Certificate{}, "", err
	}
	caKey, err := rsa.GenerateKey(rand.Reader, 2048)
	if err != nil {
		return tls.Certificate{}, "", err
	}
	now := time.Now()
	caTemplate := &x509.Certificate{
		SerialNumber:          big.NewInt(1),
		Subject:               pkix.Name{CommonName: "ombrix test CA", Organization: []string{"ombrix tests"}},
		NotBefore:             now.Add(-time.Hour),
		NotAfter:              now.Add(24 * time.Hour),
		IsCA:                  true,
		BasicConstraintsValid: true,
		KeyUsage:              x509.KeyUsageCertSign | x509.KeyUsageCRLSign,
	}
	caDer, err := x509.CreateCertificate(rand.Reader, caTemplate, caTemplate, &caKey.PublicKey, caKey)
	if err != nil {
		return tls.Certificate{}, "", err
	}
	caCert, err := x509.ParseCertificate(caDer)
	if err != nil {
		return tls.Certificate{}, "", err
	}

	key, err := rsa.GenerateKey(rand.Reader, 2048)
	if err != nil {
		return tls.Certificate{}, "", err
	}
	template := &x509.Certificate{
		SerialNumber: big.NewInt(2),
		Subject:      pkix.Name{CommonName: "localhost", Organization: []string{"ombrix tests"}},
		NotBefore:    now.Add(-time.Hour),
		NotAfter:     now.Add(24 * time.Hour),
		KeyUsage:     x509.KeyUsageDigitalSignature | x509.KeyUsageKeyEncipherment,
		ExtKeyUsage:  []x509.ExtKeyUsage{x509.ExtKeyUsageServerAuth},
		DNSNames:     []string{"localhost"},
		IPAddresses:  []net.IP{net.ParseIP("127.0.0.1")},
	}
	der, err := x509.CreateCertificate(rand.Reader, template, caCert, &key.PublicKey, caKey)
	if err != nil {
		return tls.Certificate{}, "", err
	}

	caFile := filepath.Join(dir, "ca.pem")
	caPem := pem.EncodeToMemory(&pem.Block{Type: "CERTIFICATE", Bytes: caDer})
	if err := ioutil.WriteFile(caFile+".tmp", caPem, 0o644); err != nil {
		return tls.Certificate{}, "", err
	}
	if err := os.Rename(caFile+".tmp", caFile); err != nil {
		return tls.Certificate{}, "", err
	}
	cert := tls.Certificate{Certificate: [][]byte{der}, PrivateKey: key}
	return cert, caFile, nil
}

// presentSwitchesAsVmware re-registers every distributed switch under vCenter's type name, before anyone
// watches: out of the registry, new type, back in, and the parent folder's child list follows. The port
// groups refer to the switch's own reference, so they follow too.
func presentSwitchesAsVmware() error {
	for _, entity := range simulator.Map.All("DistributedVirtualSwitch") {
		dvs, ok := entity.(*simulator.DistributedVirtualSwitch)
		if !ok {
			return fmt.Errorf("unexpected switch object %T", entity)
		}
		old := dvs.Self
		simulator.Map.Remove(old)
		dvs.Self.Type = vmwareDvsType
		simulator.Map.Put(dvs)

		if dvs.Parent == nil {
			return fmt.Errorf("switch %s has no parent", old.Value)
		}
		folder, ok := simulator.Map.Get(*dvs.Parent).(*simulator.Folder)
		if !ok {
			return fmt.Errorf("parent of switch %s is not a folder", old.Value)
		}
		for i, child := range folder.ChildEntity {
			if child == old {
				folder.ChildEntity[i] = dvs.Self
			}
		}
	}
	return nil
}

// repairEventTemplates replaces the message templates that do not parse (govmomi 0.24 ships a broken one
// for VmMigratedEvent, and posting such an event would fail) by the event's description.
func repairEventTemplates() {
	m := simulator.Map.EventManager()
	for i := range m.Description.EventInfo {
		info := &m.Description.EventInfo[i]
		if _, err := template.New(info.Key).Parse(info.FullFormat); err != nil {
			info.FullFormat = info.Description
		}
	}
}

func newClient(ctx context.Context, u *url.URL, caFile string) (*vim25.Client, error) {
	sc := soap.NewClient(u, false)
	if err := sc.SetRootCAs(caFile); err != nil {
		return nil, err
	}
	client, err := vim25.NewClient(ctx, sc)
	if err != nil {
		return nil, err
	}
	if err := session.NewManager(client).Login(ctx, u.User); err != nil {
		return nil, err
	}
	return client, nil
}

// find returns the managed entity of the given type whose name is name (placeholders of removed objects
// have no name).
func find(kind string, name string) (mo.Entity, error) {
	var found []mo.Entity
	for _, e := range simulator.Map.All(kind) {
		if e.Entity().Name == name {
			found = append(found, e)
		}
	}
	switch len(found) {
	case 0:
		return nil, fmt.Errorf("no %s named %q", kind, name)
	case 1:
		return found[0], nil
	default:
		return nil, fmt.Errorf("%d objects of type %s named %q", len(found), kind, name)
	}
}

func findVM(name string) (*simulator.VirtualMachine, error) {
	e, err := find("VirtualMachine", name)
	if err != nil {
		return nil, err
	}
	vm, ok := e.(*simulator.VirtualMachine)
	if !ok {
		return nil, fmt.Errorf("no VirtualMachine named %q", name)
	}
	return vm, nil
}

func findHost(name string) (*simulator.HostSystem, error) {
	e, err := find("HostSystem", name)
	if err != nil {
		return nil, err
	}
	h, ok := e.(*simulator.HostSystem)
	if !ok {
		return nil, fmt.Errorf("no HostSystem named %q", name)
	}
	return h, nil
}

func wantArgs(args []string, n int, usage string) error {
	if len(args) != n {
		return errors.New("usage: " + usage)
	}
	return nil
}

func apply(ctx context.Context, c *vim25.Client, args []string) error {
	switch args[0] {
	case "power-off":
		if err := wantArgs(args, 2, "power-off VM"); err != nil {
			return err
		}
		vm, err := findVM(args[1])
		if err != nil {
			return err
		}
		return wait(object.NewVirtualMachine(c, vm.Self).PowerOff(ctx))

	case "destroy-vm":
		if err := wantArgs(args, 2, "destroy-vm VM"); err != nil {
			return err
		}
		vm, err := findVM(args[1])
		if err != nil {
			return err
		}
		return removeVM(ctx, c, vm)

	case "add-nic":
		if len(args) != 3 && len(args) != 4 {
			return errors.New("usage: add-nic VM NETWORK [e1000|e1000e|vmxnet2|vmxnet3|pcnet32|sriov]")
		}
		card := "vmxnet3"
		if len(args) == 4 {
			card = args[3]
		}
		return addNic(ctx, c, args[1], args[2], card)

	case "rename-vm":
		if err := wantArgs(args, 3, "rename-vm VM NEWNAME"); err != nil {
			return err
		}
		vm, err := findVM(args[1])
		if err != nil {
			return err
		}
		return wait(object.NewVirtualMachine(c, vm.Self).Rename(ctx, args[2]))

	case "rename-portgroup":
		if err := wantArgs(args, 3, "rename-portgroup PORTGROUP NEWNAME"); err != nil {
			return err
		}
		return renamePortgroup(args[1], args[2])

	case "remove-host":
		if err := wantArgs(args, 2, "remove-host HOST"); err != nil {
			return err
		}
		return removeHost(ctx, c, args[1])

	case "post-event":
		if len(args) < 2 {
			return errors.New("usage: post-event TYPE ARGS...")
		}
		return postEvent(ctx, c, args[1], args[2:])

	default:
		return fmt.Errorf("unknown command %q", args[0])
	}
}

// wait waits for the task that a call returned (the form lets it take the call's two results directly).
func wait(task *object.Task, err error) error {
	if err != nil {
		return err
	}
	return task.Wait(context.Background())
}

// removeFromRegistry takes a removed object out of the simulator's registry and puts a nameless
// placeholder of the plain managed-object type in its slot. The simulator (govmomi 0.24) panics in a
// WaitForUpdates whose batch still holds a change of an object that is no longer registered (the change
// comes before the removal in the batch, a power-off before a destroy for example), which drops the
// client's connection; the placeholder keeps the lookup working. Nothing in the inventory refers to it.
func removeFromRegistry(obj mo.Entity, placeholder mo.Entity) {
	simulator.Map.Remove(obj.Reference())
	simulator.Map.Put(placeholder)
}

func removeChild(folderRef *types.ManagedObjectReference, child types.ManagedObjectReference) {
	if folderRef == nil {
		return
	}
	if folder, ok := simulator.Map.Get(*folderRef).(*simulator.Folder); ok {
		simulator.Map.RemoveReference(folder, &folder.ChildEntity, child)
	}
}

// removeVM removes a virtual machine from the inventory, as a destroy does, in an order that cannot upset
// a waiting WaitForUpdates (see removeFromRegistry).
func removeVM(ctx context.Context, c *vim25.Client, vm *simulator.VirtualMachine) error {
	removed := types.VmRemovedEvent{}
	base, err := vmEvent(vm)
	if err == nil {
		removed.VmEvent = base
	}
	if vm.Runtime.Host != nil {
		if h, ok := simulator.Map.Get(*vm.Runtime.Host).(*simulator.HostSystem); ok {
			simulator.Map.RemoveReference(h, &h.Vm, vm.Self)
		}
	}
	if vm.ResourcePool != nil {
		switch pool := simulator.Map.Get(*vm.ResourcePool).(type) {
		case *simulator.ResourcePool:
			simulator.Map.RemoveReference(pool, &pool.Vm, vm.Self)
		case *simulator.VirtualApp:
			simulator.Map.RemoveReference(pool, &pool.Vm, vm.Self)
		}
	}
	for _, ref := range vm.Datastore {
		if ds, ok := simulator.Map.Get(ref).(*simulator.Datastore); ok {
			simulator.Map.RemoveReference(ds, &ds.Vm, vm.Self)
		}
	}
	removeChild(vm.Parent, vm.Self)

	placeholder := &mo.VirtualMachine{}
	placeholder.Self = vm.Self
	removeFromRegistry(vm, placeholder)
	return event.NewManager(c).PostEvent(ctx, &removed)
}

// removeHost removes a host from the inventory together with its virtual machines, as vCenter does; a
// standalone host takes its compute resource with it.
func removeHost(ctx context.Context, c *vim25.Client, name string) error {
	h, err := findHost(name)
	if err != nil {
		return err
	}
	for _, ref := range append([]types.ManagedObjectReference(nil), h.Vm...) {
		if vm, ok := simulator.Map.Get(ref).(*simulator.VirtualMachine); ok {
			if err := removeVM(ctx, c, vm); err != nil {
				return err
			}
		}
	}

	arg := hostArgument(h)
	removed := &types.HostRemovedEvent{HostEvent: types.HostEvent{Event: types.Event{
		Datacenter: datacenterArgument(h),
		Host:       &arg,
	}}}
	if h.Parent != nil {
		switch parent := simulator.Map.Get(*h.Parent).(type) {
		case *simulator.ClusterComputeResource:
			simulator.Map.RemoveReference(parent, &parent.Host, h.Self)
		case *mo.ComputeResource:
			removeChild(parent.Parent, parent.Self)
			placeholder := &mo.ComputeResource{}
			placeholder.Self = parent.Self
			removeFromRegistry(parent, placeholder)
		}
	}

	// The simulator's property collector follows a traversal's path on any object that has it, so a host
	// stays reachable through the "host" lists of the networks.
	for _, kind := range []string{"Network", "DistributedVirtualPortgroup", "OpaqueNetwork"} {
		for _, e := range simulator.Map.All(kind) {
			switch n := e.(type) {
			case *mo.Network:
				simulator.Map.RemoveReference(n, &n.Host, h.Self)
			case *mo.OpaqueNetwork:
				simulator.Map.RemoveReference(n, &n.Host, h.Self)
			case *simulator.DistributedVirtualPortgroup:
				simulator.Map.RemoveReference(n, &n.Host, h.Self)
			}
		}
	}

	placeholder := &mo.HostSystem{}
	placeholder.Self = h.Self
	removeFromRegistry(h, placeholder)
	return event.NewManager(c).PostEvent(ctx, removed)
}

// addNic adds an Ethernet card of the given model to vmName, backed by a distributed port group or a
// standard network of that name.
func addNic(ctx context.Context, c *vim25.Client, vmName string, network string, card string) error {
	vm, err := findVM(vmName)
	if err != nil {
		return err
	}
	var backing types.BaseVirtualDeviceBackingInfo
	if e, err := find("DistributedVirtualPortgroup", network); err == nil {
		pg := e.(*simulator.DistributedVirtualPortgroup)
		dvs, ok := simulator.Map.Get(*pg.Config.DistributedVirtualSwitch).(*simulator.DistributedVirtualSwitch)
		if !ok {
			return fmt.Errorf("port group %q has no switch", network)
		}
		backing = &types.VirtualEthernetCardDistributedVirtualPortBackingInfo{
			Port: types.DistributedVirtualSwitchPortConnection{SwitchUuid: dvs.Uuid, PortgroupKey: pg.Key},
		}
	} else if e, err := find("Network", network); err == nil {
		backing = &types.VirtualEthernetCardNetworkBackingInfo{
			VirtualDeviceDeviceBackingInfo: types.VirtualDeviceDeviceBackingInfo{DeviceName: network},
			Network:                        types.NewReference(e.Reference()),
		}
	} else {
		return fmt.Errorf("no port group or network named %q", network)
	}

	device, err := object.VirtualDeviceList{}.CreateEthernetCard(card, backing)
	if err != nil {
		return err
	}
	return object.NewVirtualMachine(c, vm.Self).AddDevice(ctx, device)
}

// renamePortgroup renames a distributed port group in place: the simulator has no rename for port groups,
// and its reconfigure would reset the port group's default port configuration.
func renamePortgroup(name string, newName string) error {
	e, err := find("DistributedVirtualPortgroup", name)
	if err != nil {
		return err
	}
	pg := e.(*simulator.DistributedVirtualPortgroup)
	simulator.Map.WithLock(pg, func() {
		config := pg.Config
		config.Name = newName
		simulator.Map.Update(pg, []types.PropertyChange{
			{Name: "name", Val: newName},
			{Name: "config", Val: config},
		})
	})
	return nil
}

// datacenterArgument names the datacenter that holds e, as vCenter's events do (nil when there is none).
func datacenterArgument(e mo.Entity) *types.DatacenterEventArgument {
	for parent := e.Entity().Parent; parent != nil; {
		obj, ok := simulator.Map.Get(*parent).(mo.Entity)
		if !ok {
			return nil
		}
		if dc, ok := obj.(*simulator.Datacenter); ok {
			return &types.DatacenterEventArgument{
				EntityEventArgument: types.EntityEventArgument{Name: dc.Name},
				Datacenter:          dc.Self,
			}
		}
		parent = obj.Entity().Parent
	}
	return nil
}

func hostArgument(h *simulator.HostSystem) types.HostEventArgument {
	return types.HostEventArgument{EntityEventArgument: types.EntityEventArgument{Name: h.Name}, Host: h.Self}
}

func vmEvent(vm *simulator.VirtualMachine) (types.VmEvent, error) {
	if vm.Runtime.Host == nil {
		return types.VmEvent{}, fmt.Errorf("virtual machine %q has no host", vm.Name)
	}
	h, ok := simulator.Map.Get(*vm.Runtime.Host).(*simulator.HostSystem)
	if !ok {
		return types.VmEvent{}, fmt.Errorf("host of virtual machine %q not found", vm.Name)
	}
	source := hostArgument(h)
	return types.VmEvent{Event: types.Event{
		Datacenter: datacenterArgument(vm),
		Vm:         &types.VmEventArgument{EntityEventArgument: types.EntityEventArgument{Name: vm.Name}, Vm: vm.Self},
		Host:       &source,
	}}, nil
}

func firstSwitch() (*simulator.DistributedVirtualSwitch, error) {
	for _, e := range simulator.Map.All(vmwareDvsType) {
		if dvs, ok := e.(*simulator.DistributedVirtualSwitch); ok {
			return dvs, nil
		}
	}
	return nil, errors.New("there is no distributed switch")
}

// postEvent posts a vCenter event:
//
//	VmBeingHotMigratedEvent VM DESTHOST   a migration starts (host: the VM's host)
//	VmMigratedEvent VM DESTHOST           a migration ended (host: DESTHOST, source host: the VM's host)
//	VmFailedMigrateEvent VM DESTHOST      a migration failed
//	DvsPortLinkUpEvent PORTKEY            a port of the first distributed switch came up
//	DvsPortLinkDownEvent PORTKEY          ... went down
func postEvent(ctx context.Context, c *vim25.Client, kind string, args []string) error {
	var e types.BaseEvent
	switch kind {
	case "VmBeingHotMigratedEvent", "VmMigratedEvent", "VmFailedMigrateEvent":
		if len(args) != 2 {
			return fmt.Errorf("usage: post-event %s VM DESTHOST", kind)
		}
		vm, err := findVM(args[0])
		if err != nil {
			return err
		}
		dest, err := findHost(args[1])
		if err != nil {
			return err
		}
		base, err := vmEvent(vm)
		if err != nil {
			return err
		}
		switch kind {
		case "VmBeingHotMigratedEvent":
			e = &types.VmBeingHotMigratedEvent{VmEvent: base, DestHost: hostArgument(dest)}
		case "VmMigratedEvent":
			source := *base.Host
			destArg := hostArgument(dest)
			base.Host = &destArg
			e = &types.VmMigratedEvent{VmEvent: base, SourceHost: source}
		default:
			e = &types.VmFailedMigrateEvent{
				VmEvent:  base,
				DestHost: hostArgument(dest),
				Reason:   types.LocalizedMethodFault{Fault: &types.MigrationFault{}, LocalizedMessage: "migration failed"},
			}
		}
	case "DvsPortLinkUpEvent", "DvsPortLinkDownEvent":
		if len(args) != 1 {
			return fmt.Errorf("usage: post-event %s PORTKEY", kind)
		}
		dvs, err := firstSwitch()
		if err != nil {
			return err
		}
		base := types.DvsEvent{Event: types.Event{
			Datacenter: datacenterArgument(dvs),
			Dvs:        &types.DvsEventArgument{EntityEventArgument: types.EntityEventArgument{Name: dvs.Name}, Dvs: dvs.Self},
		}}
		if kind == "DvsPortLinkUpEvent" {
			e = &types.DvsPortLinkUpEvent{DvsEvent: base, PortKey: args[0]}
		} else {
			e = &types.DvsPortLinkDownEvent{DvsEvent: base, PortKey: args[0]}
		}
	default:
		return fmt.Errorf("unknown event type %q", kind)
	}
	return event.NewManager(c).PostEvent(ctx, e)
}
