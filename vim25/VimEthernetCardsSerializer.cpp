// The gSOAP serializer of VirtualHardware.device as VimEthernetCards (declared as a custom type in vim25.h):
// the cards decode through their generated classes, every other device is skipped without an object, so
// the dozen controllers, disks and the like of each VM cost neither instantiation nor memory.
#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string_view>

#include "VimEthernetCardTypes.h"
#include "soapH.h"
#include "vim25/VimSkip.h"

namespace {

constexpr std::size_t kCardCount = std::size(kVimEthernetCardTypes);

// The card classes' local names, worked out once: every device's type and attribute values are looked up.
constexpr std::array<std::string_view, kCardCount> kCardLocalNames = [] {
  std::array<std::string_view, kCardCount> names{};
  for (std::size_t i = 0; i < kCardCount; ++i) names[i] = vimLocalPart(kVimEthernetCardTypes[i]);
  return names;
}();

// The card class whose local name this is, or null.
const char* cardNamed(std::string_view local) {
  for (std::size_t i = 0; i < kCardCount; ++i) {
    if (local == kCardLocalNames[i]) return kVimEthernetCardTypes[i];
  }
  return nullptr;
}

// Whether an xsi:type names a card class, matched as gSOAP matches it (a prefix bound to urn:vim25, or
// none). The local names are compared first so that the dozen other device types cost a few byte compares.
bool namesCard(struct soap* soap, const char* type) {
  if (type == nullptr || *type == '\0') return false;
  const char* card = cardNamed(vimLocalPart(type));
  return card != nullptr && soap_match_tag(soap, type, card) == SOAP_OK;
}

// Whether an attribute value could name a card in some namespace: its local part is a card class's.
bool mayNameCard(std::string_view value) { return cardNamed(vimValueLocalPart(value)) != nullptr; }

enum class Raw { Skipped, Fallback, Failed };

// Skips one `tag` element that can be no card on gSOAP's raw input, without its tokenizer: reading a
// dozen devices' start tags through it costs more per VM than everything else of the device list.
// Only the plain case is taken: the whole start tag in the buffer, its name unprefixed and matching, no
// namespace declarations, plain quoted attributes none of whose values names a card class in any
// namespace (so no xsi:type prefix can make it one). Anything else is left to gSOAP (Fallback), which then
// reads the element exactly as it would have. Nothing is pushed, so the level and the namespaces stay as
// they are.
Raw skipRaw(struct soap* soap, const char* tag) {
  if (!vimReadsRaw(soap)) return Raw::Fallback;
  const char* const buf = soap->buf;
  char name[64];
  std::size_t nameLength = 0;
  bool content = true;
  const char* const p = vimReadPlainStartTag(
      buf + soap->bufidx, buf + soap->buflen, content,
      [&](std::string_view found) {
        if (found.size() >= sizeof name) return false;
        nameLength = found.size();
        std::memcpy(name, found.data(), nameLength);
        name[nameLength] = '\0';
        // As gSOAP does when it reads a start tag: the namespaces the elements before declared end here,
        // so a default namespace one of them declared does not decide the match.
        soap_pop_namespace(soap);
        return soap_match_tag(soap, name, tag) == SOAP_OK;
      },
      [](std::string_view, std::string_view value) { return !mayNameCard(value); });
  if (p == nullptr) return Raw::Fallback;
  // gSOAP refuses an element beyond the nesting bound as it begins it.
  if (content && soap->level >= soap->maxlevel) return Raw::Fallback;

  soap->bufidx = static_cast<std::size_t>(p - buf);
  if (!content) return Raw::Skipped;
  vimSkipRawContent(soap);
  // The usual end tag, whole in the buffer: consumed here. Cut by a refill, written otherwise, broken or
  // missing: gSOAP reads it as the end of the element it would have begun, and fails as it would have.
  const std::string_view plainName(name, nameLength);
  if (soap->ahead == 0 && vimIsEndTag(buf + soap->bufidx, buf + soap->buflen, plainName)) {
    soap->bufidx += plainName.size() + 3;
    return Raw::Skipped;
  }
  ++soap->level;
  return soap_element_end_in(soap, tag) == SOAP_OK ? Raw::Skipped : Raw::Failed;
}

// Decodes the <device> element just begun (and reverted) as the card class its xsi:type names, as the
// generated pointer decoders do.
ns2__VirtualEthernetCard* cardIn(struct soap* soap, const char* tag) {
  auto* card = soap_instantiate_ns2__VirtualEthernetCard(soap, -1, soap->type, soap->arrayType, nullptr);
  if (card == nullptr) return nullptr;
  card->soap_default(soap);
  return card->soap_in(soap, tag, nullptr) == nullptr ? nullptr : card;
}

}  // namespace

