/*
 * Makes the shared blocks behind String8 and fills them by copying, joining or printf-style
 * formatting; it also streams texts and shortens long ones. Each new block comes from allocate,
 * which leaves the hash unset, so the constructor here and build write the bytes first and hash
 * them after. From then on only the block's count changes.
 */
#include "mox/String.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <new>
#include <ostream>

#include "mox/Exception.h"

namespace Mox {

// The block holds the count, the size, the hash and the bytes with a terminating NUL.
String8::Rep* String8::allocate(std::size_t n) {
  if (n >= 0xffffffffu || n > SIZE_MAX - sizeof(Rep)) throwRangeException("String8 too long");
  auto* r = static_cast<Rep*>(::operator new(offsetof(Rep, bytes) + n + 1));
  new (&r->refs) std::atomic<U32>(1);
  r->size = static_cast<U32>(n);
  r->bytes[n] = '\0';
  return r;
}

String8::String8(std::string_view s) {
  // No block for empty text: empty() only tests for a null rep_, so a block of size 0 would count
  // as non-empty.
  if (s.empty()) return;
  rep_ = allocate(s.size());
  std::memcpy(rep_->bytes, s.data(), s.size());
  rep_->hash = hashBytes(rep_->bytes, s.size());
}

String8 concat(std::string_view a, std::string_view b) {
  return String8::build(a.size() + b.size(), [&](char* p) {
    std::memcpy(p, a.data(), a.size());
    std::memcpy(p + a.size(), b.data(), b.size());
  });
}

String8 vformat(const char* fmt, va_list ap) {
  char buf[256];
  va_list again;
  // The first vsnprintf uses up ap, so the second pass needs a copy of its own.
  va_copy(again, ap);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  if (n < 0) {
    va_end(again);
    throwRangeException("bad format");
  }
  auto len = static_cast<std::size_t>(n);
  if (len < sizeof buf) {
    va_end(again);
    return String8(std::string_view(buf, len));
  }
  String8 s = String8::build(len, [&](char* p) { std::vsnprintf(p, len + 1, fmt, again); });
  va_end(again);
  return s;
}

String8 format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // Ends ap even when vformat throws.
  struct End {
    va_list& ap;
    ~End() { va_end(ap); }
  } end{ap};
  return vformat(fmt, ap);
}

std::ostream& operator<<(std::ostream& os, const String8& s) {
  return os.write(s.data(), static_cast<std::streamsize>(s.size()));
}
std::ostream& operator<<(std::ostream& os, const Name& s) { return os << s.string(); }

void appendCut(std::string& out, std::string_view text, std::size_t bound) {
  if (text.size() <= bound) {
    out.append(text);
    return;
  }
  // Back off over at most three continuation bytes to the start of the character they belong to.
  std::size_t keep = bound;
  // With bound 4, "abc" plus one two-byte character has a continuation byte at text[4], so keep
  // drops to 3 and the result is "abc...(2 bytes cut)".
  for (int i = 0; i < 3 && keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xc0) == 0x80; ++i) --keep;
  if ((static_cast<unsigned char>(text[keep]) & 0xc0) == 0x80) keep = bound;  // not UTF-8 there
  out.append(text.substr(0, keep));
  out.append("...(").append(std::to_string(text.size() - keep)).append(" bytes cut)");
}

}  // namespace Mox
