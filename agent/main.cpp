// ombrix-agent: mirrors vCenter's inventory (and vShield Manager's VXLAN model) through the
// library and prints it; see --help and the README.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "agent/Agent.h"
#include "agent/Options.h"

int main(int argc, char** argv) {
  using namespace ombrix::agent;
  int status;
  try {
    const AgentOptions options = parseAgentOptions(std::vector<std::string>(argv + 1, argv + argc), processEnvironment());
    if (options.help) {
      std::fputs(usageText().c_str(), stdout);
      return 0;
    }
    status = runAgent(options);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "ombrix-agent: %s\n", e.what());
    return 2;
  }
  // The library's worker threads are still running (the update loop never returns): end the
  // process without running static destructors under them.
  std::fflush(nullptr);
  _exit(status);
}
