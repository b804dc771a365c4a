/*
 * Turns the argument list into checked AgentOptions, or throws UsageError at the first problem it
 * meets. parseAgentOptions looks for a help request, then splits the arguments by the table in
 * specs, and only when all are split checks the values server by server, with checkServerUrl for
 * addresses and password for secrets. The same table drives findSpec and usageText, so an option
 * added there is accepted and listed in the help, but still needs code in the parser to take
 * effect. The environment comes in as a function, so a caller can supply its own.
 */
#include "agent/Options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

namespace ombrix::agent {

namespace {

// A password file is one short line; anything much larger is not one.
constexpr std::streamsize kMaxPasswordFileBytes = 4096;

bool startsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// Being noreturn lets password end on a call to this without a return statement.
[[noreturn]] void fail(const std::string& message) { throw UsageError(message); }

std::string systemError(int error) { return std::strerror(error); }

}  // namespace

// A variable that is set but empty comes back as an empty string, not as nullopt; password treats
// the two alike.
EnvLookup processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    if (const char* v = std::getenv(name.c_str())) return std::string(v);
    return std::nullopt;
  };
}

// The checks go from the path to its content, each with its own message. The kind of file is
// tested before the open, because opening a FIFO with no writer would block.
std::string readPasswordFile(const std::string& path, const std::string& option) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) fail(option + ": cannot read " + path + ": " + systemError(errno));
  if (!S_ISREG(st.st_mode)) fail(option + ": " + path + " is not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(option + ": cannot read " + path + ": " + systemError(errno));
  // One byte more than the limit is asked for, so that a file of exactly 4096 bytes can be told
  // from a longer one.
  std::string text(static_cast<size_t>(kMaxPasswordFileBytes) + 1, '\0');
  in.read(text.data(), kMaxPasswordFileBytes + 1);
  // A file shorter than the buffer sets eofbit and failbit, which is the normal case here; only
  // badbit means a read error.
  if (in.bad()) fail(option + ": cannot read " + path);
  text.resize(static_cast<size_t>(in.gcount()));
  const size_t end = text.find_first_of("\r\n");
  // Size alone does not refuse a file: a long one passes if a line end is among the bytes read.
  // Without a line end, 4096 bytes are still taken as the password and 4097 are not.
  if (end == std::string::npos && text.size() > static_cast<size_t>(kMaxPasswordFileBytes)) {
    fail(option + ": " + path + " does not look like a password file (no line end in the first 4096 bytes)");
  }
  // Without a line end, end is npos and the whole text is taken. Stopping at '\r' as well keeps it
  // out of the password when the file has CRLF line ends. Blanks are kept, as they may belong to
  // the password.
  std::string password = text.substr(0, end);
  if (password.empty()) fail(option + ": " + path + " holds no password on its first line");
  if (password.find('\0') != std::string::npos) fail(option + ": " + path + " holds a NUL byte");
  return password;
}

// Splits the URL by hand into authority and path, checks the host and port found in the authority,
// and puts the result together from the unchanged authority and the adjusted path.
std::string checkServerUrl(const std::string& url, const std::string& option, bool vcenter) {
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and be
  // refused as control characters. As it is, they pass this test.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) fail(option + ": the URL holds a blank or a control character");
  }
  if (startsWithNoCase(url, "http://")) {
    fail(option + ": plain http:// is refused, the server must be reached over https://");
  }
  if (!startsWithNoCase(url, "https://")) fail(option + ": '" + url + "' is not an https:// URL");
  const std::string rest = url.substr(8);
  // The authority ends at the first '/', '?' or '#', so an '@' or ':' further on is not taken for
  // user information or a port.
  const size_t pathStart = rest.find_first_of("/?#");
  const std::string authority = rest.substr(0, pathStart);
  std::string path = pathStart == std::string::npos ? "" : rest.substr(pathStart);
  if (authority.find('@') != std::string::npos) {
    fail(option + ": the URL must not hold a user name or password; use the --user and password options");
  }
  std::string host = authority;
  std::string port;
  // Brackets are handled first because an IPv6 address holds colons of its own: "[::1]:8443" gives
  // host "[::1]" and port "8443", where a search for the last colon in "[::1]" would cut the
  // address.
  if (!authority.empty() && authority.front() == '[') {  // IPv6 literal
    const size_t close = authority.find(']');
    if (close == std::string::npos) fail(option + ": unterminated [ in the host of '" + url + "'");
    host = authority.substr(0, close + 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') fail(option + ": unexpected text after the host in '" + url + "'");
      port = after.substr(1);
    }
    // The host still has its brackets here, so "[]" has size 2 and is not caught by the empty test
    // below.
    if (host.size() <= 2) fail(option + ": no host in '" + url + "'");
  } else if (const size_t colon = authority.rfind(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) fail(option + ": no host in '" + url + "'");
  // "host:" and "host" both leave port empty; the colon at the end tells them apart. "[::1]" holds
  // colons too but ends in ']', so it passes.
  if (port.empty() && authority.find(':') != std::string::npos && authority.back() == ':') {
    fail(option + ": empty port in '" + url + "'");
  }
  if (!port.empty()) {
    // At most five digits reach strtol, so it cannot overflow, and signs and blanks are already
    // excluded.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
      fail(option + ": the port '" + port + "' is not a number");
    }
    const long n = std::strtol(port.c_str(), nullptr, 10);
    if (n < 1 || n > 65535) fail(option + ": the port " + port + " is out of range");
  }
  if (path.empty() || path == "/") {
    path = vcenter ? "/sdk" : "";
  } else if (!vcenter) {
    while (!path.empty() && path.back() == '/') path.pop_back();
  }
  return "https://" + authority + path;
}

