#include "vim25/VimSkip.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "VimDeclaredNames.h"

// The SSE2 intrinsics compile in functions marked target("sse2") even where the baseline lacks SSE2 (the
// 32-bit build): the scan takes that path only on a CPU that has it.
#include <emmintrin.h>

// What the scanner has seen of the markup around it. The rules follow gSOAP's tokenizer wherever the
// input is no well-formed XML (blanks after '<', a '<' inside a tag, "<!" and "<?" forms), so that
// malformed content ends up where gSOAP's own skipping would leave it and fails the same way.
namespace {

enum class State {
  Text,       // character data, or the rest of a nested end tag: look for '<'
  Open,       // after '<' (and blanks): what kind of markup
  Tag,        // inside a start tag
  Quote,      // inside a quoted attribute value of a start tag
  Bang,       // after "<!"
  BangDash,   // after "<!-"
  Comment,    // after "<!--", up to "--"
  CdataOpen,  // after "<![", up to the next '['
  Cdata,      // inside a CDATA section, up to "]]>"
  Pi,         // after "<?", up to '?'
  Markup,     // the rest of a comment, declaration or instruction, up to its '>' (counting nested '<')
};

// The characters at which the scan of plain elements stops: each ends a run of text, names or values.
constexpr std::array<bool, 256> kStop = [] {
  std::array<bool, 256> stop{};
  for (const unsigned char c : {'<', '>', '"', '\''}) stop[c] = true;
  return stop;
}();

// What may follow '<' directly for a start tag to begin; the rest goes through the Open state.
constexpr std::array<bool, 256> kNameStart = [] {
  std::array<bool, 256> start{};
  for (int c = ' ' + 1; c < 256; ++c) start[static_cast<std::size_t>(c)] = true;
  for (const unsigned char c : {'/', '!', '?', '%'}) start[c] = false;
  return start;
}();

// The next character that a state of plain elements acts on. The vector form (SSE2) looks at 32 bytes at a
// time: two 16-byte compares per character give a bit per byte of the block, of '<' for text and of every
// stop character for tags, so that a long text or value costs one step per block. The last bytes of the
// buffer, too few for a block, go through a bytewise search for every stop character, the only search of
// the bytewise form (CPUs without SSE2): the states step past those they do not act on.
template <bool Vector>
class Stops {
 public:
  // No block yet: the first search loads one at p.
  Stops(const char* p, const char* end) : end_(end), blockEnd_(p) {}

  const char* text(const char* p) { return next(p, [&] { return lt_; }); }
  // Quoted values take the stops of a tag too: a value holds no '>' or other quote in practice, and a
  // mask less per block saves more than those stops would cost.
  const char* tag(const char* p) { return next(p, [&] { return any_; }); }

 private:
  static constexpr std::ptrdiff_t kBlock = 32;

  // The first character from p on whose bit is set in stops() (one of the masks below, as the last load
  // set it), or end. A function rather than a reference to the mask keeps the masks in registers.
  template <typename Mask>
  const char* next(const char* p, [[maybe_unused]] Mask stops) {
    if constexpr (Vector) {
      for (;;) {
        if (p < blockEnd_) {
          const std::uint32_t at = stops() >> (p - (blockEnd_ - kBlock));
          if (at != 0) return p + std::countr_zero(at);
          p = blockEnd_;
        }
        if (end_ - p < kBlock) break;  // no load may reach past the buffer's end
        load(p);
      }
    }
    return nextAnyStop(p, end_);
  }

  [[gnu::target("sse2")]] void load(const char* p) {
    std::uint32_t lt[2];
    std::uint32_t any[2];
    masks(p, lt[0], any[0]);
    masks(p + 16, lt[1], any[1]);
    lt_ = lt[0] | lt[1] << 16;
    any_ = any[0] | any[1] << 16;
    blockEnd_ = p + kBlock;
  }

