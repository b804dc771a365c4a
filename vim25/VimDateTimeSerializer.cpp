// The gSOAP serializer of xsd:dateTime for VimDateTime (declared as a custom type in vim25.h): the text is
// converted by VimDateTime itself, so no date passes through time_t.
#include <cstring>
#include <string>

#include "soapH.h"

SOAP_FMAC1 void SOAP_FMAC2 soap_default_xsd__dateTime(struct soap*, struct VimDateTime* a) { *a = VimDateTime{}; }

SOAP_FMAC1 void SOAP_FMAC2 soap_serialize_xsd__dateTime(struct soap*, const struct VimDateTime*) {}

SOAP_FMAC3S const char* SOAP_FMAC4S soap_xsd__dateTime2s(struct soap* soap, struct VimDateTime a) {
  const std::string text = a.text();
  std::strncpy(soap->tmpbuf, text.c_str(), sizeof soap->tmpbuf - 1);
  soap->tmpbuf[sizeof soap->tmpbuf - 1] = '\0';
  return soap->tmpbuf;
}

SOAP_FMAC1 int SOAP_FMAC2 soap_out_xsd__dateTime(struct soap* soap, const char* tag, int id,
                                                 const struct VimDateTime* a, const char* type) {
  if (soap_element_begin_out(soap, tag, soap_embedded_id(soap, id, a, SOAP_TYPE_xsd__dateTime), type) != SOAP_OK ||
      soap_string_out(soap, soap_xsd__dateTime2s(soap, *a), 0) != SOAP_OK) {
    return soap->error;
  }
  return soap_element_end_out(soap, tag);
}

// A text that is no xsd:dateTime fails the reply as a type error, as gSOAP's own dates do.
SOAP_FMAC3S int SOAP_FMAC4S soap_s2xsd__dateTime(struct soap* soap, const char* s, struct VimDateTime* a) {
  const auto date = VimDateTime::parse(s == nullptr ? "" : s);
  if (!date) return soap->error = SOAP_TYPE;
  *a = *date;
  return SOAP_OK;
}

SOAP_FMAC1 struct VimDateTime* SOAP_FMAC2 soap_in_xsd__dateTime(struct soap* soap, const char* tag,
                                                                struct VimDateTime* a, const char* type) {
  if (soap_element_begin_in(soap, tag, 0, nullptr) != SOAP_OK) return nullptr;
  if (*soap->type != '\0' && soap_match_att(soap, soap->type, type) != SOAP_OK &&
      soap_match_att(soap, soap->type, ":dateTime") != SOAP_OK) {
    soap->error = SOAP_TYPE;
    soap_revert(soap);
    return nullptr;
  }
  // Without an object, gSOAP allocates one in the context's memory; the parse below fills it.
  a = static_cast<struct VimDateTime*>(soap_id_enter(soap, soap->id, a, SOAP_TYPE_xsd__dateTime,
                                                     sizeof(struct VimDateTime), nullptr, nullptr, nullptr, nullptr));
  if (a == nullptr) return nullptr;
  if (soap_s2xsd__dateTime(soap, soap_value(soap), a) != SOAP_OK) return nullptr;
  if (soap->body && soap_element_end_in(soap, tag) != SOAP_OK) return nullptr;
  return a;
}
