#include "vim25/VimSkip.h"

#include <array>
#include <cstdint>
#include <cstring>

// What the scanner has seen of the markup around it. The rules follow gSOAP's tokenizer wherever the
// input is no well-formed XML (blanks after '<', a '<' inside a tag, "<!" and "<?" forms), so that
// malformed content ends up where gSOAP's own skipping would leave it and fails the same way.
namespace {

enum class State {
  Text,       // character data: look for '<'
  Open,       // after '<' (and blanks): what kind of markup
  Tag,        // inside a start tag
  Quote,      // inside a quoted attribute value of a start tag
  EndTag,     // inside a nested end tag
  Bang,       // after "<!"
  BangDash,   // after "<!-"
  Comment,    // after "<!--", up to "--"
  CdataOpen,  // after "<![", up to the next '['
  Cdata,      // inside a CDATA section, up to "]]>"
  Pi,         // after "<?", up to '?'
  Markup,     // the rest of a comment, declaration or instruction, up to its '>' (counting nested '<')
};

// What ends a run of plain characters inside a start tag.
constexpr std::array<bool, 256> kTagStop = [] {
  std::array<bool, 256> stop{};
  for (const unsigned char c : {'>', '"', '\'', '<'}) stop[c] = true;
  return stop;
}();

class Skipper {
 public:
  explicit Skipper(struct soap* soap) : soap_(soap) {}

  void run() {
    for (;;) {
      if (soap_->bufidx >= soap_->buflen) {
        if (soap_recv(soap_) != SOAP_OK) {
          // End of the input (or a refused or failed receive): gSOAP reads the end-of-input it keeps
          // here instead of receiving again, and reports its usual error.
          soap_unget(soap_, EOF);
          return;
        }
        ltInBuffer_ = false;  // the refill overwrote the buffer
        continue;
      }
      if (scan()) return;
    }
  }

 private:
  // Scans the rest of the buffer. True when the end tag of the skipped element is reached.
  bool scan() {
    const char* const begin = soap_->buf;
    const char* p = begin + soap_->bufidx;
    const char* const end = begin + soap_->buflen;
    while (p < end) {
      switch (state_) {
        case State::Text:
          if (skipPast(p, end, '<')) {
            ltAt_ = static_cast<std::size_t>(p - 1 - begin);
            ltInBuffer_ = true;
            state_ = State::Open;
          }
          break;
        case State::Open: {
          const auto c = static_cast<unsigned char>(*p);
          if (c <= ' ') {
            ++p;
            break;
          }
          if (c == '/') {
            if (depth_ == 0) {
              // The end tag of the skipped element: leave it to gSOAP, '<' included.
              if (ltInBuffer_) {
                soap_->bufidx = ltAt_;
              } else {
                soap_->bufidx = static_cast<std::size_t>(p - begin);
                soap_unget(soap_, '<');
              }
              return true;
            }
            --depth_;
            ++p;
            state_ = State::EndTag;
            break;
          }
          if (c == '!') {
            ++p;
            state_ = State::Bang;
          } else if (c == '?') {
            ++p;
            state_ = State::Pi;
          } else if (c == '%') {
            ++p;
            enterMarkup();
          } else {
            slash_ = false;
            state_ = State::Tag;  // c is the first character of the tag's name
          }
          break;
        }
        case State::Tag:
          p = scanTag(p, end);
          break;
        case State::Quote:
          while (p < end && *p != quote_ && *p != '<') ++p;
          if (p == end) break;
          if (*p == '<') {
            // No '<' belongs in an attribute value: the tag ends unclosed, as gSOAP counts it.
            ++depth_;
            state_ = State::Text;
          } else {
            ++p;
            slash_ = false;
            state_ = State::Tag;
          }
          break;
        case State::EndTag:
          while (p < end && *p != '>' && *p != '<') ++p;
          if (p == end) break;
          if (*p == '>') ++p;  // a '<' instead begins the next markup
          state_ = State::Text;
          break;
        case State::Bang: {
          const char c = *p;
          if (c == '[') {
            ++p;
            state_ = State::CdataOpen;
          } else if (c == '-') {
            ++p;
            state_ = State::BangDash;
          } else {
            enterMarkup();  // a declaration: c is its first character
          }
          break;
        }
        case State::BangDash:
          if (*p == '-') {
            ++p;
            dash_ = false;
            state_ = State::Comment;
          } else {
            enterMarkup();
          }
          break;
        case State::Comment:
          while (p < end) {
            const bool dash = *p++ == '-';
            if (dash && dash_) {
              enterMarkup();
              break;
            }
            dash_ = dash;
          }
          break;
        case State::CdataOpen:
          if (skipPast(p, end, '[')) {
            brackets_ = 0;
            state_ = State::Cdata;
          }
          break;
        case State::Cdata:
          while (p < end) {
            const char c = *p++;
            if (c == ']') {
              if (brackets_ < 2) ++brackets_;
            } else if (c == '>' && brackets_ == 2) {
              state_ = State::Text;
              break;
            } else {
              brackets_ = 0;
            }
          }
          break;
        case State::Pi:
          if (skipPast(p, end, '?')) enterMarkup();
          break;
        case State::Markup:
          while (p < end) {
            const char c = *p++;
            if (c == '<') {
              ++markupDepth_;
            } else if (c == '>' && --markupDepth_ == 0) {
              state_ = State::Text;
              break;
            }
          }
          break;
      }
    }
    soap_->bufidx = soap_->buflen;
    return false;
  }

