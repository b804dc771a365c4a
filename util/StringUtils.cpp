#include "util/StringUtils.h"

namespace Ombrix {

void split(const std::string& text, const std::string& delimiters, std::vector<std::string>& pieces) {
  auto start = text.find_first_not_of(delimiters);
  while (start != std::string::npos) {
    const auto end = text.find_first_of(delimiters, start);
    pieces.emplace_back(text, start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? end : text.find_first_not_of(delimiters, end);
  }
}

std::string stripExtraWhiteSpace(const std::string& text) {
  std::vector<std::string> pieces;
  split(text, " ", pieces);
  std::string out;
  out.reserve(text.size());
  for (const auto& piece : pieces) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

}  // namespace Ombrix
