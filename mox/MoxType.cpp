#include "mox/MoxType.h"

#include <map>
#include <string>

#include "mox/Exception.h"

namespace Mox {

MoxAttr::MoxAttrIntrospectionFlags::MoxAttrIntrospectionFlags(U32 value) : value_(value) {
  if (value > kMax) throwRangeException("MoxAttrIntrospectionFlags::value > 0x3f not allowed");
}

MoxAttr::MoxAttr(Name name, MoxType* owner, MoxType* valueType, MoxType* keyType, AttrFlags flags, AttributeId id)
    : name_(std::move(name)), owner_(owner), valueType_(valueType), keyType_(keyType), flags_(flags), id_(id) {}

Ptr<MoxAttr> MoxAttr::copyFor(const Ptr<MoxType>& derived) const {
  Ptr<MoxAttr> key = keyAttr_;
  if (key) {
    if (MoxAttr* own = derived->attr(key->name())) key = Ptr<MoxAttr>(own);
  }
  Ptr<MoxAttr> copy = derived->attrIs(name_, valueType_, key, secondAttr_, flags_, id_);
  copy->keyType_ = keyType_;
  copy->introspectionFlags_ = introspectionFlags_;
  copy->keyAttrName_ = keyAttrName_;
  copy->argNames_ = argNames_;
  copy->argTypeNames_ = argTypeNames_;
  copy->keyArgIndex_ = keyArgIndex_;
  return copy;
}

MoxType::MoxType(String8 name, MoxType* enclosing, MoxType* base, MoxTypeFlags flags, const Type* descriptor)
    : name_(std::move(name)), enclosing_(enclosing), base_(base), flags_(flags), descriptor_(descriptor) {}

MoxType::~MoxType() = default;

bool MoxType::isA(const MoxType* other) const noexcept {
  for (const MoxType* t = this; t; t = t->base_) {
    if (t == other) return true;
  }
  return false;
}

String8 MoxType::qualifiedName() const {
  if (!fullName_.empty()) return fullName_;
  if (descriptor_) return String8(descriptor_->name());
  return name_;
}

void MoxType::isEnumTypeIs(bool b) {
  isEnumType_ = b;
  // The framework's attribute: it exists on every enumeration, registered or not by the unit.
  if (b && !attr("value")) attrIs("value", this, nullptr, nullptr, MoxAttr::AttrFlags(0x00020043, 0x00000400), 1);
}

MoxAttr* MoxType::attr(const Name& name) const noexcept {
  for (const auto& a : attrs_) {
    if (a->name() == name) return a.ptr();
  }
  return nullptr;
}

Ptr<MoxAttr> MoxType::attrDel(const Name& name) {
  for (auto i = attrs_.begin(); i != attrs_.end(); ++i) {
    if ((*i)->name() == name) {
      Ptr<MoxAttr> gone = std::move(*i);
      attrs_.erase(i);
      return gone;
    }
  }
  return nullptr;
}

Ptr<MoxAttr> MoxType::attrIs(const Name& name, MoxType* valueType, const Ptr<MoxAttr>& keyAttr,
                             const Ptr<MoxAttr>& secondAttr, const MoxAttr::AttrFlags& flags, AttributeId id) {
  auto a = makePtr<MoxAttr>(name, this, valueType, nullptr, flags, id);
  a->keyAttr_ = keyAttr;
  a->secondAttr_ = secondAttr;
  for (auto& slot : attrs_) {
    if (slot->name() == name) {
      slot = a;
      return a;
    }
  }
  attrs_.push_back(a);
  return a;
}

MoxAttr* MoxType::frameworkAttrIs(const Name& name, MoxType* valueType, const MoxAttr::AttrFlags& flags,
                                  AttributeId id) {
  Ptr<MoxAttr> a = attrIs(name, valueType, nullptr, nullptr, flags, id);
  attributeQEnq(a);
  return a.ptr();
}

namespace {

// Made on first use and never destroyed: type objects outlive every static.
std::map<std::string, MoxType*, std::less<>>& typeTree() {
  static auto* tree = new std::map<std::string, MoxType*, std::less<>>();
  return *tree;
}

}  // namespace

const MoxType* MoxType::typeNodeIs(const MoxType* type, const Name& fullName) {
  if (!type) throwRangeException("null ValidPtr");
  auto& tree = typeTree();
  const std::string key(fullName.view());
  auto found = tree.find(key);
  if (found != tree.end() && found->second != type) {
    throwNameInUseException("type name in use: " + String8(key));
  }
  if (!type->fullName_.empty() && type->fullName_ != String8(key)) {
    throwNameInUseException("type already named " + type->fullName_ + ": " + String8(key));
  }
  // Type objects are immortal and the tree only names them; naming is not a change of the type.
  auto* named = const_cast<MoxType*>(type);
  named->fullName_ = String8(key);
  tree.emplace(key, named);
  return named;
}

MoxType* MoxType::typeNode(std::string_view fullName) noexcept {
  auto& tree = typeTree();
  auto found = tree.find(fullName);
  return found == tree.end() ? nullptr : found->second;
}

MoxType* MoxType::typeOf(const PtrInterface* object) noexcept { return object ? object->fwkType() : nullptr; }

namespace internal {

MoxType* typeObjectMade(MoxType*& cache, MoxType* made) {
  // Stored first, so that a request for it during the next steps finds it.
  cache = made;
  made->isNondestructingIs(true);
  if (MoxType* base = made->base()) base->derivedTypeQEnq(Ptr<MoxType>(made));
  return made;
}

}  // namespace internal

// The framework's own type objects. PtrInterface's is the root; it carries no attributes, since
// the types below it register the framework attributes they answer themselves. Unlike the
// generated getters, these may be first asked for on any thread (any object's fwkType()), so
// they are made under the language's guarded initialisation.
MoxType* PtrInterface::_fwkType() {
  static MoxType* const type = [] {
    MoxType* made = nullptr;
    makeTypeObject<MoxType>(made, String8("PtrInterface"), nullptr, nullptr, MoxType::MoxTypeFlags{});
    MoxType::typeNodeIs(made, "Mox::PtrInterface");
    return made;
  }();
  return type;
}

MoxType* PtrInterface::fwkType() const { return _fwkType(); }

}  // namespace Mox
