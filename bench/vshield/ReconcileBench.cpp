// Decoding and reconciling a list of 10,000 virtual wires, into an empty model and into one that
// already holds them (nothing changes), next to a bare pugixml parse of the same reply. Each run
// copies the reply into a fresh buffer first, as a transfer delivers it, since the parse works in
// place; the decoding runs parse with the reply options the client uses, the bare parse with
// pugixml's defaults. BM_RatioToBareParse times them interleaved, so that a machine whose load
// drifts still gives a fair ratio: its counters empty_ratio and unchanged_ratio are the figures to
// watch, scan_ratio (the parse plus a common-field scan of every wire, building nothing) is the
// floor that walking the parsed tree sets for any decoding, and lookup_ratio (that scan with each
// wire looked up in the filled model) the floor of an unchanged reply. same_options_ratio is a
// bare parse with the reply options against the default one, and the *_same counters are the
// ratios to that parse instead.

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/StateDb.h"
#include "vshield/DraskelUtils.h"
#include "vshield/ReplyParse.h"
#include "vshield/internal/Reconcile.h"

namespace {

constexpr int kWires = 10000;

// Shaped like a manager's virtual-wire list: every field a real wire carries, most of them unread.
const std::string& reply() {
  static const std::string xml = [] {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<virtualWires><dataPage><pagingInfo>"
                    "<pageSize>10000</pageSize><startIndex>0</startIndex><totalCount>10000</totalCount>"
                    "<sortOrderAscending>true</sortOrderAscending></pagingInfo>\n";
    for (int i = 0; i < kWires; ++i) {
      const std::string n = std::to_string(i);
      s += "<virtualWire><objectId>virtualwire-" + n +
           "</objectId><objectTypeName>VirtualWire</objectTypeName>"
           "<vsmUuid>42302A86-64A7-A1C0-8C25-6A6B0B5E8D2A</vsmUuid><revision>2</revision>"
           "<type><typeName>VirtualWire</typeName></type><name>segment " + n +
           "</name><description>tenant segment " + n +
           "</description><clientHandle></clientHandle><extendedAttributes></extendedAttributes>"
           "<tenantId>default</tenantId><vdnScopeId>vdnscope-1</vdnScopeId><vdsContextWithBacking>"
           "<switch><objectId>dvs-51</objectId><objectTypeName>VmwareDistributedVirtualSwitch</objectTypeName>"
           "<name>dvs-01</name></switch><mtu>1600</mtu><promiscuousMode>false</promiscuousMode>"
           "<backingType>portgroup</backingType><backingValue>dvportgroup-" + n +
           "</backingValue></vdsContextWithBacking><vdnId>" + std::to_string(5000 + i) +
           "</vdnId><multicastAddr>239.0." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) +
           "</multicastAddr><guestVlanAllowed>false</guestVlanAllowed></virtualWire>\n";
    }
    return s + "</dataPage></virtualWires>\n";
  }();
  return xml;
}

// The reply as a transfer leaves it: a fresh copy with a NUL after it.
struct Received {
  std::vector<char> bytes;
  Received() : bytes(reply().size() + 1) { std::memcpy(bytes.data(), reply().data(), reply().size() + 1); }
  bool parse(pugi::xml_document& doc, unsigned options = Ombrix::kReplyParseOptions) {
    return doc.load_buffer_inplace(bytes.data(), reply().size(), options, pugi::encoding_auto);
  }
};

// Argument 0: pugixml's default options, the baseline; 1: the reply options.
void BM_BareParse(benchmark::State& state) {
  const unsigned options = state.range(0) ? Ombrix::kReplyParseOptions : pugi::parse_default;
  for (auto _ : state) {
    Received r;
    pugi::xml_document doc;
    if (!r.parse(doc, options)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc.document_element());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply().size()));
}
BENCHMARK(BM_BareParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReconcileIntoEmptyModel(benchmark::State& state) {
  for (auto _ : state) {
    auto vs = Mox::makePtr<Ombrix::VS>("vs");
    Received r;
    pugi::xml_document doc;
    if (!r.parse(doc)) state.SkipWithError("parse failed");
    Ombrix::internal::reconcile<Ombrix::VxlanSegment>(*vs, doc);
    state.PauseTiming();  // tearing the model down is not part of a reply
    if (vs->vxlanSegment("virtualwire-9999") == nullptr) state.SkipWithError("not reconciled");
    vs = nullptr;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply().size()));
}
BENCHMARK(BM_ReconcileIntoEmptyModel)->Unit(benchmark::kMillisecond);

