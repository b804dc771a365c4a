// The agent's command line: what it accepts, what it refuses and with which line, and how the
// passwords are found.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "agent/Options.h"

namespace ombrix::agent {
namespace {

// Runs parseAgentOptions on argument lists and checks both outcomes: the filled AgentOptions of an
// accepted command line and the exact UsageError text of a refused one. The fixture gives each
// test its own directory for password and CA files, and a map in place of the process environment,
// so variables set in the shell that runs the tests cannot change a result. parse() lets the
// exception through and serves the tests that expect success; error() turns it into text for those
// that expect a refusal. Files and variables must be in place before either is called, because
// passwords are read during the parse.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the XXXXXX, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ombrix-agent-options-XXXXXX";
    // A fatal failure here keeps the test body from running, which would otherwise put its files
    // under "/" because dir_ is still empty.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The colon, the blanks and the second line show that the password is the first line taken
    // whole, neither split nor trimmed at a blank.
    write("pw", "s3cret: with blanks\nsecond line\n");
    // A lone header line is enough, since these tests need a CA file that can be read and not one
    // that TLS could use.
    write("ca.pem", "-----BEGIN CERTIFICATE-----\n");
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string write(const std::string& name, const std::string& text) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the parser opens it.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    return dir_ + "/" + name;
  }
  // Only builds the name, so path("missing") can stand for a file that does not exist.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  AgentOptions parse(std::vector<std::string> args) {
    return parseAgentOptions(args, [this](const std::string& n) -> std::optional<std::string> {
      auto it = env_.find(n);
      // An absent name gives nullopt and not an empty string, which keeps an unset variable apart
      // from one set to nothing.
      if (it == env_.end()) return std::nullopt;
      return it->second;
    });
  }
  std::string error(std::vector<std::string> args) {
    try {
      parse(std::move(args));
    } catch (const UsageError& e) {
      // Only UsageError is turned into text; an exception of another type leaves this method and
      // fails the test.
      return e.what();
    }
    // No row expects this text, so a command line accepted by mistake shows up as a plain
    // mismatch.
    return "(accepted)";
  }

  std::string dir_;
  // Starts empty in each test, as googletest builds a new fixture object per test. The rows that
  // expect "no vCenter password" or "no vShield Manager password" depend on it.
  std::map<std::string, std::string> env_;
};

TEST_F(OptionsTest, VcenterWithPasswordFile) {
  // Uses both spellings of a value, "--user=admin" and "--url VALUE", in one command line.
  AgentOptions o = parse({"--url", "https://vc.example.test", "--user=admin", "--password-file", path("pw"),
                          "--ca-file", path("ca.pem"), "--hints", "--json"});
  EXPECT_EQ(o.vcenter.url, "https://vc.example.test/sdk");  // the vim25 endpoint when no path is given
  EXPECT_EQ(o.vcenter.user, "admin");
  EXPECT_EQ(o.vcenter.password, "s3cret: with blanks");  // the first line, blanks kept
  EXPECT_EQ(o.caFile, path("ca.pem"));
  EXPECT_TRUE(o.once);  // the default mode
  EXPECT_FALSE(o.watch);
  EXPECT_TRUE(o.hints && o.json);
  EXPECT_FALSE(o.vshield.configured());
}

