#pragma once
// A state machine connected to the scripted SOAP peer, over the inventory of the vim25 fixtures,
// and readers of the request bodies the peer recorded.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vcenter/PortTestSupport.h"
#include "tests/vcenter/VcenterTestSupport.h"
#include "vcenter/internal/ModuleState.h"
#include "vim25/VimBinding.h"

namespace ombrix::test {

// The recorded bodies of op's requests, oldest first.
inline std::vector<std::string> requestBodies(SoapPeer& peer, const std::string& op) {
  std::istringstream reply(peer.command("requests " + op));
  std::string word;
  int count = 0;
  reply >> word >> count;
  std::vector<std::string> bodies;
  for (int i = 0; i < count && reply >> word; ++i) {
    std::ifstream in(word);
    std::ostringstream text;
    text << in.rdbuf();
    bodies.push_back(text.str());
  }
  return bodies;
}

// The texts of every element named tag ("ns2:portKey") in body, in order.
inline std::vector<std::string> elementTexts(const std::string& body, const std::string& tag) {
  std::vector<std::string> texts;
  for (std::size_t at = 0; (at = body.find("<" + tag, at)) != std::string::npos;) {
    const std::size_t open = body.find('>', at);
    const std::size_t close = body.find("</" + tag + ">", open);
    if (open == std::string::npos || close == std::string::npos) break;
    texts.push_back(body.substr(open + 1, close - open - 1));
    at = close;
  }
  return texts;
}

// The target of a request: "type value".
inline std::string target(const std::string& body) {
  const std::size_t at = body.find("<ns2:_this");
  if (at == std::string::npos) return "";
  const std::size_t type = body.find(" type=\"", at);
  const std::size_t open = body.find('>', at);
  const std::size_t close = body.find("</ns2:_this>", open);
  if (type == std::string::npos || type > open || close == std::string::npos) return "?";
  const std::size_t typeEnd = body.find('"', type + 7);
  return body.substr(type + 7, typeEnd - type - 7) + " " + body.substr(open + 1, close - open - 1);
}

class PortsPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VimBinding::blockSigPipeInCallingThread(), 0);
    parts.vi = inv.vi;
    parts.configure(peer.url(), "user", "pass", peer.caFile());
    sm = parts.make("PortWorker");
    sm->processSoapRequest(Ombrix::connectRequestFactory("connect"));
    ASSERT_EQ(parts.state(), Ombrix::sessionConnected) << parts.soapStatus->lastErrorText();
    parts.statusLog->clear();
    recorder.clear();
  }

  std::vector<std::string> bodies(const std::string& op) { return requestBodies(peer, op); }
  std::vector<std::string> records() const { return parts.statusLog->records(); }

  SoapPeer peer;
  FixtureInventory inv;
  StateMachineParts parts;
  Mox::Ptr<Ombrix::OmbrixSm> sm;
  Recorder recorder;
};

}  // namespace ombrix::test