  [[gnu::target("sse2")]] static void masks(const char* at, std::uint32_t& lt, std::uint32_t& any) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i lts = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<'));
    const __m128i gts = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('>'));
    const __m128i quotes = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\'')));
    lt = static_cast<std::uint32_t>(_mm_movemask_epi8(lts));
    any = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(lts, gts), quotes)));
  }

  // The first of any stop character from p on, or end; four bytes a step, as runs between stops are short.
  static const char* nextAnyStop(const char* p, const char* end) {
    const auto stops = [](char c) { return kStop[static_cast<unsigned char>(c)]; };
    for (; end - p >= 4; p += 4) {
      if (stops(p[0])) return p;
      if (stops(p[1])) return p + 1;
      if (stops(p[2])) return p + 2;
      if (stops(p[3])) return p + 3;
    }
    while (p < end && !stops(*p)) ++p;
    return p;
  }

  const char* end_;
  const char* blockEnd_;  // the end of the block the masks below describe, one bit per byte
  std::uint32_t lt_ = 0;
  std::uint32_t any_ = 0;  // '<', '>' and both quotes
};

// Which form of the scan skippers take. Chosen once at start-up: every x86-64 CPU has SSE2, and nearly
// every 32-bit one that runs the library, but the 32-bit baseline does not promise it.
bool cpuHasSse2() {
#if defined(__SSE2__)
  return true;
#else
  __builtin_cpu_init();  // static initialisers may run before the compiler's own CPU probe
  return __builtin_cpu_supports("sse2");
#endif
}

std::atomic<VimScan> gScan{cpuHasSse2() ? VimScan::Vector : VimScan::Bytewise};

class Skipper {
 public:
  explicit Skipper(struct soap* soap)
      : soap_(soap), vector_(gScan.load(std::memory_order_relaxed) == VimScan::Vector) {}

  // The same skip within what the buffer holds, receiving nothing: true with bufidx at the '<' of the end
  // tag when it lies in the buffer, false when the buffer ends first.
  bool runInBuffer() {
    if (soap_->bufidx >= soap_->buflen || !scan()) return false;
    if (soap_->ahead == 0) return true;
    soap_->ahead = 0;  // an end tag begun before the buffer: not one that lies in it
    return false;
  }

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
        case State::Tag:
        case State::Quote:
          if (vector_ ? scanElementsVector(p, begin, end) : scanElements<false>(p, begin, end)) return true;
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
            state_ = State::Text;  // the rest of a nested end tag, as in scanElements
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

  // The states of plain elements (text, start and end tags, quoted values) in one tight loop: skipped
  // vCenter content is dense markup with a tag every few bytes, where a call or a state switch per text
  // run would cost more than the bytes. Each state looks for the next character it acts on, and every
  // rarer form after '<' (blanks, "<!", "<?", "<%", a '<' at the buffer's end) goes to the Open state.
  // True when the end tag of the skipped element is reached.
  template <bool Vector>
  bool scanElements(const char*& p, const char* begin, const char* end) {
    const char* const from = p;
    Stops<Vector> stops(p, end);
    for (;;) {
      switch (state_) {
        case State::Text:
          p = stops.text(p);
          if (p == end) return false;
          if (*p != '<') {
            ++p;
            break;
          }
          ltAt_ = static_cast<std::size_t>(p - begin);
          ltInBuffer_ = true;
          if (++p == end) {
            state_ = State::Open;
            return false;
          }
          if (*p == '/') {
            if (depth_ == 0) {
              // The end tag of the skipped element: leave it to gSOAP, '<' included.
              soap_->bufidx = ltAt_;
              return true;
            }
            --depth_;
            ++p;
            // The rest of a nested end tag is read as text: nothing in it counts up to its '>', and the
            // next '<', before or after that '>', begins the next markup either way.
          } else if (kNameStart[static_cast<unsigned char>(*p)]) {
            state_ = State::Tag;
          } else {
            state_ = State::Open;
            return false;
          }
          break;
        case State::Tag: {
          p = stops.tag(p);
          if (p == end) {
            // A tag cut by the buffer's end: whether its last character so far is '/'.
            if (end > from) slash_ = end[-1] == '/';
            return false;
          }
          const char c = *p;
          if (c == '<') {
            // A tag that never closes before the next one: counted as open, as gSOAP counts it.
            ++depth_;
            state_ = State::Text;
          } else if (c == '>') {
            // Self-closing when '/' comes last; that character is in an earlier buffer when p is the first.
            if (!(p > from ? p[-1] == '/' : slash_)) ++depth_;
            ++p;
            state_ = State::Text;
          } else {
            quote_ = c;
            ++p;
            state_ = State::Quote;
          }
          break;
        }
        case State::Quote:
          p = stops.tag(p);
          if (p == end) return false;
          if (*p == '<') {
            // No '<' belongs in an attribute value: the tag ends unclosed, as gSOAP counts it.
            ++depth_;
            state_ = State::Text;
          } else {
            if (*p == quote_) state_ = State::Tag;
            ++p;
          }
          break;
        default:
          return false;
      }
    }
  }

