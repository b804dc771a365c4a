#pragma once
// The command line of ombrix-agent. Passwords never come from the command line: only from a file
// or an environment variable, so that they do not show in the process list or a shell history.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrix::agent {

// A command line the agent cannot run with; what() is the one line shown to the user.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One server the agent talks to: where, as whom, and how its certificate is checked.
struct ServerOptions {
  std::string url;       // https only, without user information
  std::string user;
  std::string password;  // read from a file or the environment, never from argv
  bool configured() const { return !url.empty(); }
};

struct AgentOptions {
  ServerOptions vcenter;
  ServerOptions vshield;
  double vshieldIntervalSeconds = 30.0;
  // With --watch: how often the vCenter heartbeat asks vCenter's clock, and how long it may wait
  // for the answer before the session counts as failed.
  double heartbeatIntervalSeconds = 30.0;
  double heartbeatTimeoutSeconds = 60.0;
  // The vCenter connection's send and receive time-out, the TLS handshake's too; 0: the library's own
  // (180 s).
  unsigned vcenterTimeoutSeconds = 0;
  // The largest vShield Manager reply taken; 0: the library's own (64 MiB).
  unsigned long vshieldMaxReplyBytes = 0;
  std::string caFile;     // trusted CAs of both servers; empty: the system store
  bool insecure = false;  // certificate verification off, on explicit request only
  bool once = false;      // print after the first synchronisation and end (the default)
  bool watch = false;     // print each change as the library makes it, until Ctrl-C
  bool quiet = false;
  bool json = false;
  bool hints = false;
  std::vector<std::string> traces;  // "Ombrix=0-6" and the like, applied in order
  bool help = false;
};

// Reads an environment variable; empty optional when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
EnvLookup processEnvironment();

// Parses argv[1..] and reads the password files. Throws UsageError with the message to show.
AgentOptions parseAgentOptions(const std::vector<std::string>& args, const EnvLookup& env);

// The first line of a password file, without its line end. Throws UsageError naming `option`
// when the file cannot be read, is not a regular file or holds no password.
std::string readPasswordFile(const std::string& path, const std::string& option);

// The URL of a server as the agent hands it to the library: https only, no user information,
// a host, a numeric port if any. A vCenter URL without a path gets the vim25 endpoint /sdk; a
// vShield URL loses its trailing '/', since the library joins it to each endpoint with one.
// Throws UsageError naming `option`.
std::string checkServerUrl(const std::string& url, const std::string& option, bool vcenter);

// The text of --help.
std::string usageText();

}  // namespace ombrix::agent
