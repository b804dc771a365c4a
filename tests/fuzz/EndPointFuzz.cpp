// RestRequest::toEndPoint on any arguments. The input's NUL-separated fields are the endpoint
// template (unreserved characters, "/", "<" and ">" only: the agent writes it) and then arguments,
// each a kind byte ('a' path, 'o' query), the key, byte 0x01 and the value. A built endpoint holds
// nothing but unreserved characters, "/" from the template, the query's "?", "&" and "=", and
// well-formed percent escapes; decoded, its path is the template with the raw values put in and
// its query the query arguments in key order. A refusal is one of the documented texts, for a
// reason the input has.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "tests/fuzz/FuzzCheck.h"
#include "webservice/WebServiceTypes.h"

namespace {

using ombrix::fuzz::check;
using ombrix::fuzz::fail;

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool hasControl(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is not what the builder writes
}

// Percent-decodes s; every other character must be unreserved or one of allowed.
std::string decoded(std::string_view s, std::string_view allowed, const std::string& whole) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      check(i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0, "malformed percent escape",
            whole);
      out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      i += 2;
    } else {
      check(unreserved(c) || allowed.find(c) != std::string_view::npos, "unencoded reserved or control character",
            whole);
      out += c;
    }
  }
  return out;
}

struct Expected {
  std::string path;  // the template with the raw values in place of the tokens
  bool tokenRefused = false;
  std::size_t tokens = 0;
  std::size_t slashes = 0;  // of the template, outside tokens
  std::size_t closers = 0;  // ">" of the template outside tokens: text, as "/x>" is
  bool dotValue = false;
  bool controlValue = false;
};

Expected substitute(std::string_view tmpl, const std::map<std::string, std::string>& args) {
  Expected e;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = tmpl.find('<', pos);
    const std::string_view literal = tmpl.substr(pos, open == std::string_view::npos ? std::string_view::npos : open - pos);
    for (char c : literal) {
      e.slashes += c == '/';
      e.closers += c == '>';
    }
    e.path += literal;
    if (open == std::string_view::npos) break;
    const std::size_t close = tmpl.find('>', open + 1);
    if (close == std::string_view::npos) {
      e.tokenRefused = true;
      break;
    }
    auto it = args.find(std::string(tmpl.substr(open + 1, close - open - 1)));
    if (it == args.end() || it->second.empty()) e.tokenRefused = true;
    else {
      e.dotValue |= it->second == "." || it->second == "..";
      e.controlValue |= hasControl(it->second);
      e.path += it->second;
    }
    ++e.tokens;
    pos = close + 1;
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = ombrix::fuzz::fields(data, size);
  const std::string& tmpl = parts[0];
  for (char c : tmpl) {
    if (!unreserved(c) && c != '/' && c != '<' && c != '>') return 0;
  }
  std::map<std::string, std::string> args, query;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    if (p.empty() || (p[0] != 'a' && p[0] != 'o')) continue;
    const std::size_t sep = p.find('\x01', 1);
    std::string key = p.substr(1, sep == std::string::npos ? std::string::npos : sep - 1);
    std::string value = sep == std::string::npos ? std::string() : p.substr(sep + 1);
    (p[0] == 'a' ? args : query)[std::move(key)] = std::move(value);
  }

  auto request = Ombrix::restRequestFactory("fuzz", Ombrix::vsVxlanSegment, Ombrix::httpGET);
  request->endPointIs(Mox::String8(tmpl));
  for (const auto& [k, v] : args) request->argIs(Mox::String8(k), Mox::String8(v));
  for (const auto& [k, v] : query) request->optionalArgIs(Mox::String8(k), Mox::String8(v));

  const Expected e = substitute(tmpl, args);
  bool queryControl = false;
  for (const auto& [k, v] : query) queryControl |= hasControl(k) || hasControl(v);

  std::string result;
  try {
    result = request->toEndPoint().str();
  } catch (const Mox::RangeException& ex) {
    const std::string_view what = ex.what();
    bool reason = false;
    if (what == "Invalid arg token") reason = e.tokenRefused;
    else if (what == "Invalid arg value: dot segment") reason = e.dotValue;
    else if (what == "Invalid arg value: control character") reason = e.controlValue;
    else if (what == "Extra args remaining.") reason = e.tokens != args.size();
    else if (what == "Invalid optional arg: control character") reason = queryControl;
    else fail("refusal with an undocumented text", std::string(what));
    check(reason, "refusal without its reason", std::string(what) + " for " + tmpl);
    return 0;
  }
  check(!e.tokenRefused && !e.dotValue && !e.controlValue && !queryControl && e.tokens == args.size(),
        "an endpoint built from input it must refuse", result);

  const std::size_t mark = result.find('?');
  const std::string_view path = std::string_view(result).substr(0, mark);
  std::size_t slashes = 0, closers = 0;
  for (char c : path) {
    slashes += c == '/';
    closers += c == '>';
  }
  check(slashes == e.slashes, "a path argument added a segment", result);
  check(closers == e.closers, "a path argument's '>' is not encoded", result);
  check(decoded(path, "/>", result) == e.path, "the path decodes to other text than the values put in", result);

  if (query.empty()) {
    check(mark == std::string::npos, "a query without query arguments", result);
    return 0;
  }
  check(mark != std::string::npos, "no query for the query arguments", result);
  std::string_view rest = std::string_view(result).substr(mark + 1);
  for (auto it = query.begin(); it != query.end(); ++it) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const std::size_t eq = pair.find('=');
    check(eq != std::string_view::npos, "a query pair without '='", result);
    check(decoded(pair.substr(0, eq), "", result) == it->first, "a query key decodes to another key", result);
    check(decoded(pair.substr(eq + 1), "", result) == it->second, "a query value decodes to another value", result);
    check((amp == std::string_view::npos) == (std::next(it) == query.end()), "query pairs and arguments differ in number",
          result);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
  }
  return 0;
}