  // The loop with the vector search, all of it compiled for SSE2 so that the loads inline into it.
  [[gnu::target("sse2"), gnu::flatten]] bool scanElementsVector(const char*& p, const char* begin, const char* end) {
    return scanElements<true>(p, begin, end);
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
  const bool vector_;  // the scan's form, one for the whole skip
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

// The declared names in an open-addressing hash table built at compile time: a sibling's name is looked
// up once, and most are not there. The hash takes the length and three characters only, which spreads
// the declared names and the common undeclared ones well enough at this load and costs a few instructions.
constexpr std::uint32_t nameHash(std::string_view name) {
  const std::size_t n = name.size();
  std::uint32_t hash = static_cast<std::uint32_t>(n) * 0x9E3779B1u;
  if (n != 0) {
    const auto at = [name](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(name[i])); };
    hash ^= (at(0) << 16) ^ (at(n - 1) << 8) ^ at(n / 2);
  }
  return (hash * 0x85EBCA6Bu) >> 16;
}

constexpr std::size_t kDeclaredSlots = [] {
  std::size_t slots = 1;
  while (slots < 4 * std::size(kVimDeclaredNames)) slots *= 2;
  return slots;
}();
static_assert(kDeclaredSlots <= (1u << 16), "the hash spreads over 16 bits");

constexpr std::array<std::string_view, kDeclaredSlots> kDeclaredTable = [] {
  std::array<std::string_view, kDeclaredSlots> table{};
  for (const std::string_view name : kVimDeclaredNames) {
    std::size_t i = nameHash(name) & (kDeclaredSlots - 1);
    while (table[i].data() != nullptr && table[i] != name) i = (i + 1) & (kDeclaredSlots - 1);
    table[i] = name;
  }
  return table;
}();

bool isDeclared(std::string_view name) {
  for (std::size_t i = nameHash(name) & (kDeclaredSlots - 1);; i = (i + 1) & (kDeclaredSlots - 1)) {
    const std::string_view slot = kDeclaredTable[i];
    if (slot.data() == nullptr) return false;
    if (slot == name) return true;
  }
}

// The attributes gSOAP acts on beyond the element itself: ids and references (an element with an id may
// be decoded instead of ignored), mustUnderstand (refused) and required (mandatory outside SOAP), and
// encodingStyle (it changes the context's SOAP version).
bool actsOnContext(std::string_view attribute) {
  const std::string_view local = vimLocalPart(attribute);
  return local == "id" || local == "href" || local == "ref" || local == "mustUnderstand" ||
         local == "required" || local == "encodingStyle";
}

// Whether gSOAP would take a sibling's attributes the way the run does: none that acts on the context,
// no duplicate (a syntax error to gSOAP), no value that could name a declared type (gSOAP decodes an
// element between independent values by its xsi:type) and no byte beyond ASCII in a value (gSOAP reads
// values as UTF-8, and a broken sequence can take the closing quote with it).
class SiblingAttributes {
 public:
  bool operator()(std::string_view name, std::string_view value) {
    if (count_ == std::size(seen_) || actsOnContext(name)) return false;
    for (std::size_t i = 0; i < count_; ++i) {
      if (seen_[i] == name) return false;
    }
    seen_[count_++] = name;
    for (const char c : value) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return !isDeclared(vimValueLocalPart(value));
  }

