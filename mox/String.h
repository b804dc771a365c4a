#pragma once
// Immutable shared text. A copy shares the bytes and bumps one count; the empty text owns nothing.
// Comparisons are by content and never allocate.

#include <atomic>
#include <compare>
#include <cstdarg>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "mox/Ptr.h"

namespace Mox {

// FNV-1a over the bytes, then a final avalanche so that every output bit depends on every input
// bit: the hash maps order members by the bit-reversed hash, so the high bits must be good too.
constexpr U32 hashBytes(const char* data, std::size_t size) noexcept {
  U32 h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= static_cast<unsigned char>(data[i]);
    h *= 16777619u;
  }
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

class String8 {
 public:
  using IteratorConst = const char*;

  String8() noexcept = default;
  String8(const char* s) : String8(s ? std::string_view(s) : std::string_view()) {}
  String8(const char* s, std::size_t n) : String8(std::string_view(s, n)) {}
  String8(std::string_view s);
  String8(const std::string& s) : String8(std::string_view(s)) {}
  String8(const String8& o) noexcept : rep_(o.rep_) {
    if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  String8(String8&& o) noexcept : rep_(std::exchange(o.rep_, nullptr)) {}
  String8& operator=(const String8& o) noexcept {
    String8(o).swap(*this);
    return *this;
  }
  String8& operator=(String8&& o) noexcept {
    String8(std::move(o)).swap(*this);
    return *this;
  }
  ~String8() { release(); }

  const char* data() const noexcept { return rep_ ? rep_->bytes : ""; }
  const char* c_str() const noexcept { return data(); }  // always NUL-terminated
  std::size_t size() const noexcept { return rep_ ? rep_->size : 0; }
  bool empty() const noexcept { return rep_ == nullptr; }
  std::string_view view() const noexcept { return {data(), size()}; }
  std::string str() const { return std::string(view()); }
  IteratorConst begin() const noexcept { return data(); }
  IteratorConst end() const noexcept { return data() + size(); }
  U32 hash() const noexcept { return rep_ ? rep_->hash : kEmptyHash; }
  void swap(String8& o) noexcept { std::swap(rep_, o.rep_); }

  // Makes a text of n bytes written in place by fill(char*), without an intermediate copy.
  template <class F>
  static String8 build(std::size_t n, F&& fill) {
    String8 s;
    if (n == 0) return s;
    s.rep_ = allocate(n);
    fill(s.rep_->bytes);
    s.rep_->hash = hashBytes(s.rep_->bytes, n);
    return s;
  }

  friend bool operator==(const String8& a, const String8& b) noexcept {
    if (a.rep_ == b.rep_) return true;
    if (a.size() != b.size() || a.hash() != b.hash()) return false;
    return std::memcmp(a.data(), b.data(), a.size()) == 0;
  }
  bool operator==(std::string_view s) const noexcept { return view() == s; }
  bool operator==(const char* s) const noexcept { return view() == std::string_view(s ? s : ""); }
  bool operator==(const std::string& s) const noexcept { return view() == std::string_view(s); }
  friend std::strong_ordering operator<=>(const String8& a, const String8& b) noexcept {
    return a.view() <=> b.view();
  }

 private:
  struct Rep {
    std::atomic<U32> refs;
    U32 size;
    U32 hash;
    char bytes[1];
  };
  static constexpr U32 kEmptyHash = hashBytes("", 0);
  static Rep* allocate(std::size_t n);
  void release() noexcept {
    if (rep_ && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) ::operator delete(rep_);
  }
  Rep* rep_ = nullptr;
};

template <class T>
concept StringViewLike = std::convertible_to<const T&, std::string_view> &&
                         !std::same_as<std::remove_cvref_t<T>, String8>;

String8 concat(std::string_view a, std::string_view b);
inline String8 operator+(const String8& a, const String8& b) { return concat(a.view(), b.view()); }
template <StringViewLike T>
String8 operator+(const String8& a, const T& b) {
  return concat(a.view(), std::string_view(b));
}
template <StringViewLike T>
String8 operator+(const T& a, const String8& b) {
  return concat(std::string_view(a), b.view());
}

// Key of an entity in its parent's collection: the same text, a distinct type.
class Name {
 public:
  using IteratorConst = String8::IteratorConst;

  Name() noexcept = default;
  Name(const char* s) : s_(s) {}
  Name(std::string_view s) : s_(s) {}
  Name(const std::string& s) : s_(s) {}
  explicit Name(const String8& s) noexcept : s_(s) {}
  explicit Name(String8&& s) noexcept : s_(std::move(s)) {}
  explicit operator String8() const noexcept { return s_; }

  const String8& string() const noexcept { return s_; }
  const char* data() const noexcept { return s_.data(); }
  const char* c_str() const noexcept { return s_.c_str(); }
  std::size_t size() const noexcept { return s_.size(); }
  bool empty() const noexcept { return s_.empty(); }
  std::string_view view() const noexcept { return s_.view(); }
  std::string str() const { return s_.str(); }
  IteratorConst begin() const noexcept { return s_.begin(); }
  IteratorConst end() const noexcept { return s_.end(); }
  U32 hash() const noexcept { return s_.hash(); }

  // The type object of names: Builtin<Name>'s (mox/GenericIfBuiltin.h), under the name the
  // registrations and generic access give it.
  static MoxType* _fwkType();

  friend bool operator==(const Name& a, const Name& b) noexcept { return a.s_ == b.s_; }
  bool operator==(std::string_view s) const noexcept { return view() == s; }
  bool operator==(const char* s) const noexcept { return s_ == s; }
  friend std::strong_ordering operator<=>(const Name& a, const Name& b) noexcept { return a.s_ <=> b.s_; }

 private:
  String8 s_;
};

// printf-style formatting into a new text. The format must be the program's own, never outside text.
String8 format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
String8 vformat(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));

// Outside text (names from vCenter, XML from vShield) has no length limit of its own; a log or
// trace line carries at most this many bytes of each argument or streamed piece.
inline constexpr std::size_t kOutsideTextMaxBytes = 4096;
// Appends text to out; beyond bound bytes it is cut, never inside a UTF-8 character, and a marker
// "...(N bytes cut)" says how much went.
void appendCut(std::string& out, std::string_view text, std::size_t bound = kOutsideTextMaxBytes);

std::ostream& operator<<(std::ostream& os, const String8& s);
std::ostream& operator<<(std::ostream& os, const Name& s);

}  // namespace Mox

template <>
struct std::hash<Mox::String8> {
  std::size_t operator()(const Mox::String8& s) const noexcept { return s.hash(); }
};
template <>
struct std::hash<Mox::Name> {
  std::size_t operator()(const Mox::Name& s) const noexcept { return s.hash(); }
};
