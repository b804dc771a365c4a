// vShield Manager replies, decoded and reconciled into one vShield model for each of the five
// object kinds, as the state machine applies them (a reply refused as not XML or too dense is not
// applied). After a reply the kind's collection holds exactly the reply's distinct object ids,
// after the same reply again too, after the first half of its objects and after the whole reply
// once more; the other kinds' collections do not change. Each element decodes to the same object
// from the client's tree form (texts held in their elements) as from texts kept as child nodes.
#include <pugixml.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/StateDb.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/vshield/DecodeCases.h"
#include "vshield/DraskelUtils.h"
#include "vshield/ReplyParse.h"
#include "vshield/internal/Reconcile.h"

namespace {

using ombrix::fuzz::check;
using Ids = std::set<std::string>;

// The reply size limit the replies are held to: far above what the fuzzer sends.
constexpr std::size_t kSizeLimit = std::size_t{1} << 20;

// Where a kind's objects stand in its reply, how one decodes, what the model holds of the kind.
struct Kind {
  const char* name;
  std::function<std::vector<pugi::xml_node>(const pugi::xml_document&)> elements;
  std::function<std::string(const pugi::xml_node&)> decodedId;
  std::function<std::string(const pugi::xml_node&)> decoded;  // id and text form
  std::function<void(Ombrix::VS&, const pugi::xml_document&)> reconcile;
  std::function<Ids(const Ombrix::VS&)> held;
};

std::vector<pugi::xml_node> children(pugi::xml_node parent, const char* name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node n = parent.child(name); n; n = n.next_sibling(name)) out.push_back(n);
  return out;
}

template <class Object>
std::string described(const Mox::Ptr<Object>& o) {
  return o->name().str() + "=" + Ombrix::test::describe(*o);
}

template <class It>
Ids names(It it) {
  Ids out;
  for (; it; ++it) out.insert(it->name().str());
  return out;
}

const std::array<Kind, 5>& kinds() {
  using namespace Ombrix;
  static const std::array<Kind, 5> all = {{
      {"virtual wires",
       [](const pugi::xml_document& d) { return children(d.document_element().child("dataPage"), "virtualWire"); },
       [](const pugi::xml_node& n) { return unmarshalVxlanSegment(n)->name().str(); },
       [](const pugi::xml_node& n) { return described(unmarshalVxlanSegment(n)); },
       [](VS& vs, const pugi::xml_document& d) { internal::reconcile<VxlanSegment>(vs, d); },
       [](const VS& vs) { return names(vs.vxlanSegmentIteratorConst()); }},
      {"network scopes", [](const pugi::xml_document& d) { return children(d.document_element(), "vdnScope"); },
       [](const pugi::xml_node& n) { return unmarshalNetworkScope(n)->name().str(); },
       [](const pugi::xml_node& n) { return described(unmarshalNetworkScope(n)); },
       [](VS& vs, const pugi::xml_document& d) { internal::reconcile<NetworkScope>(vs, d); },
       [](const VS& vs) { return names(vs.networkScopeIteratorConst()); }},
      {"segment ranges", [](const pugi::xml_document& d) { return children(d.document_element(), "segmentRange"); },
       [](const pugi::xml_node& n) { return unmarshalVniRange(n)->name().str(); },
       [](const pugi::xml_node& n) { return described(unmarshalVniRange(n)); },
       [](VS& vs, const pugi::xml_document& d) { internal::reconcile<VniRange>(vs, d); },
       [](const VS& vs) { return names(vs.vniRangeIteratorConst()); }},
      {"multicast ranges", [](const pugi::xml_document& d) { return children(d.document_element(), "multicastRange"); },
       [](const pugi::xml_node& n) { return unmarshalMulticastAddrRange(n)->name().str(); },
       [](const pugi::xml_node& n) { return described(unmarshalMulticastAddrRange(n)); },
       [](VS& vs, const pugi::xml_document& d) { internal::reconcile<MulticastAddrRange>(vs, d); },
       [](const VS& vs) { return names(vs.multicastAddrRangeIteratorConst()); }},
      {"cluster mappings", [](const pugi::xml_document& d) { return children(d.document_element(), "clusterMapping"); },
       [](const pugi::xml_node& n) { return unmarshalCluster(n)->name().str(); },
       [](const pugi::xml_node& n) { return described(unmarshalCluster(n)); },
       [](VS& vs, const pugi::xml_document& d) { internal::reconcile<Cluster>(vs, d); },
       [](const VS& vs) { return names(vs.clusterIteratorConst()); }},
  }};
  return all;
}

// A parsed reply; the document points into the buffer it owns.
struct Reply {
  std::string buffer;
  pugi::xml_document doc;
};

bool parse(Reply& r, const std::string& text) {
  r.buffer = text;
  r.buffer.push_back('\0');
  return Ombrix::parseReply(r.doc, r.buffer.data(), text.size(), Ombrix::treeLimitFor(kSizeLimit)).ok;
}

std::vector<Ids> snapshot(const Ombrix::VS& vs) {
  std::vector<Ids> out;
  for (const Kind& k : kinds()) out.push_back(k.held(vs));
  return out;
}

void apply(Ombrix::VS& vs, std::size_t kind, const pugi::xml_document& doc, const char* step) {
  const Kind& k = kinds()[kind];
  Ids expected;
  for (const pugi::xml_node& n : k.elements(doc)) expected.insert(k.decodedId(n));
  std::vector<Ids> before = snapshot(vs);
  k.reconcile(vs, doc);
  std::vector<Ids> after = snapshot(vs);
  check(after[kind] == expected, std::string(k.name) + ": the model does not hold the reply's ids " + step);
  before[kind] = expected;
  check(after == before, std::string(k.name) + ": another kind changed " + step);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto vs = Ombrix::vSFactory("vs");
  for (std::size_t kind = 0; kind < kinds().size(); ++kind) {
    Reply whole;
    if (!parse(whole, text)) continue;
    const std::size_t objects = kinds()[kind].elements(whole.doc).size();
    if (!Ombrix::objectCountRefusal(objects, kSizeLimit).empty()) continue;
    {
      pugi::xml_document nodes;
      check(nodes.load_buffer(text.data(), text.size(), pugi::parse_default),
            "a reply the client parses is not XML with texts as nodes");
      const auto embedded = kinds()[kind].elements(whole.doc), asNodes = kinds()[kind].elements(nodes);
      check(embedded.size() == asNodes.size(), std::string(kinds()[kind].name) + ": the tree forms list other elements");
      for (std::size_t i = 0; i < embedded.size() && i < asNodes.size(); ++i) {
        const std::string got = kinds()[kind].decoded(embedded[i]), want = kinds()[kind].decoded(asNodes[i]);
        check(got == want, std::string(kinds()[kind].name) + ": an element decodes otherwise with texts as nodes",
              got + " against " + want);
      }
    }
    apply(*vs, kind, whole.doc, "after the reply");
    apply(*vs, kind, whole.doc, "after the same reply again");

    Reply half;
    parse(half, text);
    const auto elements = kinds()[kind].elements(half.doc);
    for (std::size_t i = elements.size() / 2; i < elements.size(); ++i) elements[i].parent().remove_child(elements[i]);
    apply(*vs, kind, half.doc, "after half the reply");
    apply(*vs, kind, whole.doc, "after the whole reply once more");
  }
  return 0;
}