 private:
  std::array<std::string_view, 8> seen_{};
  std::size_t count_ = 0;
};

// The end of the run of plain undeclared siblings from buf[from] on, each whole in the buffer with its
// content and its end tag (from itself when there is none). Blanks between them go with the run. The
// skipper moves bufidx; the caller sets it.
std::size_t siblingRunEnd(struct soap* soap, std::size_t from) {
  const char* const buf = soap->buf;
  const char* const end = buf + soap->buflen;
  const char* runEnd = buf + from;
  for (;;) {
    std::string_view name;
    bool content = false;
    const char* p = vimReadPlainStartTag(
        runEnd, end, content,
        [&](std::string_view found) {
          name = found;
          return !isDeclared(found);
        },
        SiblingAttributes{});
    if (p == nullptr) break;
    if (content) {
      // gSOAP refuses an element beyond the nesting bound as it begins it.
      if (soap->level >= soap->maxlevel) break;
      soap->bufidx = static_cast<std::size_t>(p - buf);
      if (!Skipper(soap).runInBuffer()) break;
      p = buf + soap->bufidx;
      if (!vimIsEndTag(p, end, name)) break;
      p += name.size() + 3;
    }
    runEnd = p;
  }
  return static_cast<std::size_t>(runEnd - buf);
}

// After an ignored element (its content skipped, if it has any), passes over the plain undeclared
// siblings that follow in the buffer, which gSOAP would otherwise peek, try every member on, ignore and
// end one by one. The element's own end tag is moved to the end of the run, so gSOAP still reads it with
// its level and namespace book-keeping; a self-closing element has none to read. Only the plain case is
// taken: the end tag `</tag>` right where the content skip stopped, the element unprefixed and declaring
// no namespace (so the siblings share its namespace, which gSOAP did not reject).
void skipSiblingRun(struct soap* soap, const char* tag) {
  if (soap->ahead != 0 || (soap->mode & SOAP_XML_STRICT) != 0 || soap->feltbegin != nullptr ||
      soap->feltendin != nullptr || std::strchr(tag, ':') != nullptr ||
      (soap->nlist != nullptr && soap->nlist->level >= soap->level)) {
    return;
  }
  const std::size_t at = soap->bufidx;
  std::size_t from = at;
  std::size_t endTagLength = 0;
  if (soap->body) {
    const std::string_view name(tag);
    if (!vimIsEndTag(soap->buf + at, soap->buf + soap->buflen, name)) return;
    endTagLength = name.size() + 3;
    from += endTagLength;
  }
  const std::size_t runEnd = siblingRunEnd(soap, from);
  if (runEnd == from) {
    soap->bufidx = at;
    return;
  }
  if (endTagLength != 0) std::memmove(soap->buf + runEnd - endTagLength, soap->buf + at, endTagLength);
  soap->bufidx = runEnd - endTagLength;
}

// What the skipper needs of the context: nothing peeked or read ahead (the buffer position is where
// gSOAP's reading goes on), no CDATA (gSOAP's own tokenizer state), no DOM (gSOAP keeps the content).
bool plainState(const struct soap* soap) {
  return soap->ahead == 0 && soap->peeked == 0 && soap->cdata == 0 && (soap->mode & SOAP_XML_DOM) == 0;
}

}  // namespace

VimScan vimScan() { return gScan.load(std::memory_order_relaxed); }

bool vimSetScan(VimScan scan) {
  if (scan == VimScan::Vector && !cpuHasSse2()) return false;
  gScan.store(scan, std::memory_order_relaxed);
  return true;
}

int vimSkipContent(struct soap* soap) {
  // Anything but the plain state after a start tag with content is left to gSOAP.
  if (soap == nullptr || soap->body == 0 || !plainState(soap)) return SOAP_OK;
  Skipper(soap).run();
  return SOAP_OK;
}

void vimSkipRawContent(struct soap* soap) { Skipper(soap).run(); }

int vimIgnoreOneElement(struct soap* soap, const char* /*tag*/) {
  // With a callback installed, gSOAP leaves refusing a mandatory header element to it.
  if (soap->mustUnderstand && !soap->other) return SOAP_MUSTUNDERSTAND;
  return vimSkipContent(soap);
}

int vimIgnoreElement(struct soap* soap, const char* tag) {
  if (soap->mustUnderstand && !soap->other) return SOAP_MUSTUNDERSTAND;
  if (!plainState(soap)) return SOAP_OK;
  if (soap->body) Skipper(soap).run();
  skipSiblingRun(soap, tag);
  return SOAP_OK;
}
