// The generated attribute visitor: what it lists, that its descriptions agree with the type
// descriptor, and that its reads and writes are the generated members.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "mox/AttributeVisitor.h"
#include "mox/MoxType.h"
#include "tests/moxgen/GenTest.h"
#include "tests/support/Watch.h"

namespace GenTest {
namespace {

using Names = std::vector<std::string>;

// The names the visitor of T gives; each description's name, id, kind and flags must be those of
// a row of its declaring type's descriptor.
template <class T>
Names visitedAgreeingWithDescriptor() {
  Names names;
  T::moxForEachAttribute([&]<class A>(A) {
    names.push_back(A::name);
    const Mox::TypeInfo& info = A::Owner::_fwkType()->descriptor()->info();  // the declaring type's
    const Mox::AttrInfo* row = nullptr;
    for (Mox::U32 i = 0; i < info.attrCount; ++i) {
      if (info.attrs[i].id == A::id && info.attrs[i].kind != Mox::AttrKind::framework) row = &info.attrs[i];
    }
    ASSERT_NE(row, nullptr) << A::name;
    EXPECT_EQ(std::string(row->name), A::name);
    EXPECT_EQ(row->kind, A::kind) << A::name;
    EXPECT_EQ(row->flags, A::flags) << A::name;
  });
  return names;
}

TEST(GeneratedVisitor, DataAttributesBasesFirstInDeclarationOrder) {
  // Functions, framework attributes and a noid member (Tree's scratch) are passed by.
  EXPECT_EQ(visitedAgreeingWithDescriptor<Batch>(),
            (Names{"socket", "target", "kind", "tag", "member", "initialized"}));
  EXPECT_EQ(visitedAgreeingWithDescriptor<Keyed>(), (Names{"socket", "target", "code", "mode"}));
  EXPECT_EQ(visitedAgreeingWithDescriptor<Tree>(),
            (Names{"flag", "small", "count", "ratio", "title", "colour", "note", "big", "leaf", "port", "alias",
                   "noteByKey", "response", "sorted", "favourite", "jobMetadata", "job", "noteQueue"}));
  EXPECT_EQ(visitedAgreeingWithDescriptor<SubWorker>(), (Names{"handle", "lastTime", "request", "owner", "processed"}));
  EXPECT_EQ(visitedAgreeingWithDescriptor<Account>(), (Names{"password"}));
}

// Whether the visitor offers a read of attribute A.
template <class A>
constexpr bool readable = requires(const typename A::Owner& o) { A::get(o); };
static_assert(readable<Tree::MoxAttr_title> && !readable<Account::MoxAttr_password>);

class TitleReactor : public Tree::Notifiee {
 public:
  void onTitle() override { ++titles; }
  int titles = 0;
};

// The keys of every collection of t, as the visitor's keyOf gives them, in iteration order.
Names collectionKeys(const Tree& t) {
  Names keys;
  Tree::moxForEachAttribute([&]<class A>(A) {
    if constexpr (!Mox::isValueKind(A::kind)) {
      for (auto it = A::iteratorConst(t); it; ++it) {
        const auto& k = A::keyOf(*it);
        if constexpr (std::is_integral_v<std::remove_cvref_t<decltype(k)>>) keys.push_back(A::name + (":" + std::to_string(k)));
        else keys.push_back(A::name + (":" + k.str()));
        EXPECT_EQ(A::find(t, k), it.ptr()) << A::name;
      }
    }
  });
  return keys;
}

TEST(GeneratedVisitor, ReadsAndWritesAreTheGeneratedMembers) {
  auto t = Mox::makePtr<Tree>(Mox::Name("t"));
  auto reactor = MoxTest::watch<TitleReactor>(t);
  Tree::MoxAttr_title::set(*t, "a");
  Tree::MoxAttr_title::set(*t, "a");  // the change-only setter: told once
  EXPECT_EQ(reactor->titles, 1);
  EXPECT_EQ(&Tree::MoxAttr_title::get(*t), &Tree::MoxAttr_title::get(*t));  // the stored value, no copy
  EXPECT_EQ(Tree::MoxAttr_title::get(*t).str(), "a");
  EXPECT_EQ(Tree::MoxAttr_big::get(*t), 4094u);

  Tree::MoxAttr_leaf::set(*t, "l1");
  Tree::MoxAttr_port::set(*t, "eth0", Mox::U8{5});
  Tree::MoxAttr_alias::set(*t, "k", "v");
  Tree::MoxAttr_response::set(*t, 7, t->leaf("l1"));
  t->jobEnq(42);
  EXPECT_EQ(collectionKeys(*t), (Names{"leaf:l1", "port:eth0", "alias:k", "response:7", "job:0"}));
  EXPECT_EQ(Tree::MoxAttr_alias::find(*t, "absent"), nullptr);
  Tree::MoxAttr_alias::del(*t, "k");
  Tree::MoxAttr_leaf::del(*t, "l1");
  EXPECT_EQ(collectionKeys(*t), (Names{"port:eth0", "response:7", "job:0"}));
}

}  // namespace
}  // namespace GenTest