TEST_F(OptionsTest, PasswordsFromTheEnvironmentAndFilesFirst) {
  // Both variables stay set for the second parse below, so the password file there has to win over
  // a variable that is present.
  env_ = {{"OMBRIX_PASSWORD", "from-env"}, {"OMBRIX_VSHIELD_PASSWORD", "vs-env"}};
  // 4294967295 is 2^32 - 1, the largest reply limit accepted; RefusedCommandLines has the next
  // number, 4294967296, refused.
  AgentOptions o = parse({"--url", "https://127.0.0.1:8989/sdk", "--user", "u", "--watch", "--vshield-url",
                          "https://vsm.example.test/", "--vshield-user", "admin", "--vshield-interval", "2.5",
                          "--vshield-max-reply", "4294967295"});
  EXPECT_EQ(o.vcenter.url, "https://127.0.0.1:8989/sdk");
  EXPECT_EQ(o.vcenter.password, "from-env");
  EXPECT_EQ(o.vshield.url, "https://vsm.example.test");  // the library adds the "/" before each endpoint
  EXPECT_EQ(o.vshield.password, "vs-env");
  EXPECT_DOUBLE_EQ(o.vshieldIntervalSeconds, 2.5);
  EXPECT_EQ(o.vshieldMaxReplyBytes, 4294967295u);
  // Zero means the option was not given. It cannot be confused with a typed value, because
  // "--vcenter-timeout 0" is refused.
  EXPECT_EQ(o.vcenterTimeoutSeconds, 0u);
  EXPECT_DOUBLE_EQ(o.heartbeatIntervalSeconds, 30.0);
  EXPECT_DOUBLE_EQ(o.heartbeatTimeoutSeconds, 60.0);
  EXPECT_TRUE(o.watch);
  EXPECT_FALSE(o.once);

  write("crlf", "windows\r\n");
  // The result replaces the whole of o, so nothing of the first parse is left: the reply limit
  // goes from 4294967295 back to 0.
  o = parse({"--url", "https://vc", "--user", "u", "--password-file", path("crlf"), "--heartbeat-interval", "1",
             "--heartbeat-timeout=2.5", "--vcenter-timeout", "3"});
  EXPECT_EQ(o.vcenter.password, "windows");  // the file wins over the environment, line end dropped
  EXPECT_DOUBLE_EQ(o.heartbeatIntervalSeconds, 1.0);
  EXPECT_DOUBLE_EQ(o.heartbeatTimeoutSeconds, 2.5);
  EXPECT_EQ(o.vcenterTimeoutSeconds, 3u);
  EXPECT_EQ(o.vshieldMaxReplyBytes, 0u);  // the library's own limits unless given
}