namespace {

enum class Arg { none, text };

// metavar names the value in the help and in the "needs a value" message; it is empty for an
// option without one.
struct Spec {
  Arg arg;
  const char* metavar;
  const char* help;
};

// Every option, in the order --help shows them.
const std::vector<std::pair<std::string, Spec>>& specs() {
  // Built on the first call and kept until the program ends, which is why findSpec can return
  // pointers into it.
  static const std::vector<std::pair<std::string, Spec>> table = {
      {"--url", {Arg::text, "URL", "vCenter's vim25 endpoint, https://HOST[:PORT][/sdk]"}},
      {"--user", {Arg::text, "NAME", "vCenter user name"}},
      {"--password-file", {Arg::text, "FILE", "file whose first line is the vCenter password "
                                              "(else the environment variable OMBRIX_PASSWORD)"}},
      {"--ca-file", {Arg::text, "FILE", "PEM file of the CAs that sign the servers' certificates "
                                        "(default: the system store)"}},
      {"--insecure", {Arg::none, "", "do not verify the servers' certificates (a warning is printed)"}},
      {"--once", {Arg::none, "", "print the inventory after the first synchronisation and exit (default)"}},
      {"--watch", {Arg::none, "", "print the inventory, then every change as it happens, until Ctrl-C"}},
      {"--json", {Arg::none, "", "print the inventory as JSON instead of a tree"}},
      {"--hints", {Arg::none, "", "ask every host for its CDP/LLDP network hints and print the "
                                  "interface-to-host map"}},
      {"--quiet", {Arg::none, "", "no progress lines and no inventory print (errors still show)"}},
      {"--vshield-url", {Arg::text, "URL", "vShield Manager, https://HOST[:PORT]"}},
      {"--vshield-user", {Arg::text, "NAME", "vShield Manager user name"}},
      {"--vshield-password-file", {Arg::text, "FILE", "file whose first line is the vShield password "
                                                      "(else OMBRIX_VSHIELD_PASSWORD)"}},
      {"--vshield-interval", {Arg::text, "SECONDS", "poll interval of vShield Manager with --watch "
                                                    "(default 30)"}},
      {"--heartbeat-interval", {Arg::text, "SECONDS", "how often --watch checks that vCenter still answers "
                                                      "(default 30)"}},
      {"--heartbeat-timeout", {Arg::text, "SECONDS", "how long --watch waits for that answer before it ends for "
                                                     "a restart (default 60)"}},
      {"--vcenter-timeout", {Arg::text, "SECONDS", "send and receive time-out of the vCenter connection, the TLS "
                                                   "handshake's too (default 180)"}},
      {"--vshield-max-reply", {Arg::text, "BYTES", "largest vShield Manager reply taken (default 67108864)"}},
      {"--trace", {Arg::text, "FACILITY[=LEVELS]", "library traces to standard error, for example "
                                                   "Ombrix or Ombrix=0-6,9 (repeatable)"}},
      {"--help", {Arg::none, "", "this text"}},
  };
  return table;
}

// Returns null for an unknown name. The name must be complete: abbreviations are not matched.
const Spec* findSpec(const std::string& name) {
  for (const auto& [n, spec] : specs()) {
    if (n == name) return &spec;
  }
  return nullptr;
}

// strtod reports overflow only through errno, so errno is cleared first. It also accepts "inf" and
// "nan", which the finite test refuses. Fractions and exponents are fine: "1e2" is 100 seconds,
// while "30s" stops at the 's' and fails.
double parseInterval(const std::string& option, const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v) || v < 1.0 ||
      v > 86400.0) {
    fail(option + ": '" + text + "' is not a number of seconds from 1 to 86400");
  }
  return v;
}

