#include "util/UrlUtils.h"

namespace Ombrix {

std::string withoutUserInfo(std::string_view url) {
  const auto scheme = url.find("://");
  const std::size_t authorityBegin = scheme == std::string_view::npos ? 0 : scheme + 3;
  const auto authorityEnd = url.find_first_of("/?#", authorityBegin);
  const auto authority = url.substr(authorityBegin, authorityEnd == std::string_view::npos
                                                        ? std::string_view::npos
                                                        : authorityEnd - authorityBegin);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, authorityBegin));
  out += url.substr(authorityBegin + at + 1);
  return out;
}

}  // namespace Ombrix
