#pragma once
// A small streaming JSON writer: objects, arrays and scalars, indented two blanks per level, keys
// in the order written. Texts are written as UTF-8 with the escapes JSON requires; each byte that
// is not part of valid UTF-8 becomes the escape of a lone low surrogate, byte 0xXY as \udcXY, so that
// the output always parses and texts that differ in such bytes stay different (a reader such as
// Python's json gives back the bytes with errors="surrogateescape").

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::agent {

class JsonWriter {
 public:
  // indent < 0: everything on one line, no blanks.
  explicit JsonWriter(int indent = 2) : indent_(indent) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The key of the next value inside an object.
  void key(std::string_view k);

  void value(std::string_view s);
  void value(const char* s) { value(std::string_view(s)); }
  void value(bool b);
  void value(std::uint64_t n);
  void value(std::int64_t n);
  void value(double d);  // NaN and infinities, which JSON lacks, are written as null
  void null();

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

  // s as a JSON string, quotes included.
  static std::string quote(std::string_view s);

 private:
  void beforeValue();
  void newline();

  struct Level {
    bool object;
    bool empty = true;
  };
  int indent_;
  std::string out_;
  std::vector<Level> stack_;
  bool afterKey_ = false;
};

}  // namespace ombrix::agent
