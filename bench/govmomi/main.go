// ombrix-govmomi-sync: the reference client of bench/sync-compare. It mirrors a vCenter the way
// ombrix-agent --once does, with govmomi instead of our library: log in, register one property filter
// with the same traversal and property specifications, call WaitForUpdates from version "" until the
// first complete update set has arrived, decoded into govmomi's types, and exit.
//
// Standard output gets one line with the number of objects per type, so that the script can check that
// both clients saw the same inventory.
package main

import (
	"bufio"
	"context"
	"errors"
	"flag"
	"fmt"
	"net/url"
	"os"
	"runtime"
	"sort"
	"strings"

	"github.com/vmware/govmomi/property"
	"github.com/vmware/govmomi/session"
	"github.com/vmware/govmomi/vim25"
	"github.com/vmware/govmomi/vim25/soap"
	"github.com/vmware/govmomi/vim25/types"
)

func main() {
	rawURL := flag.String("url", "", "vCenter's vim25 endpoint, https://HOST[:PORT]/sdk")
	user := flag.String("user", "", "user name")
	passwordFile := flag.String("password-file", "", "file whose first line is the password (default: $OMBRIX_PASSWORD)")
	caFile := flag.String("ca-file", "", "PEM file of the CAs that sign the server's certificate")
	flag.Parse()

	if err := run(*rawURL, *user, *passwordFile, *caFile); err != nil {
		fmt.Fprintln(os.Stderr, "ombrix-govmomi-sync:", err)
		os.Exit(1)
	}
}

func run(rawURL, user, passwordFile, caFile string) error {
	if rawURL == "" || user == "" {
		return errors.New("-url and -user are required")
	}
	u, err := url.Parse(rawURL)
	if err != nil {
		return err
	}
	if u.Scheme != "https" {
		return errors.New("-url must be an https:// URL")
	}
	password, err := readPassword(passwordFile)
	if err != nil {
		return err
	}

	ctx := context.Background()
	sc := soap.NewClient(u, false)
	if caFile != "" {
		if err := sc.SetRootCAs(caFile); err != nil {
			return err
		}
	}
	client, err := vim25.NewClient(ctx, sc)
	if err != nil {
		return err
	}
	if err := session.NewManager(client).Login(ctx, url.UserPassword(user, password)); err != nil {
		return err
	}

	pc := property.DefaultCollector(client)
	if err := pc.CreateFilter(ctx, filter(client.ServiceContent.RootFolder)); err != nil {
		return fmt.Errorf("CreateFilter: %w", err)
	}

	// With version "" the first answer holds every selected object; follow it while the server says it
	// cut the set short.
	var sets []*types.UpdateSet
	version := ""
	for {
		set, err := pc.WaitForUpdates(ctx, version)
		if err != nil {
			return fmt.Errorf("WaitForUpdates: %w", err)
		}
		if set == nil {
			continue
		}
		sets = append(sets, set)
		version = set.Version
		if set.Truncated == nil || !*set.Truncated {
			break
		}
	}

	fmt.Println(summary(sets))
	runtime.KeepAlive(sets) // the mirror stays alive to the end, as the agent's does
	return nil
}

func readPassword(file string) (string, error) {
	if file == "" {
		if p, ok := os.LookupEnv("OMBRIX_PASSWORD"); ok {
			return p, nil
		}
		return "", errors.New("give -password-file or set OMBRIX_PASSWORD")
	}
	f, err := os.Open(file)
	if err != nil {
		return "", err
	}
	defer f.Close()
	line, err := bufio.NewReader(f).ReadString('\n')
	if err != nil && line == "" {
		return "", fmt.Errorf("%s holds no password", file)
	}
	return strings.TrimRight(line, "\r\n"), nil
}

func boolp(b bool) *bool { return &b }

func traversal(name, kind, path string, selectSet ...string) *types.TraversalSpec {
	spec := &types.TraversalSpec{
		SelectionSpec: types.SelectionSpec{Name: name},
		Type:          kind,
		Path:          path,
		Skip:          boolp(false),
	}
	for _, s := range selectSet {
		spec.SelectSet = append(spec.SelectSet, &types.SelectionSpec{Name: s})
	}
	return spec
}

// filter is ombrix's property filter: from the root folder through folders, datacenters and compute
// resources to every switch, VM, host, distributed port group, datacenter and compute resource.
func filter(root types.ManagedObjectReference) types.CreateFilter {
	folder := traversal("folderTravSpec", "Folder", "childEntity",
		"dcVMTravSpec", "dcHostTravSpec", "folderTravSpec", "dcNwFolderTravSpec", "compResHostTravSpec")
	dcVM := traversal("dcVMTravSpec", "Datacenter", "vmFolder", "folderTravSpec")
	dcHost := traversal("dcHostTravSpec", "Datacenter", "hostFolder", "folderTravSpec")
	dcNetwork := traversal("dcNwFolderTravSpec", "Datacenter", "networkFolder", "folderTravSpec")
	compResHost := traversal("compResHostTravSpec", "ComputeResource", "host")
	clusterHost := traversal("clusterCompResHostTravSpec", "ClusterComputeResource", "host")

	props := func(kind string, paths ...string) types.PropertySpec {
		return types.PropertySpec{Type: kind, All: boolp(false), PathSet: paths}
	}
	return types.CreateFilter{
		Spec: types.PropertyFilterSpec{
			PropSet: []types.PropertySpec{
				props("VmwareDistributedVirtualSwitch", "name", "uuid"),
				props("VirtualMachine", "name", "runtime.powerState", "config.hardware", "runtime.host", "config.ftInfo"),
				props("HostSystem", "name", "config.network", "configManager.networkSystem", "parent", "hardware"),
				props("DistributedVirtualPortgroup", "name", "config"),
				props("Datacenter", "name", "hostFolder"),
				props("ComputeResource", "parent"),
			},
			ObjectSet: []types.ObjectSpec{{
				Obj:       root,
				Skip:      boolp(false),
				SelectSet: []types.BaseSelectionSpec{folder, dcVM, dcNetwork, dcHost, compResHost, clusterHost},
			}},
		},
		PartialUpdates: false,
	}
}

// summary counts the objects that entered, by type: "objects 5138: ClusterComputeResource=4 ...".
func summary(sets []*types.UpdateSet) string {
	counts := map[string]int{}
	total := 0
	for _, set := range sets {
		for _, fu := range set.FilterSet {
			for _, ou := range fu.ObjectSet {
				if ou.Kind == types.ObjectUpdateKindEnter {
					counts[ou.Obj.Type]++
					total++
				}
			}
		}
	}
	kinds := make([]string, 0, len(counts))
	for k := range counts {
		kinds = append(kinds, k)
	}
	sort.Strings(kinds)
	var b strings.Builder
	fmt.Fprintf(&b, "objects %d:", total)
	for _, k := range kinds {
		fmt.Fprintf(&b, " %s=%d", k, counts[k])
	}
	return b.String()
}
