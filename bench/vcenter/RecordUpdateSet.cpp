// Records the initial update set of a large simulated vCenter for UpdateSetBench: starts
// ombrix-vcsim with 100 hosts and 2,000 VMs, gives every VM a second Ethernet card, connects the
// "UpdateThread" state machine (login, property filter, event collector and its filter) and writes
// the body of the first WaitForUpdates reply (the SOAP envelope as the simulator sent it, read off
// the connection),
// gzip-compressed, to the output.
//
//   vcenter_record_update_set OMBRIX_VCSIM OUTPUT.xml.gz
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "tests/peers/PeerProcess.h"
#include "vcenter/OmbrixSm.h"
#include "vcenter/internal/ModuleState.h"
#include "vim25/VimBinding.h"

namespace {

constexpr int kClusters = 5;
constexpr int kHostsPerCluster = 20;
constexpr int kVmsPerCluster = 400;

// Everything the connection reads (after TLS): HTTP header, chunk framing and body.
std::string received;
size_t (*readConnection)(struct soap*, char*, size_t) = nullptr;

size_t keepReceived(struct soap* soap, char* buffer, size_t size) {
  const size_t n = readConnection(soap, buffer, size);
  received.append(buffer, n);
  return n;
}

// The reply's body: what follows the HTTP header, with a chunked transfer's framing taken off.
bool httpBody(const std::string& reply, std::string& body) {
  const std::size_t end = reply.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  const std::string header = reply.substr(0, end);
  std::size_t at = end + 4;
  if (header.find("Transfer-Encoding: chunked") == std::string::npos) {
    body = reply.substr(at);
    return true;
  }
  // gSOAP stops reading when the envelope ends, so the last, empty chunk may not have been read.
  while (at < reply.size()) {
    const std::size_t line = reply.find("\r\n", at);
    if (line == std::string::npos) return false;
    const std::size_t size = std::stoul(reply.substr(at, line - at), nullptr, 16);
    if (size == 0) return true;
    body.append(reply, line + 2, size);
    at = line + 2 + size + 2;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " OMBRIX_VCSIM OUTPUT.xml.gz\n";
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path certDir = fs::temp_directory_path() / ("ombrix-record-" + std::to_string(getpid()));
  fs::create_directories(certDir);
  ombrix::test::PeerProcess simulator({argv[1], "-cert-dir", certDir.string(), "-cluster", std::to_string(kClusters),
                                       "-host", std::to_string(kHostsPerCluster), "-standalone-host", "0", "-vm",
                                       std::to_string(kVmsPerCluster)});
  for (int c = 0; c < kClusters; ++c) {
    for (int v = 0; v < kVmsPerCluster; ++v) {
      const std::string vm = "DC0_C" + std::to_string(c) + "_RP0_VM" + std::to_string(v);
      const std::string reply = simulator.command("add-nic " + vm + " \"VM Network\" vmxnet3");
      if (reply != "ok") {
        std::cerr << vm << ": " << reply << "\n";
        return 1;
      }
    }
  }

  VimBinding::blockSigPipeInCallingThread();
  auto config = Ombrix::viConfigFactory("viConfig");
  config->urlIs(simulator.url());
  config->usernameIs("user");
  config->passwordIs("pass");
  config->caFileIs((certDir / "ca.pem").string());
  auto sm = Ombrix::ombrixSmFactory(Ombrix::soapStatusFactory("soapStatus"),
                                    Ombrix::sessionStatusFactory("sessionStatus"), "UpdateThread", config,
                                    Ombrix::vIFactory("vi"), false);
  sm->processSoapRequest(Ombrix::connectRequestFactory("connect"));
  if (sm->soapStatus()->errorCount() != 0) {
    std::cerr << "connect failed: " << sm->soapStatus()->lastErrorText() << "\n";
    return 1;
  }

  struct soap* soap = sm->vim()->context();
  readConnection = soap->frecv;
  soap->frecv = keepReceived;
  ns2__ManagedObjectReference collector;
  const Ombrix::MorText pc = Ombrix::moduleRef(Ombrix::ModuleRef::propertyCollector);
  collector.__item = pc.value;
  collector.type = pc.type;
  std::string version;
  _ns2__WaitForUpdates request;
  request._USCOREthis = &collector;
  request.version = &version;
  _ns2__WaitForUpdatesResponse response;
  if (sm->vim()->WaitForUpdates(&request, response) != SOAP_OK || response.returnval == nullptr) {
    std::cerr << "WaitForUpdates failed: " << sm->vim()->lastFault().description << "\n";
    return 1;
  }
  soap->frecv = readConnection;

  std::string body;
  if (!httpBody(received, body)) {
    std::cerr << "no HTTP body in the reply\n";
    return 1;
  }
  gzFile out = gzopen(argv[2], "wb9");
  if (out == nullptr || gzwrite(out, body.data(), static_cast<unsigned>(body.size())) <= 0 ||
      gzclose(out) != Z_OK) {
    std::cerr << "cannot write " << argv[2] << "\n";
    return 1;
  }
  std::cout << body.size() << " bytes, " << response.returnval->filterSet.size() << " filter updates\n";
  fs::remove_all(certDir);
  return 0;
}
