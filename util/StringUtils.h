#pragma once
// Text helpers shared by the vCenter and vShield clients.

#include <string>
#include <string_view>
#include <vector>

namespace Ombrix {

// Appends the pieces of `text` separated by any character of `delimiters` to `pieces`.
// A run of delimiters counts as one, delimiters at either end give nothing, no piece is empty,
// and `pieces` is not cleared. With no delimiters a non-empty text is one piece.
void split(const std::string& text, const std::string& delimiters, std::vector<std::string>& pieces);

// Collapses runs of blanks (only code 32) into one blank and drops leading and trailing blanks;
// tabs and line ends stay where they are.
std::string stripExtraWhiteSpace(const std::string& text);

}  // namespace Ombrix