void BM_ReconcileUnchanged(benchmark::State& state) {
  auto vs = Mox::makePtr<Ombrix::VS>("vs");
  {
    Received r;
    pugi::xml_document doc;
    r.parse(doc);
    Ombrix::internal::reconcile<Ombrix::VxlanSegment>(*vs, doc);
  }
  for (auto _ : state) {
    Received r;
    pugi::xml_document doc;
    if (!r.parse(doc)) state.SkipWithError("parse failed");
    Ombrix::internal::reconcile<Ombrix::VxlanSegment>(*vs, doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply().size()));
}
BENCHMARK(BM_ReconcileUnchanged)->Unit(benchmark::kMillisecond);

double secondsOf(const auto& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Parses the reply and scans every wire's common fields, building nothing; with model given, also
// looks each wire up there. Returns the wires found.
std::size_t scanWires(Ombrix::VS* model) {
  Received r;
  pugi::xml_document doc;
  r.parse(doc);
  Ombrix::ExtraFields extra{{"vdnId", {}}, {"multicastAddr", {}}, {"vdnScopeId", {}}};
  Mox::String8 id, name, description;
  Mox::U32 revision = 0;
  std::size_t found = 0;
  for (pugi::xml_node w = doc.document_element().child("dataPage").child("virtualWire"); w;
       w = w.next_sibling("virtualWire")) {
    Ombrix::extractCommonTypes(w, id, name, description, revision, extra);
    if (model) found += model->vxlanSegment(Mox::Name(id)) != nullptr;
  }
  benchmark::DoNotOptimize(revision);
  benchmark::DoNotOptimize(found);
  return found;
}

void BM_RatioToBareParse(benchmark::State& state) {
  auto filled = Mox::makePtr<Ombrix::VS>("vs");
  {
    Received r;
    pugi::xml_document doc;
    r.parse(doc);
    Ombrix::internal::reconcile<Ombrix::VxlanSegment>(*filled, doc);
  }
  double bare = 0, same = 0, scan = 0, lookup = 0, empty = 0, unchanged = 0;
  const auto bareParse = [](unsigned options) {
    Received r;
    pugi::xml_document doc;
    r.parse(doc, options);
    benchmark::DoNotOptimize(doc.document_element());
  };
  for (auto _ : state) {
    bare += secondsOf([&] { bareParse(pugi::parse_default); });
    same += secondsOf([&] { bareParse(Ombrix::kReplyParseOptions); });
    // The floor of any decoding: the parse and one common-field scan of every wire, no objects;
    // and with each wire's object looked up in the filled model, what an unchanged reply costs
    // before anything is decoded or compared.
    scan += secondsOf([] { scanWires(nullptr); });
    lookup += secondsOf([&] { scanWires(filled.ptr()); });
    auto vs = Mox::makePtr<Ombrix::VS>("vs");
    empty += secondsOf([&] {
      Received r;
      pugi::xml_document doc;
      r.parse(doc);
      Ombrix::internal::reconcile<Ombrix::VxlanSegment>(*vs, doc);
    });
    vs = nullptr;
    unchanged += secondsOf([&] {
      Received r;
      pugi::xml_document doc;
      r.parse(doc);
      Ombrix::internal::reconcile<Ombrix::VxlanSegment>(*filled, doc);
    });
  }
  state.counters["bare_ms"] = bare * 1000 / state.iterations();
  state.counters["scan_ratio"] = scan / bare;
  state.counters["lookup_ratio"] = lookup / bare;
  state.counters["empty_ms"] = empty * 1000 / state.iterations();
  state.counters["unchanged_ms"] = unchanged * 1000 / state.iterations();
  state.counters["empty_ratio"] = empty / bare;
  state.counters["unchanged_ratio"] = unchanged / bare;
  state.counters["same_options_ratio"] = same / bare;
  state.counters["empty_same"] = empty / same;
  state.counters["unchanged_same"] = unchanged / same;
}
BENCHMARK(BM_RatioToBareParse)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
