// The gSOAP serializer of VirtualHardware.device as VimEthernetCards (declared as a custom type in vim25.h):
// the cards decode through their generated classes, every other device is skipped without an object, so
// the dozen controllers, disks and the like of each VM cost neither instantiation nor memory.
#include <cstring>

#include "VimEthernetCardTypes.h"
#include "soapH.h"
#include "vim25/VimSkip.h"

namespace {

// Whether an xsi:type names a card class, matched as gSOAP matches it (a prefix bound to urn:vim25, or
// none). The local names are compared first so that the dozen other device types cost a few byte compares.
bool namesCard(struct soap* soap, const char* type) {
  if (type == nullptr || *type == '\0') return false;
  const char* colon = std::strrchr(type, ':');
  const char* local = colon == nullptr ? type : colon + 1;
  for (const char* card : kVimEthernetCardTypes) {
    const char* cardLocal = std::strchr(card, ':') + 1;
    if (std::strcmp(local, cardLocal) == 0) return soap_match_tag(soap, type, card) == SOAP_OK;
  }
  return false;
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
