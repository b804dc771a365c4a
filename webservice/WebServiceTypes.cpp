// Hand-written behaviour of the web-service request and response types: the endpoint text of a
// REST request and the member check of a batch.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "mox/Trace.h"
#include "webservice/WebServiceTypes.h"

namespace Ombrix {

MOX_TRACE_HANDLE(ombrixTrace, "Ombrix")

namespace {

// RFC 3986 unreserved characters; every other byte is percent-encoded, so an argument can
// neither add a path segment ("/"), start the query or fragment ("?", "#") nor split a query
// pair ("&", "=").
bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Appends text percent-encoded; false (nothing appended) when it holds a control character,
// which has no place in a request line.
bool appendEncoded(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (isControl(c)) return false;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return true;
}

}  // namespace

// Replaces each "<name>" token of the endpoint template by the path argument of that name, as
// one encoded segment, then appends the query arguments in key order. The lookup key is the bare
// name between the brackets; a "<" without a closing ">" is an invalid token.
Mox::String8 RestRequest::toEndPoint() const {
  MOX_TRACE(ombrixTrace(), 5, "virtual Mox::String Ombrix::RestRequest::toEndPoint() const");
  const Mox::String8 work = endPoint_;
  const std::string_view text = work.view();
  std::string result;
  std::size_t pos = 0;
  Mox::U32 replaced = 0;
  for (;;) {
    const std::size_t open = text.find('<', pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) Mox::throwRangeException("Invalid arg token");
    const MoxArg* entry = arg_.find(Mox::String8(text.substr(open + 1, close - open - 1)));
    if (!entry || entry->value().empty()) Mox::throwRangeException("Invalid arg token");
    const std::string_view value = entry->value().view();
    // A whole segment "." or ".." would still move the path after encoding.
    if (value == "." || value == "..") Mox::throwRangeException("Invalid arg value: dot segment");
    result.append(text, pos, open - pos);
    if (!appendEncoded(result, value)) Mox::throwRangeException("Invalid arg value: control character");
    ++replaced;
    pos = close + 1;
  }
  result.append(text, pos);
  if (replaced != arg_.count()) Mox::throwRangeException("Extra args remaining.");
  MOX_TRACE(ombrixTrace(), 6, "Endpoint with args: " << result);
  char separator = '?';
  for (OptionalArgIteratorConst it = optionalArgIteratorConst(); it; ++it) {
    result += separator;
    separator = '&';
    if (!appendEncoded(result, it->key().view())) Mox::throwRangeException("Invalid optional arg: control character");
    result += '=';
    if (!appendEncoded(result, it->value().view())) Mox::throwRangeException("Invalid optional arg: control character");
  }
  MOX_TRACE(ombrixTrace(), 6, "Endpoint with opt args: " << result);
  return Mox::String8(result);
}

// Processing a batch walks its members and expands nested batches in turn, so a batch that
// reached itself would never be done. Batches can only be built up one member at a time through
// this check, so the members already held never form a cycle and the walk ends.
void BatchedRestRequest::moxCheckMember(const Mox::Ptr<const RestRequest>& member) const {
  std::vector<const RestRequest*> pending{member.ptr()};
  std::unordered_set<const BatchedRestRequest*> seen;
  while (!pending.empty()) {
    const RestRequest* r = pending.back();
    pending.pop_back();
    if (r == this) {
      Mox::throwRangeException(Mox::String8("restRequest ") + member->name().string() + " would make batch " +
                               name().string() + " contain itself");
    }
    const auto* batch = dynamic_cast<const BatchedRestRequest*>(r);
    if (!batch || !seen.insert(batch).second) continue;
    for (RestRequestIteratorConst it = batch->restRequestIteratorConst(); it; ++it) pending.push_back(it->value().ptr());
  }
}

}  // namespace Ombrix