SOAP_FMAC1 void SOAP_FMAC2 soap_default_VimEthernetCardList(struct soap*, struct VimEthernetCards* a) {
  a->cards.clear();
}

SOAP_FMAC1 void SOAP_FMAC2 soap_serialize_VimEthernetCardList(struct soap* soap, const struct VimEthernetCards* a) {
  (void)soap;
  (void)a;
#ifndef WITH_NOIDREF
  for (const ns2__VirtualEthernetCard* card : a->cards) {
    if (!soap_reference(soap, card, SOAP_TYPE_ns2__VirtualEthernetCard)) card->soap_serialize(soap);
  }
#endif
}

// Each card is one <device> element naming its class in xsi:type (a null entry writes a nil element).
SOAP_FMAC1 int SOAP_FMAC2 soap_out_VimEthernetCardList(struct soap* soap, const char* tag, int id,
                                                       const struct VimEthernetCards* a, const char* type) {
  for (const ns2__VirtualEthernetCard* card : a->cards) {
    char* mark = nullptr;
    const int cardId = soap_element_id(soap, tag, id, card, nullptr, 0, type, SOAP_TYPE_ns2__VirtualEthernetCard, &mark);
    if (cardId < 0) {
      if (soap->error != SOAP_OK) return soap->error;
      continue;
    }
    (void)card->soap_out(soap, tag, cardId, nullptr);
    soap_unmark(soap, mark);
    if (soap->error != SOAP_OK) return soap->error;
  }
  return SOAP_OK;
}

// Reads the run of consecutive `tag` elements, as the generated list decoders do: the run ends on the
// first other element (SOAP_TAG_MISMATCH) or the parent's end (SOAP_NO_TAG), which is success once one
// element was read. The parent calls again for a later run, so cards after other elements are kept too.
SOAP_FMAC1 struct VimEthernetCards* SOAP_FMAC2 soap_in_VimEthernetCardList(struct soap* soap, const char* tag,
                                                                          struct VimEthernetCards* a,
                                                                          const char* type) {
  (void)type;
  const bool single = tag == nullptr || *tag == '-';
  bool read = false;
  for (;; read = true) {
    if (!single) {
      const Raw raw = skipRaw(soap, tag);
      if (raw == Raw::Failed) return nullptr;
      if (raw == Raw::Skipped) {
        if (a == nullptr && (a = soap_new_VimEthernetCardList(soap)) == nullptr) return nullptr;
        continue;
      }
    }
    if (soap_element_begin_in(soap, tag, 1, nullptr) != SOAP_OK) break;
    if (a == nullptr && (a = soap_new_VimEthernetCardList(soap)) == nullptr) return nullptr;
    if (!soap->null && *soap->href != '#' && namesCard(soap, soap->type)) {
      soap_revert(soap);
      ns2__VirtualEthernetCard* card = cardIn(soap, tag);
      if (card == nullptr) return nullptr;
      a->cards.push_back(card);
    } else if (soap->body) {
      // Any other device: its content is skipped on the raw input, then gSOAP reads its end tag.
      vimSkipContent(soap);
      if (soap_element_end_in(soap, tag) != SOAP_OK) return nullptr;
    }
    if (single) return a;
  }
  if (read && (soap->error == SOAP_TAG_MISMATCH || soap->error == SOAP_NO_TAG)) {
    soap->error = SOAP_OK;
    return a;
  }
  return nullptr;
}
