// Memory one vShield reply costs on the heap, per byte of the reply, with the reply as large as
// the size limit: the parsed tree, and the peak of the tree plus the objects decoded from it
// while the reply is collected for a reconciliation into an empty model. Shapes: a manager's
// virtual-wire list, and the densest replies that fit the limit (empty elements, empty object
// elements, attributes, objects with nothing but an id). The counters tree_per_byte and
// peak_per_byte are the figures to watch; a refused reply shows refused = 1.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/StateDb.h"
#include "vshield/ReplyParse.h"
#include "vshield/internal/Reconcile.h"

// The replaced operator new and delete are malloc and free underneath, as GCC cannot tell.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Bytes taken through operator new (the decoded objects; the tree comes through malloc) and
// their peak.
std::size_t liveNew = 0, peakNew = 0;

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  liveNew += malloc_usable_size(p);
  if (liveNew > peakNew) peakNew = liveNew;
  return p;
}
void operator delete(void* p) noexcept {
  if (p) liveNew -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr std::size_t kReplySize = std::size_t{8} << 20;

std::string realWire(int i) {
  const std::string n = std::to_string(i);
  return "<virtualWire><objectId>virtualwire-" + n +
         "</objectId><objectTypeName>VirtualWire</objectTypeName>"
         "<vsmUuid>42302A86-64A7-A1C0-8C25-6A6B0B5E8D2A</vsmUuid><revision>2</revision>"
         "<type><typeName>VirtualWire</typeName></type><name>segment " + n + "</name><description>tenant segment " +
         n + "</description><tenantId>default</tenantId><vdnScopeId>vdnscope-1</vdnScopeId>"
             "<vdsContextWithBacking><switch><objectId>dvs-51</objectId><name>dvs-01</name></switch>"
             "<mtu>1600</mtu><backingType>portgroup</backingType><backingValue>dvportgroup-" + n +
         "</backingValue></vdsContextWithBacking><vdnId>" + std::to_string(5000 + i) + "</vdnId><multicastAddr>239.0." +
         std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + "</multicastAddr></virtualWire>\n";
}

// A virtual-wire list of about kReplySize bytes made of unit(i).
template <class Unit>
std::string list(Unit unit) {
  std::string s = "<virtualWires><dataPage>";
  for (int i = 0; s.size() < kReplySize; ++i) s += unit(i);
  return s + "</dataPage></virtualWires>";
}

const std::string& shape(int which) {
  static const std::vector<std::string> shapes = {
      list(realWire),
      list([](int) { return std::string("<a/>"); }),
      list([](int) { return std::string("<virtualWire/>"); }),
      list([](int i) { return "<virtualWire><objectId>" + std::to_string(i) + "</objectId></virtualWire>"; }),
      // The densest objects taken: one per 64 bytes, each with an id.
      list([](int i) {
        std::string w = "<virtualWire><id>" + std::to_string(i) + "</id><name>n</name></virtualWire>";
        return w + std::string(64 - w.size(), ' ');
      }),
      list([](int i) { return i == 0 ? std::string("<a") : i * 5 + 64 < int(kReplySize) ? " b=''" : "/>"; }),
  };
  return shapes[which];
}

std::size_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

void BM_ReplyMemory(benchmark::State& state) {
  const std::string& reply = shape(static_cast<int>(state.range(0)));
  std::size_t tree = 0, peak = 0;
  bool refused = false;
  for (auto _ : state) {
    std::vector<char> bytes(reply.begin(), reply.end());
    bytes.push_back(0);
    const std::size_t before = heapInUse();
    pugi::xml_document doc;
    const Ombrix::ReplyParse parsed = Ombrix::parseReply(doc, bytes.data(), reply.size(), Ombrix::treeLimitFor(kReplySize));
    tree = heapInUse() - before;
    refused = !parsed.ok;
    peak = tree;
    if (parsed.ok) {
      const std::size_t objects = Ombrix::internal::replyObjectCount<Ombrix::VxlanSegment>(doc);
      refused = !Ombrix::objectCountRefusal(objects, kReplySize).empty();
    }
    if (!refused) {
      auto vs = Mox::makePtr<Ombrix::VS>("vs");
      const std::size_t newBefore = liveNew;
      peakNew = liveNew;
      auto decoded = Ombrix::internal::collectReply<Ombrix::VxlanSegment>(doc, vs.ptr());
      peak = tree + (peakNew - newBefore);
      benchmark::DoNotOptimize(decoded.data());
    }
  }
  state.counters["tree_per_byte"] = double(tree) / double(reply.size());
  state.counters["peak_per_byte"] = double(peak) / double(reply.size());
  state.counters["refused"] = refused;
  state.SetLabel(std::vector<const char*>{"manager wires", "<a/>", "<virtualWire/>", "wire ids", "64-byte wires", "attributes"}[state.range(0)]);
}
BENCHMARK(BM_ReplyMemory)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