TEST_F(OptionsTest, RefusedCommandLines) {
  write("empty", "");
  // A secret on the second line must not be picked up: the message is the same as for the empty
  // file.
  write("blank-first", "\nsecret\n");
  // Opening a directory for reading can succeed on Linux, so a failed open does not cover this
  // case and it has a message of its own.
  mkdir(path("adir").c_str(), 0700);
  const std::string pw = path("pw");
  // Complete and acceptable by itself, so whatever with() appends is the reason for the refusal.
  const std::vector<std::string> vc = {"--url", "https://vc.example.test/sdk", "--user", "u", "--password-file", pw};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = vc;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // The --hints row also lacks a vShield password, so it fixes an order of checks: the missing
  // --url is reported first. In the "--user=" row the earlier "--user u" does not help, the empty
  // value is refused all the same. Fractions depend on the option: 2.5 is accepted for
  // --heartbeat-timeout in the test above but refused for --vcenter-timeout, which takes whole
  // seconds.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "nothing to connect to: give --url (vCenter), --vshield-url (vShield Manager) or both; see --help"},
      {{"--url", "https://vc", "--password-file", pw}, "--url needs --user NAME"},
      {{"--url", "https://vc", "--user", "u"}, "no vCenter password: give --password-file FILE or set OMBRIX_PASSWORD"},
      {{"--url", "http://vc.example.test/sdk", "--user", "u", "--password-file", pw},
       "--url: plain http:// is refused, the server must be reached over https://"},
      {{"--url", "vc.example.test", "--user", "u", "--password-file", pw},
       "--url: 'vc.example.test' is not an https:// URL"},
      {{"--url", "https://admin:pw@vc/sdk", "--user", "u", "--password-file", pw},
       "--url: the URL must not hold a user name or password; use the --user and password options"},
      {{"--url", "https://vc:99999/sdk", "--user", "u", "--password-file", pw}, "--url: the port 99999 is out of range"},
      {{"--url", "https://vc:x/sdk", "--user", "u", "--password-file", pw}, "--url: the port 'x' is not a number"},
      {{"--url", "https:///sdk", "--user", "u", "--password-file", pw}, "--url: no host in 'https:///sdk'"},
      {{"--url", "https://vc /sdk", "--user", "u", "--password-file", pw},
       "--url: the URL holds a blank or a control character"},
      {{"--url", "https://vc", "--user", "u", "--password-file", path("missing")},
       "--password-file: cannot read " + path("missing") + ": No such file or directory"},
      {{"--url", "https://vc", "--user", "u", "--password-file", path("empty")},
       "--password-file: " + path("empty") + " holds no password on its first line"},
      {{"--url", "https://vc", "--user", "u", "--password-file", path("blank-first")},
       "--password-file: " + path("blank-first") + " holds no password on its first line"},
      {{"--url", "https://vc", "--user", "u", "--password-file", path("adir")},
       "--password-file: " + path("adir") + " is not a regular file"},
      {with({"--password", "hunter2"}),
       "--password is not accepted: a password on the command line is visible to every user; use "
       "--password-file FILE or the environment variable OMBRIX_PASSWORD"},
      {with({"--vshield-password=x"}),
       "--vshield-password is not accepted: a password on the command line is visible to every user; use "
       "--vshield-password-file FILE or the environment variable OMBRIX_VSHIELD_PASSWORD"},
      {with({"--ca-file", path("missing")}), "--ca-file: cannot read " + path("missing") + ": No such file or directory"},
      {with({"--ca-file", path("ca.pem"), "--insecure"}), "--ca-file and --insecure exclude each other"},
      {with({"--once", "--watch"}), "--once and --watch exclude each other"},
      {with({"--frobnicate"}), "unknown option --frobnicate (see --help)"},
      {with({"stray"}), "unexpected argument 'stray' (see --help)"},
      {with({"--json=yes"}), "--json takes no value"},
      {with({"--trace"}), "--trace needs a value: --trace FACILITY[=LEVELS]"},
      {with({"--vshield-user", "admin"}), "--vshield-user needs --vshield-url"},
      {with({"--user="}), "--user needs a non-empty value"},
      {{"--vshield-url", "https://vsm", "--vshield-user", "a", "--hints"}, "--hints asks vCenter's hosts and needs --url"},
      {{"--vshield-url", "https://vsm", "--vshield-user", "a"},
       "no vShield Manager password: give --vshield-password-file FILE or set OMBRIX_VSHIELD_PASSWORD"},
      {{"--vshield-url", "https://vsm", "--vshield-user", "a", "--vshield-password-file", pw, "--vshield-interval",
        "0"},
       "--vshield-interval: '0' is not a number of seconds from 1 to 86400"},
      {{"--vshield-url", "https://vsm", "--vshield-user", "a", "--vshield-password-file", pw, "--user", "u"},
       "--user is for vCenter and needs --url"},
      {{"--vshield-url", "https://vsm", "--vshield-user", "a", "--vshield-password-file", pw, "--heartbeat-interval",
        "5"},
       "--heartbeat-interval is for vCenter and needs --url"},
      {with({"--heartbeat-interval", "0.5"}), "--heartbeat-interval: '0.5' is not a number of seconds from 1 to 86400"},
      {with({"--heartbeat-timeout", "soon"}), "--heartbeat-timeout: 'soon' is not a number of seconds from 1 to 86400"},
      {with({"--vcenter-timeout", "0"}), "--vcenter-timeout: '0' is not a number of seconds from 1 to 86400"},
      {with({"--vcenter-timeout", "-5"}), "--vcenter-timeout: '-5' is not a number of seconds from 1 to 86400"},
      {with({"--vcenter-timeout", "2.5"}), "--vcenter-timeout: '2.5' is not a number of seconds from 1 to 86400"},
      {{"--vshield-url", "https://vsm", "--vshield-user", "a", "--vshield-password-file", pw, "--vcenter-timeout",
        "5"},
       "--vcenter-timeout is for vCenter and needs --url"},
      {with({"--vshield-max-reply", "1024"}), "--vshield-max-reply needs --vshield-url"},
      {{"--vshield-url", "https://vsm", "--vshield-user", "a", "--vshield-password-file", pw, "--vshield-max-reply",
        "4294967296"},
       "--vshield-max-reply: '4294967296' is not a number of bytes from 1 to 4294967295"},
  };
  for (const auto& c : cases) {
    std::string line;
    // Joins the arguments so that a failure shows which command line was parsed.
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(error(c.args), c.message) << line;
  }
}

TEST_F(OptionsTest, HelpNeedsNothingElse) {
  // The second argument would be refused as unknown if parsing went on after --help, and no URL is
  // given either.
  AgentOptions o = parse({"--help", "--frobnicate-later-is-not-parsed"});
  EXPECT_TRUE(o.help);
  const std::string text = usageText();
  // This list is kept by hand: a new option is checked for its help text only once it is added
  // here.
  for (const char* option : {"--url", "--user", "--password-file", "--ca-file", "--insecure", "--once", "--watch",
                             "--json", "--hints", "--quiet", "--vshield-url", "--vshield-user",
                             "--vshield-password-file", "--vshield-interval", "--heartbeat-interval",
                             "--heartbeat-timeout", "--vcenter-timeout", "--vshield-max-reply", "--trace", "--help"}) {
    // The two blanks in front ask for an indented entry, so a mention such as "needs --url" inside
    // a sentence does not count.
    EXPECT_NE(text.find(std::string("  ") + option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace ombrix::agent
