// The endpoint text of a REST request and the members of a batch.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mox/Trace.h"
#include "webservice/WebServiceTypes.h"

namespace Ombrix {
namespace {

using Args = std::vector<std::pair<std::string, std::string>>;

// Each row carries its own verdict: rows that leave fails out expect success and have expected
// compared with the returned endpoint, while rows ending in true have it compared with the
// exception's what().
struct Case {
  const char* what;
  std::string endPoint;
  Args arg;
  Args optionalArg;
  std::string expected;  // the endpoint, or the text of the range error
  bool fails = false;
};

// Builds a fresh request per row, so no argument carries over to the next one. The data type and
// method are fixed because no expected text depends on them. A range error from a setter or from
// toEndPoint leaves this helper alike, so a failing row shows the message but not which call
// raised it.
Mox::String8 endPointOf(const Case& c) {
  auto r = restRequestFactory("r", vsVxlanSegment, httpGET);
  r->endPointIs(Mox::String8(c.endPoint));
  for (const auto& [k, v] : c.arg) r->argIs(Mox::String8(k), Mox::String8(v));
  // Optional args go in exactly as the row lists them. The sorting rows depend on that: z is set
  // before a, yet the endpoint must read "/q?a=2&z=1".
  for (const auto& [k, v] : c.optionalArg) r->optionalArgIs(Mox::String8(k), Mox::String8(v));
  return r->toEndPoint();
}

TEST(ToEndPoint, Table) {
  // Written as bytes so the test does not depend on the source encoding. Each byte is escaped
  // separately: c3 bc becomes %C3%BC and c3 9f becomes %C3%9F, while g and r pass unchanged.
  const std::string nonAscii = "gr\xc3\xbc\xc3\x9f";  // "grüß" in UTF-8
  // Rows that break a rule also pin which message is given: "/<a>/<a>" with a single value must
  // report extra args, not an invalid token. The percent row shows that values are taken as raw
  // text: in "%2F" just the percent sign is escaped, giving "%252F". The NUL row passes the length
  // 3 explicitly, since a plain literal would end at the NUL and become the valid value "a".
  const Case cases[] = {
      {"no tokens, no args", "/api/2.0/vdn/scopes", {}, {}, "/api/2.0/vdn/scopes"},
      {"example", "/p/<a>/q", {{"a", "7"}}, {{"y", "2"}, {"x", "1"}}, "/p/7/q?x=1&y=2"},
      {"example without query", "/p/<a>/q", {{"a", "7"}}, {}, "/p/7/q"},
      {"two tokens", "/x/<a>/y/<b>", {{"a", "1"}, {"b", "2"}}, {}, "/x/1/y/2"},
      {"token at the end, text after", "<a>.xml", {{"a", "v"}}, {}, "v.xml"},
      {"query sorted by key", "/q", {}, {{"z", "1"}, {"a", "2"}}, "/q?a=2&z=1"},
      {"missing token value", "/x/<a>/y/<b>", {{"a", "1"}}, {}, "Invalid arg token", true},
      {"empty value counts as missing", "/x/<a>", {{"a", ""}}, {}, "Invalid arg token", true},
      {"extra arg", "/x/<a>/y/<b>", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {}, "Extra args remaining.", true},
      {"args without tokens", "/x", {{"a", "1"}}, {}, "Extra args remaining.", true},
      {"one name used twice", "/<a>/<a>", {{"a", "1"}}, {}, "Extra args remaining.", true},
      {"token never closed", "/x/<a", {{"a", "1"}}, {}, "Invalid arg token", true},
      {"empty token", "/x/<>", {{"a", "1"}}, {}, "Invalid arg token", true},
      {"closing bracket alone is text", "/x>/<a>", {{"a", "1"}}, {}, "/x>/1"},
      // Values are encoded by the library: one path segment each, query keys and values escaped.
      {"blank and ampersand in a query value", "/q", {}, {{"name", "a b&c=d"}}, "/q?name=a%20b%26c%3Dd"},
      {"hostile query key", "/q", {}, {{"k&x=1#", "v"}}, "/q?k%26x%3D1%23=v"},
      {"slash and dots stay in the segment", "/vw/<id>", {{"id", "../admin"}}, {}, "/vw/..%2Fadmin"},
      {"question mark and hash", "/vw/<id>", {{"id", "a?b#c"}}, {}, "/vw/a%3Fb%23c"},
      {"percent is encoded too", "/vw/<id>", {{"id", "%2F"}}, {}, "/vw/%252F"},
      {"unreserved characters pass", "/vw/<id>", {{"id", "Az09-._~"}}, {}, "/vw/Az09-._~"},
      {"non-ASCII bytes", "/vw/<id>", {{"id", nonAscii}}, {{"n", nonAscii}}, "/vw/gr%C3%BC%C3%9F?n=gr%C3%BC%C3%9F"},
      {"dot segment", "/vw/<id>", {{"id", ".."}}, {}, "Invalid arg value: dot segment", true},
      {"single dot segment", "/vw/<id>", {{"id", "."}}, {}, "Invalid arg value: dot segment", true},
      {"CR LF in a path value", "/vw/<id>", {{"id", "a\r\nHost: x"}}, {}, "Invalid arg value: control character", true},
      {"NUL in a path value", "/vw/<id>", {{"id", std::string("a\0b", 3)}}, {}, "Invalid arg value: control character", true},
      {"LF in a query value", "/q", {}, {{"k", "a\nb"}}, "Invalid optional arg: control character", true},
      {"DEL in a query key", "/q", {}, {{"k\x7f", "v"}}, "Invalid optional arg: control character", true},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure, as the assertions below sit on the same lines for the
    // whole table.
    SCOPED_TRACE(c.what);
    if (!c.fails) {
      EXPECT_EQ(endPointOf(c), c.expected);
      continue;
    }
    try {
      endPointOf(c);
      // Reached only when nothing was thrown. It records a failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << "no range error";
    } catch (const Mox::RangeException& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
  }
}

// The whole list is compared, so a missing, extra or reordered line fails. Tracing is on before
// the request is made, which means the factory and the setters must also stay silent on levels 5
// and 6.
TEST(ToEndPoint, TracesEachStep) {
  std::vector<std::string> lines;
  // The sink holds a reference to the local lines, so it has to be removed before this test
  // returns; a later trace would otherwise write to a dead vector.
  Mox::traceSinkIs([&](const Mox::TraceRecord& r) {
    if (r.facility == "Ombrix") lines.push_back(std::to_string(r.level) + " " + std::string(r.text));
  });
  Mox::traceConfigIs("Ombrix=5,6");
  auto r = restRequestFactory("r", vsCluster, httpGET);
  r->endPointIs("/c/<id>");
  r->argIs("id", "7");
  // Without optional args the second step is still traced and repeats the first text. After a=1 is
  // set below, the path step stays "/c/7" and only the last line gains "?a=1".
  r->toEndPoint();
  r->optionalArgIs("a", "1");
  r->toEndPoint();
  Mox::traceConfigIs("Ombrix=off");
  Mox::traceSinkIs(nullptr);
  const std::string entry = "5 virtual Mox::String Ombrix::RestRequest::toEndPoint() const";
  EXPECT_EQ(lines, (std::vector<std::string>{entry, "6 Endpoint with args: /c/7", "6 Endpoint with opt args: /c/7",
                                             entry, "6 Endpoint with args: /c/7",
                                             "6 Endpoint with opt args: /c/7?a=1"}));
}

// toEndPoint must work on copies of the arguments: if it used up the stored ones, the second call
// would fail with a missing token value.
TEST(ToEndPoint, ChangesNothingAndNotifiesNobody) {
  class Reactor : public RestRequest::Notifiee {
   public:
    // The three callbacks share one counter, because the test needs only to know that none of them
    // ran.
    void onEndPoint() override { ++calls; }
    void onArg(const Mox::String8&) override { ++calls; }
    void onOptionalArg(const Mox::String8&) override { ++calls; }
    int calls = 0;
  };
  auto r = restRequestFactory("r", vsNetworkScope, httpGET);
  r->endPointIs("/s/<id>");
  r->argIs("id", "a b");
  auto reactor = Mox::makePtr<Reactor>();
  reactor->isRegisteredNotifieeIs(true);
  // The reactor is attached after the endpoint and the argument are set, so those changes are not
  // counted and a nonzero count could come only from the two toEndPoint calls.
  reactor->notifierIs(r);
  EXPECT_EQ(r->toEndPoint(), "/s/a%20b");
  EXPECT_EQ(r->toEndPoint(), "/s/a%20b");
  EXPECT_EQ(reactor->calls, 0);
  // The stored value keeps its blank; "%20" exists just in the returned text.
  EXPECT_EQ(r->arg("id"), "a b");
  EXPECT_EQ(r->endPoint(), "/s/<id>");
}

class BatchReactor : public BatchedRestRequest::Notifiee {
 public:
  // Keeps the names in the order of notification, repeats included, so a replacement shows up as a
  // second entry for the same name.
  void onRestRequest(const Mox::Name& name) override { names.push_back(name.str()); }
  std::vector<std::string> names;
};

TEST(BatchedRestRequest, MembersByName) {
  auto batch = batchedRestRequestFactory("batch", vsBatchedRequest, httpGET);
  auto reactor = Mox::makePtr<BatchReactor>();
  reactor->isRegisteredNotifieeIs(true);
  reactor->notifierIs(batch);

  Mox::Ptr<const RestRequest> alpha = restRequestFactory("alpha", vsCluster, httpGET);
  Mox::Ptr<const RestRequest> beta = restRequestFactory("beta", vsVniRange, httpGET);
  // Same name as the first request but another object, which makes adding it a replacement and not
  // a repeat.
  Mox::Ptr<const RestRequest> alpha2 = restRequestFactory("alpha", vsVxlanSegment, httpGET);
  batch->restRequestIs(alpha);
  batch->restRequestIs(beta);
  batch->restRequestIs(beta);  // already held: nobody hears of it
  EXPECT_EQ(reactor->names, (std::vector<std::string>{"alpha", "beta"}));
  batch->restRequestIs(alpha2);
  EXPECT_EQ(reactor->names.back(), "alpha");
  EXPECT_EQ(batch->restRequest("alpha"), alpha2);
  EXPECT_EQ(batch->restRequest("beta"), beta);
  int members = 0;
  for (auto it = batch->restRequestIteratorConst(); it; ++it) ++members;
  EXPECT_EQ(members, 2);
  // The local handle is the one reference left to alpha. alpha2 has two, its local handle and the
  // batch's.
  EXPECT_EQ(alpha->references(), 1u);  // the replaced member was released
  EXPECT_EQ(alpha2->references(), 2u);

  try {
    batch->restRequestIs(nullptr);
    ADD_FAILURE() << "no range error";
  } catch (const Mox::RangeException& e) {
    EXPECT_STREQ(e.what(),
                 "null _restRequest parameter to mutator for Ombrix::BatchedRestRequest::restRequest not allowed\"");
  }
  // Still alpha, beta and the replacing alpha: the refused null notified nobody.
  EXPECT_EQ(reactor->names.size(), 3u);
}

// The batches form a graph: outer holds middle and inner, middle holds inner and leaf, and inner
// holds leaf. Adding a member must be refused when the receiving batch can be reached from it.
TEST(BatchedRestRequest, NeverContainsItself) {
  auto outer = batchedRestRequestFactory("outer", vsBatchedRequest, httpGET);
  auto middle = batchedRestRequestFactory("middle", vsBatchedRequest, httpGET);
  auto inner = batchedRestRequestFactory("inner", vsBatchedRequest, httpGET);
  auto leaf = restRequestFactory("leaf", vsHeartbeat, httpGET);
  // Nested batches are fine, and one member may sit in several batches.
  inner->restRequestIs(leaf);
  middle->restRequestIs(inner);
  middle->restRequestIs(leaf);
  outer->restRequestIs(middle);
  outer->restRequestIs(inner);

  // batch is the one that would receive member. For inner and middle the loop would be inner,
  // middle, inner, since middle already holds inner.
  struct Bad {
    const char* what;
    Mox::Ptr<BatchedRestRequest> batch;
    Mox::Ptr<const RestRequest> member;
    const char* text;
  } bad[] = {
      {"directly", outer, outer, "restRequest outer would make batch outer contain itself"},
      {"through one batch", inner, middle, "restRequest middle would make batch inner contain itself"},
      {"through two batches", inner, outer, "restRequest outer would make batch inner contain itself"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    try {
      b.batch->restRequestIs(b.member);
      ADD_FAILURE() << "no range error";
    } catch (const Mox::RangeException& e) {
      EXPECT_STREQ(e.what(), b.text);
    }
  }
  // Nothing changed: inner still holds just the leaf.
  int members = 0;
  // Counting the members as well as looking one up by name catches a refused batch left behind
  // under another key.
  for (auto it = inner->restRequestIteratorConst(); it; ++it) ++members;
  EXPECT_EQ(members, 1);
  EXPECT_EQ(inner->restRequest("middle"), nullptr);

  // Replacing a member under its name is checked too: a batch named like a member of its own.
  auto impostor = batchedRestRequestFactory("leaf", vsBatchedRequest, httpGET);
  // This is allowed, as nothing leads back to impostor yet. Putting impostor into inner would
  // close the loop inner, impostor, outer, inner, even though it only takes over the name "leaf".
  impostor->restRequestIs(outer);
  EXPECT_THROW(inner->restRequestIs(impostor), Mox::RangeException);
  // The check has to come before the old member is dropped: a refused replacement leaves the
  // original leaf in place.
  EXPECT_EQ(inner->restRequest("leaf"), leaf);
}

}  // namespace
}  // namespace Ombrix
