#pragma once
// Parsing one vShield Manager reply in place, with the memory of the parsed tree bounded. A
// reply of tiny elements (60 MB of "<a/>") stays under any sensible size limit yet makes the
// parser build a node per four bytes: some 16 times the reply on the heap. The tree may take
// kTreeBytesPerReplyByte times the reply size limit. Nodes are made of pointers, so the bound
// is in pointers too: with each leaf's text held in its element, a manager's compact
// virtual-wire lists take up to 2.4 bytes of tree per reply byte on x86-64 (and, with nodes half
// the size, about half that on 32-bit x86), under the bound's 6 and 3, so nothing a manager sends
// up to the size limit is refused, and a reply within the limit costs at most 7 (32-bit: 4)
// times the limit, buffer included, before decoding (bench/vshield/ReplyMemoryBench.cpp
// measures it).

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Ombrix {

inline constexpr std::size_t kTreeBytesPerReplyByte = 3 * sizeof(void*) / 4;

// Every reply is parsed with pugixml's defaults (CDATA kept, entities decoded, line ends
// normalised) and with an element's leading text held in the element itself, not in a child
// node: a manager's reply is mostly leaf elements with one text each, so its tree has about half
// the nodes to build and walk. Texts are read through child_value() and text(), which see both
// forms. CDATA sections, and a text after a child element or a CDATA section, stay nodes of
// their own.
inline constexpr unsigned kReplyParseOptions = pugi::parse_default | pugi::parse_embed_pcdata;

// Decoding holds every new object of a reply at once (some 200 bytes each on x86-64), so a
// reply may list at most one object per kReplyBytesPerObject bytes of the size limit. The
// smallest real objects, VNI and multicast ranges, take some 110 bytes of compact XML; an object
// element with nothing but an id, or nothing at all, is what this refuses.
inline constexpr std::size_t kReplyBytesPerObject = 64;

// Empty when a reply listing objects objects is within what a reply of sizeLimit bytes holds,
// otherwise why it is refused ("reply too dense: it lists ...").
std::string objectCountRefusal(std::size_t objects, std::size_t sizeLimit);

struct ReplyParse {
  bool ok = false;
  // Why the reply was refused, for the REST status: "not well-formed XML: ..." or "reply too
  // dense: ...". Empty when ok.
  std::string cause;
};

// The tree may take this much for a reply size limit.
inline std::size_t treeLimitFor(std::size_t sizeLimit) {
  return kTreeBytesPerReplyByte * (sizeLimit < SIZE_MAX / 2 ? sizeLimit : SIZE_MAX / 2);
}

// Parses the size bytes at data (followed by a NUL) in place into doc, with kReplyParseOptions
// and automatic encoding, letting the tree take at most treeLimit bytes. A refused reply
// leaves doc empty.
ReplyParse parseReply(pugi::xml_document& doc, char* data, std::size_t size, std::size_t treeLimit);

}  // namespace Ombrix
