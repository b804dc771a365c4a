#pragma once
// Test support: the content of a gzip-compressed fixture (link ZLIB::ZLIB).

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace MoxTest {

// The whole decompressed content of the file at `path`; throws when it cannot be opened or read.
inline std::string readGzipFile(const std::string& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) throw std::runtime_error("cannot open " + path);
  std::string content;
  char buffer[1 << 16];
  int n = 0;
  while ((n = gzread(in, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(n));
  const bool failed = n < 0;
  gzclose(in);
  if (failed) throw std::runtime_error("cannot read " + path);
  return content;
}

}  // namespace MoxTest
