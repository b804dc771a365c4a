#pragma once

// Fast skipping of element content that the vim25 declarations leave out.
//
// A vCenter reply holds far more than we declare (every device, every setting of a host), and gSOAP skips
// each undeclared element by reading its content one character at a time through its tokenizer. These
// functions skip that content on gSOAP's raw input buffer instead, scanning for '<' and counting nesting
// across start, end and self-closing tags, quoted attribute values, comments, CDATA sections, processing
// instructions and every refill of the buffer. Refills go through soap_recv, so the reply bounds of the
// context (recv_maxlength) hold as before.
//
// They stop in front of the element's own end tag, which gSOAP then reads with its usual level and
// namespace book-keeping. Where the state of the context is not the plain one they expect, they consume
// nothing and leave the skipping to gSOAP. At the end of the input they stop with everything consumed, so
// gSOAP reports its usual end-of-input error.
//
// The binding's callback goes one step further: after an undeclared element it passes over the run of
// plain siblings that follow it in the buffer, none of whose names any decoder could match, so gSOAP
// neither reads their tags nor tries its members on them.
//
// Every unit that includes this header must be compiled with the gSOAP library's flags (see VimBinding.h).

#include <array>
#include <cstddef>
#include <string_view>

#include "stdsoap2.h"

// Skips the rest of the content of the element whose start tag has just been read (by soap_peek_element
// or soap_element_begin_in, with soap->body set and nothing peeked or read ahead since), up to the '<' of
// its end tag. soap_element_end_in or soap_ignore then reads the end tag. Always returns SOAP_OK: an error
// in the skipped content shows when gSOAP reads on.
int vimSkipContent(struct soap* soap);

// The same skipping for a reader that consumed the start tag on the raw input itself, so gSOAP has not
// set soap->body: the caller has checked the plain state (nothing peeked or read ahead, no CDATA or DOM
// mode) and that the tag has content.
void vimSkipRawContent(struct soap* soap);

// The context's `fignore` callback (VimBinding installs it): skips an undeclared element's content with
// vimSkipContent, then the plain undeclared siblings after it that lie whole in the buffer: unprefixed,
// without namespace declarations, plain quoted attributes none of which is an id, href, ref,
// mustUnderstand, encodingStyle or required attribute or has a declared name as its value, and an end tag
// written `</name>`. gSOAP then reads the element's own end tag, moved to the end of the run. An element
// marked mustUnderstand is still refused (SOAP_MUSTUNDERSTAND), as gSOAP does without a callback.
int vimIgnoreElement(struct soap* soap, const char* tag);

// The same callback without the run of siblings: each undeclared element on its own.
int vimIgnoreOneElement(struct soap* soap, const char* tag);

// How the skipper finds the characters it acts on: 32 bytes at a time with SSE2, or byte by byte. The
// vector form is chosen at start-up where the CPU has SSE2 (always on x86-64).
enum class VimScan { Vector, Bytewise };
VimScan vimScan();
// Sets the form for skips that begin after it (tests take each in turn); false, changing nothing, for the
// vector form on a CPU without SSE2.
bool vimSetScan(VimScan scan);

// Whether the next element may be read on the raw buffer instead of by gSOAP: nothing peeked or read
// ahead (the buffer position is where gSOAP's reading goes on), no CDATA (gSOAP's own tokenizer state),
// no DOM mode (gSOAP keeps the content) and no strict mode (gSOAP refuses what it does not expect).
inline bool vimReadsRaw(const struct soap* soap) {
  return soap->peeked == 0 && soap->ahead == 0 && soap->cdata == 0 &&
         (soap->mode & (SOAP_XML_DOM | SOAP_XML_STRICT)) == 0;
}

// The part of a name after its last ':' (all of it without one).
constexpr std::string_view vimLocalPart(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Blanks as a plain start tag may have them.
constexpr bool vimIsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The local part of an attribute value read as a type name (blanks around it dropped, as gSOAP reads one).
constexpr std::string_view vimValueLocalPart(std::string_view value) {
  while (!value.empty() && vimIsBlank(value.front())) value.remove_prefix(1);
  while (!value.empty() && vimIsBlank(value.back())) value.remove_suffix(1);
  return vimLocalPart(value);
}

// The characters of a name in a plain start tag: no blank or control character (gSOAP's tokenizer ends a
// name at any of them) and none that ends a name, a value or a tag.
inline constexpr std::array<bool, 256> kVimPlainNameChar = [] {
  std::array<bool, 256> name{};
  for (int c = ' ' + 1; c < 256; ++c) name[static_cast<std::size_t>(c)] = true;
  for (const unsigned char c : {'>', '/', '=', '<', '"', '\'', '&'}) name[c] = false;
  return name;
}();

// Whether `</name>` lies whole at p, before end.
inline bool vimIsEndTag(const char* p, const char* end, std::string_view name) {
  return static_cast<std::size_t>(end - p) >= name.size() + 3 && p[0] == '<' && p[1] == '/' &&
         name.compare(0, name.size(), p + 2, name.size()) == 0 && p[2 + name.size()] == '>';
}

// Reads the plain start tag at p (blanks before it allowed) that lies whole before end: '<', an unprefixed
// name (not "!", "?" or "%" first), attributes written name="value" or name='value', each after a blank,
// without '<' or '&' in the value and none declaring a namespace, then '>' or "/>". `acceptName(name)` and
// `acceptAttribute(name, value)` are the caller's own conditions. Returns the position after the tag, with
// `content` false for "/>", or null for a tag that is not plain, cut by end or refused: gSOAP then reads
// it, so nothing of its level or namespace stack is skipped.
template <class AcceptName, class AcceptAttribute>
const char* vimReadPlainStartTag(const char* p, const char* end, bool& content, AcceptName&& acceptName,
                                 AcceptAttribute&& acceptAttribute) {
  const auto isNameChar = [](char c) { return kVimPlainNameChar[static_cast<unsigned char>(c)]; };
  while (p < end && vimIsBlank(*p)) ++p;
  if (p == end || *p != '<') return nullptr;
  const char* const nameAt = ++p;
  // gSOAP's tokenizer reads "<!", "<?" and "<%" as other markup.
  if (p < end && (*p == '!' || *p == '?' || *p == '%')) return nullptr;
  while (p < end && isNameChar(*p) && *p != ':') ++p;
  if (p == nameAt || !acceptName(std::string_view(nameAt, static_cast<std::size_t>(p - nameAt)))) return nullptr;
  for (;;) {
    const char* const gap = p;
    while (p < end && vimIsBlank(*p)) ++p;
    if (p == end) return nullptr;
    if (*p == '>') {
      content = true;
      return p + 1;
    }
    if (*p == '/') {
      if (p + 1 == end || p[1] != '>') return nullptr;
      content = false;
      return p + 2;
    }
    if (p == gap) return nullptr;  // an attribute must follow a blank
    const char* const attribute = p;
    while (p < end && isNameChar(*p)) ++p;
    if (p == attribute || p == end || *p != '=') return nullptr;
    const std::string_view name(attribute, static_cast<std::size_t>(p - attribute));
    if (name.starts_with("xmlns")) return nullptr;
    if (++p == end || (*p != '"' && *p != '\'')) return nullptr;
    const char quote = *p++;
    const char* const value = p;
    while (p < end && *p != quote && *p != '<' && *p != '&') ++p;
    if (p == end || *p != quote) return nullptr;
    if (!acceptAttribute(name, std::string_view(value, static_cast<std::size_t>(p - value)))) return nullptr;
    ++p;
  }
}
