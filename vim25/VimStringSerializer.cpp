// The gSOAP serializer of VimString (std::string, declared as a custom type in vim25.h). gSOAP reads a
// string element through its tokenizer a character at a time, some 2,500 instructions for a short one,
// and string elements are most of an update set's elements. A plain element lying whole in the input
// buffer is read here straight from it; everything else goes through gSOAP's own std::string code, which
// then decides exactly as before.
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "soapH.h"
#include "vim25/VimSkip.h"

namespace {

// Text characters gSOAP keeps verbatim. An entity, markup, a carriage return (line ends are normalised),
// control characters and non-ASCII bytes (UTF-8 is decoded and encoded again) end the plain text; ']' is
// looked at separately so that "]]>" is left to gSOAP.
constexpr std::array<bool, 256> kTextChar = [] {
  std::array<bool, 256> text{};
  for (int c = 0x20; c < 0x7f; ++c) text[static_cast<std::size_t>(c)] = true;
  for (const unsigned char c : {'&', '<', ']'}) text[c] = false;
  text['\t'] = text['\n'] = true;
  return text;
}();

// Reads `<name>text</name>` into `s` when the context is in its plain state and the element lies whole in
// the buffer: an unprefixed name matching `tag` without attributes, non-empty text that gSOAP would keep
// byte for byte within its length bound, the same name's end tag. Then the element is consumed and the
// context is left as gSOAP leaves it after such an element (level and namespaces as before, nothing
// peeked). Otherwise nothing is consumed and false is returned.
bool readPlain(struct soap* soap, const char* tag, std::string* s) {
  if (s == nullptr || tag == nullptr || *tag == '-' || !vimReadsRaw(soap) || soap->level >= soap->maxlevel) {
    return false;
  }
  const char* const buf = soap->buf;
  const char* const end = buf + soap->buflen;
  char name[64];
  std::size_t nameLength = 0;
  bool content = false;
  const char* p = vimReadPlainStartTag(
      buf + soap->bufidx, end, content,
      [&](std::string_view found) {
        if (found.size() >= sizeof name) return false;
        nameLength = found.size();
        std::memcpy(name, found.data(), nameLength);
        name[nameLength] = '\0';
        return true;
      },
      [](std::string_view, std::string_view) { return false; });
  if (p == nullptr || !content) return false;

  const char* const text = p;
  for (;;) {
    while (p < end && kTextChar[static_cast<unsigned char>(*p)]) ++p;
    if (p == end || *p != ']') break;
    if (end - p < 3 || (p[1] == ']' && p[2] == '>')) return false;
    ++p;
  }
  const auto textLength = static_cast<std::size_t>(p - text);
  if (p == end || textLength == 0) return false;
  if (soap->maxlength > 0 && textLength > static_cast<unsigned long>(soap->maxlength)) return false;
  if (!vimIsEndTag(p, end, std::string_view(name, nameLength))) return false;
  // gSOAP drops the namespaces declared on the elements before this one only when it reads the next start
  // tag, as this reading stands in for; without that, a default namespace they declared would still apply.
  soap_pop_namespace(soap);
  // Matched last: it looks up the default namespace, which costs more than the checks above.
  if (soap_match_tag(soap, name, tag) != SOAP_OK) return false;

  s->assign(text, textLength);
  soap->bufidx = static_cast<std::size_t>(p + nameLength + 3 - buf);
  // What gSOAP's reading of the start tag and end tag leaves: the attributes of an element read before
  // are gone, the end tag's name is the last tag read.
  std::memcpy(soap->tag, name, nameLength + 1);
  *soap->id = *soap->href = *soap->type = *soap->arrayType = '\0';
  soap->null = 0;
  soap->other = 0;
  soap->body = 1;
  soap->error = SOAP_OK;
  return true;
}

}  // namespace

// soapcpp2 writes the rest of VimString's functions (default, serialize, instantiate, put, get).
SOAP_FMAC1 int SOAP_FMAC2 soap_out_VimString(struct soap* soap, const char* tag, int id, const std::string* a,
                                             const char* type) {
  return soap_out_std__string(soap, tag, id, a, type);
}

SOAP_FMAC1 std::string* SOAP_FMAC2 soap_in_VimString(struct soap* soap, const char* tag, std::string* a,
                                                     const char* type) {
  if (readPlain(soap, tag, a)) return a;
  return soap_in_std__string(soap, tag, a, type);
}