  // Inside a start tag: up to its '>', past quoted values. A self-closing tag leaves the depth as it is.
  const char* scanTag(const char* p, const char* end) {
    const char* const from = p;
    while (p < end && !kTagStop[static_cast<unsigned char>(*p)]) ++p;
    if (p > from) slash_ = p[-1] == '/';
    if (p == end) return p;
    const char c = *p;
    if (c == '<') {
      // A tag that never closes before the next one: counted as open, as gSOAP counts it.
      ++depth_;
      state_ = State::Text;
      return p;
    }
    ++p;
    if (c == '>') {
      if (!slash_) ++depth_;
      state_ = State::Text;
    } else {
      quote_ = c;
      state_ = State::Quote;
    }
    return p;
  }

  // Moves p past the next `c` before end and says whether there was one; without one, p is end.
  static bool skipPast(const char*& p, const char* end, char c) {
    const void* at = std::memchr(p, c, static_cast<std::size_t>(end - p));
    p = at == nullptr ? end : static_cast<const char*>(at) + 1;
    return at != nullptr;
  }

  void enterMarkup() {
    markupDepth_ = 1;
    state_ = State::Markup;
  }

  struct soap* soap_;
  State state_ = State::Text;
  std::uint64_t depth_ = 0;        // elements open inside the skipped one
  std::uint64_t markupDepth_ = 0;  // '<' open inside a comment's or declaration's tail
  std::size_t ltAt_ = 0;           // where the last '<' is in the buffer
  bool ltInBuffer_ = false;        // whether that '<' is still in the buffer (no refill since)
  bool slash_ = false;             // the last character of the start tag so far is '/'
  bool dash_ = false;              // the last character of the comment so far is '-'
  char quote_ = '"';
  int brackets_ = 0;               // ']' just before, in CDATA (at most 2 count)
};

}  // namespace

int vimSkipContent(struct soap* soap) {
  // Anything but the plain state after a start tag with content is left to gSOAP: a look-ahead
  // character or a peeked tag means the buffer position is not the content's start, CDATA mode is
  // gSOAP's own tokenizer state, and in DOM mode gSOAP keeps the content instead of skipping it.
  if (soap == nullptr || soap->ahead != 0 || soap->body == 0 || soap->peeked != 0 || soap->cdata != 0 ||
      (soap->mode & SOAP_XML_DOM) != 0) {
    return SOAP_OK;
  }
  Skipper(soap).run();
  return SOAP_OK;
}

void vimSkipRawContent(struct soap* soap) { Skipper(soap).run(); }

int vimIgnoreElement(struct soap* soap, const char* /*tag*/) {
  // With a callback installed, gSOAP leaves refusing a mandatory header element to it.
  if (soap->mustUnderstand && !soap->other) return SOAP_MUSTUNDERSTAND;
  return vimSkipContent(soap);
}