// A whole number from 1 to max.
unsigned long parseCount(const std::string& option, const std::string& text, unsigned long max, const char* what) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  // The first character must be a digit because strtoull skips blanks and takes a minus sign,
  // wrapping the result: with 64 bits, "-18446744073709551615" would give 1 and pass the range
  // test. "64k" fails because end stops at the 'k'.
  if (text.empty() || text[0] < '0' || text[0] > '9' || errno != 0 || *end != '\0' || v < 1 || v > max) {
    fail(option + ": '" + text + "' is not a number of " + what + " from 1 to " + std::to_string(max));
  }
  return static_cast<unsigned long>(v);
}

// A file that is named wins over the environment, and if it cannot be used the call fails instead
// of falling back to the variable. An empty variable counts as not set.
std::string password(const std::map<std::string, std::string>& given, const std::string& option,
                     const std::string& envName, const EnvLookup& env, const std::string& server) {
  if (auto it = given.find(option); it != given.end()) return readPasswordFile(it->second, option);
  if (auto v = env(envName); v && !v->empty()) return *v;
  fail("no " + server + " password: give " + option + " FILE or set " + envName);
}

}  // namespace

AgentOptions parseAgentOptions(const std::vector<std::string>& args, const EnvLookup& env) {
  AgentOptions o;
  // Help is looked for before anything else, so it works next to arguments that would be refused
  // and before any file is read. It is found even where another option's value would stand, as in
  // "--user --help".
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      o.help = true;
      return o;
    }
  }
  std::map<std::string, std::string> given;  // last value of each option that takes one
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // The size test refuses a bare "--", which has no meaning here.
    if (name.rfind("--", 0) != 0 || name.size() == 2) {
      fail("unexpected argument '" + name + "' (see --help)");
    }
    // Only the first '=' splits, so "--trace=Ombrix=0-6" gives the value "Ombrix=0-6". "--user="
    // gives an empty value, which differs from no value.
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    // Tested before the table lookup, so that the user learns the reason and not just that the
    // option is unknown. The name has been cut at '=' by now, so the message does not repeat the
    // password.
    if (name == "--password" || name == "--vshield-password") {
      fail(name + " is not accepted: a password on the command line is visible to every user; use " + name +
           "-file FILE or the environment variable " +
           (name == "--password" ? "OMBRIX_PASSWORD" : "OMBRIX_VSHIELD_PASSWORD"));
    }
    const Spec* spec = findSpec(name);
    if (!spec) fail("unknown option " + name + " (see --help)");
    if (spec->arg == Arg::none) {
      if (value) fail(name + " takes no value");
    } else if (!value) {
      if (i + 1 >= args.size()) fail(name + " needs a value: " + name + " " + spec->metavar);
      // The next argument is taken as it stands, even when it begins with "--", and the increment
      // keeps the loop from reading it again as an option.
      value = args[++i];
    }
    // Repeating a flag changes nothing, traces add up in order, and for the other options the last
    // value wins.
    if (name == "--insecure") o.insecure = true;
    else if (name == "--once") o.once = true;
    else if (name == "--watch") o.watch = true;
    else if (name == "--json") o.json = true;
    else if (name == "--hints") o.hints = true;
    else if (name == "--quiet") o.quiet = true;
    else if (name == "--trace") o.traces.push_back(*value);
    else given[name] = *value;
  }
  // Uses find, because operator[] would add the option to the map and make later count tests
  // believe it was given.
  auto take = [&](const char* option) {
    auto it = given.find(option);
    return it == given.end() ? std::string() : it->second;
  };
  // The password file, interval and count options are not listed, since their own readers refuse
  // an empty text.
  for (const char* option : {"--url", "--user", "--ca-file", "--vshield-url", "--vshield-user"}) {
    if (given.count(option) && given[option].empty()) fail(std::string(option) + " needs a non-empty value");
  }
  if (o.once && o.watch) fail("--once and --watch exclude each other");
  // From here on exactly one of once and watch is true.
  if (!o.watch) o.once = true;

  if (!given.count("--url") && !given.count("--vshield-url")) {
    fail("nothing to connect to: give --url (vCenter), --vshield-url (vShield Manager) or both; see --help");
  }
  if (given.count("--url")) {
    o.vcenter.url = checkServerUrl(take("--url"), "--url", true);
    o.vcenter.user = take("--user");
    if (o.vcenter.user.empty()) fail("--url needs --user NAME");
    o.vcenter.password = password(given, "--password-file", "OMBRIX_PASSWORD", env, "vCenter");
    if (given.count("--heartbeat-interval")) {
      o.heartbeatIntervalSeconds = parseInterval("--heartbeat-interval", take("--heartbeat-interval"));
    }
    if (given.count("--heartbeat-timeout")) {
      o.heartbeatTimeoutSeconds = parseInterval("--heartbeat-timeout", take("--heartbeat-timeout"));
    }
    if (given.count("--vcenter-timeout")) {
      o.vcenterTimeoutSeconds =
          static_cast<unsigned>(parseCount("--vcenter-timeout", take("--vcenter-timeout"), 86400, "seconds"));
    }
  } else {
    // An option for a server that was not named is refused instead of ignored, so a forgotten
    // --url does not go unnoticed.
    for (const char* option :
         {"--user", "--password-file", "--heartbeat-interval", "--heartbeat-timeout", "--vcenter-timeout"}) {
      if (given.count(option)) fail(std::string(option) + " is for vCenter and needs --url");
    }
    if (o.hints) fail("--hints asks vCenter's hosts and needs --url");
  }
  if (given.count("--vshield-url")) {
    o.vshield.url = checkServerUrl(take("--vshield-url"), "--vshield-url", false);
    o.vshield.user = take("--vshield-user");
    if (o.vshield.user.empty()) fail("--vshield-url needs --vshield-user NAME");
    o.vshield.password =
        password(given, "--vshield-password-file", "OMBRIX_VSHIELD_PASSWORD", env, "vShield Manager");
    if (given.count("--vshield-interval")) {
      o.vshieldIntervalSeconds = parseInterval("--vshield-interval", take("--vshield-interval"));
    }
    if (given.count("--vshield-max-reply")) {
      // The upper bound fits unsigned long even where that type has 32 bits.
      o.vshieldMaxReplyBytes = parseCount("--vshield-max-reply", take("--vshield-max-reply"), 0xffffffffUL, "bytes");
    }
  } else {
    for (const char* option :
         {"--vshield-user", "--vshield-password-file", "--vshield-interval", "--vshield-max-reply"}) {
      if (given.count(option)) fail(std::string(option) + " needs --vshield-url");
    }
  }
  // Opening the file here reports an unreadable one as a command line error before any connection
  // is tried. Its content is not looked at.
  if (given.count("--ca-file")) {
    o.caFile = take("--ca-file");
    struct stat st {};
    if (::stat(o.caFile.c_str(), &st) != 0) fail("--ca-file: cannot read " + o.caFile + ": " + systemError(errno));
    if (!S_ISREG(st.st_mode)) fail("--ca-file: " + o.caFile + " is not a regular file");
    std::ifstream in(o.caFile);
    if (!in) fail("--ca-file: cannot read " + o.caFile + ": " + systemError(errno));
    if (o.insecure) fail("--ca-file and --insecure exclude each other");
  }
  return o;
}

