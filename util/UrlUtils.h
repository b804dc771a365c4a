#pragma once
// URL text helpers.

#include <string>
#include <string_view>

namespace Ombrix {

// The URL with any user information of its authority removed, for traces and logs:
// "https://user:secret@host:443/x" gives "https://host:443/x". A text without "://" is taken as
// starting with its authority. An '@' in the path, the query or the fragment is left alone.
std::string withoutUserInfo(std::string_view url);

}  // namespace Ombrix