std::string usageText() {
  std::string text =
      "usage: ombrix-agent --url URL --user NAME [--password-file FILE] [options]\n"
      "       ombrix-agent --vshield-url URL --vshield-user NAME [--vshield-password-file FILE] [options]\n"
      "\n"
      "Mirrors vCenter's inventory (and vShield Manager's VXLAN model) through the ombrix library and\n"
      "prints it. Passwords are read from the files named, or from OMBRIX_PASSWORD and\n"
      "OMBRIX_VSHIELD_PASSWORD; never from the command line.\n"
      "\n"
      "options:\n";
  for (const auto& [name, spec] : specs()) {
    std::string left = "  " + name + (spec.arg == Arg::text ? std::string(" ") + spec.metavar : "");
    // The help texts start at column 34. A left part of up to 33 characters is padded, which
    // leaves at least one blank; a longer one gets a line of its own, with the help text indented
    // below it.
    if (left.size() < 34) left.resize(34, ' ');
    else left += "\n" + std::string(34, ' ');
    text += left + spec.help + "\n";
  }
  text +=
      "\n"
      "exit status: 0 done, 1 the servers could not be reached or refused the session, 2 bad command line,\n"
      "130 interrupted; 255 with --watch when the vCenter session failed for good (the library's restart\n"
      "request, or a heartbeat that failed or was not answered in time): run it under a supervisor.\n";
  return text;
}

}  // namespace ombrix::agent
