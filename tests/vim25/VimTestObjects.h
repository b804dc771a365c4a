#pragma once

// Helpers for tests that build vim25 data by hand: values and update sets for the update processors
// without a server, XML decoding and encoding of single values (canned replies, captured data), and
// lookups in received update sets.
// Everything is allocated in the given gSOAP context and freed with its memory (soap_destroy/soap_end).

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "soapH.h"

namespace ombrix::test {

// A default-initialised object of any generated class, owned by the context.
template <class T>
T* make(struct soap* soap) {
  const T probe;
  auto* object = static_cast<T*>(soap_instantiate(soap, static_cast<int>(probe.soap_type()), nullptr, nullptr, nullptr));
  if (object == nullptr) throw std::runtime_error("gSOAP could not allocate an object");
  return object;
}

inline ns2__ManagedObjectReference* ref(struct soap* soap, const std::string& type, const std::string& value) {
  auto* r = make<ns2__ManagedObjectReference>(soap);
  r->type = type;
  r->__item = value;
  return r;
}

inline xsd__string_* stringValue(struct soap* soap, const std::string& text) {
  auto* v = make<xsd__string_>(soap);
  v->__item = text;
  return v;
}

inline xsd__int_* intValue(struct soap* soap, int value) {
  auto* v = make<xsd__int_>(soap);
  v->__item = value;
  return v;
}

inline ns2__VirtualMachinePowerState_* powerState(struct soap* soap, const std::string& state) {
  auto* v = make<ns2__VirtualMachinePowerState_>(soap);
  v->__item = state;
  return v;
}

// A std::string owned by the context, for the optional (pointer) members.
inline std::string* text(struct soap* soap, const std::string& value) {
  auto* s = soap_new_std__string(soap);
  *s = value;
  return s;
}

// Builds an UpdateSet as WaitForUpdates returns it:
//   UpdateSetBuilder b(soap, "1");
//   b.object("enter", "HostSystem", "host-1").change("name", stringValue(soap, "esx1"));
//   ns2__UpdateSet* set = b.build();
class UpdateSetBuilder {
 public:
  UpdateSetBuilder(struct soap* soap, const std::string& version) : soap_(soap), set_(make<ns2__UpdateSet>(soap)) {
    set_->version = version;
  }

  // Starts the next PropertyFilterUpdate.
  UpdateSetBuilder& filter(const std::string& id, const std::string& type = "PropertyFilter") {
    filter_ = make<ns2__PropertyFilterUpdate>(soap_);
    filter_->filter = ref(soap_, type, id);
    set_->filterSet.push_back(filter_);
    object_ = nullptr;
    return *this;
  }

  // Starts the next ObjectUpdate (in a first filter "filter-1" when none was started).
  UpdateSetBuilder& object(const std::string& kind, const std::string& type, const std::string& id) {
    if (filter_ == nullptr) filter("filter-1");
    object_ = make<ns2__ObjectUpdate>(soap_);
    object_->kind = kind;
    object_->obj = ref(soap_, type, id);
    filter_->objectSet.push_back(object_);
    return *this;
  }

  // Adds a PropertyChange to the current ObjectUpdate; `val` may be null (a change without value).
  UpdateSetBuilder& change(const std::string& name, xsd__anyType* val, const std::string& op = "assign") {
    if (object_ == nullptr) throw std::logic_error("UpdateSetBuilder::change before object");
    auto* c = make<ns2__PropertyChange>(soap_);
    c->name = name;
    c->op = op;
    c->val = val;
    object_->changeSet.push_back(c);
    return *this;
  }

  ns2__UpdateSet* build() const { return set_; }

 private:
  struct soap* soap_;
  ns2__UpdateSet* set_;
  ns2__PropertyFilterUpdate* filter_ = nullptr;
  ns2__ObjectUpdate* object_ = nullptr;
};

// Decodes one XML element into a new T, as a reply body would decode it (xsi:type picks subclasses).
// Returns null when the text does not decode; soap->error then says why.
template <class T>
T* decode(struct soap* soap, const std::string& xml) {
  std::istringstream in(xml);
  soap->is = &in;
  T* object = make<T>(soap);
  const bool ok = soap_begin_recv(soap) == SOAP_OK && object->soap_get(soap, nullptr, nullptr) != nullptr &&
                  soap_end_recv(soap) == SOAP_OK;
  soap->is = nullptr;
  return ok ? object : nullptr;
}

// Encodes `object` as the element `tag` ("ns2:UpdateSet"), with xsi:type where a subclass sits in a base
// slot, as gSOAP writes it in a request.
template <class T>
std::string encode(struct soap* soap, const T& object, const char* tag) {
  std::ostringstream out;
  soap->os = &out;
  object.soap_serialize(soap);
  const bool ok = soap_begin_send(soap) == SOAP_OK && object.soap_put(soap, tag, nullptr) == SOAP_OK &&
                  soap_end_send(soap) == SOAP_OK;
  soap->os = nullptr;
  if (!ok) throw std::runtime_error("gSOAP could not encode the object");
  return out.str();
}

// Reading update sets as they arrive: object updates by object type, and one object's changes by name.
inline std::multimap<std::string, const ns2__ObjectUpdate*> byType(const ns2__UpdateSet& set) {
  std::multimap<std::string, const ns2__ObjectUpdate*> objects;
  for (const auto* filter : set.filterSet) {
    for (const auto* object : filter->objectSet) objects.emplace(object->obj->type, object);
  }
  return objects;
}

inline std::map<std::string, xsd__anyType*> changes(const ns2__ObjectUpdate& object) {
  std::map<std::string, xsd__anyType*> values;
  for (const auto* change : object.changeSet) values[change->name] = change->val;
  return values;
}

// The value of the change `name` as a T; null when there is no such change or its value is no T.
template <class T>
T* value(const ns2__ObjectUpdate& object, const std::string& name) {
  auto values = changes(object);
  auto it = values.find(name);
  return it == values.end() ? nullptr : dynamic_cast<T*>(it->second);
}

inline std::string nameOf(const ns2__ObjectUpdate& object) {
  auto* name = value<xsd__string_>(object, "name");
  return name == nullptr ? std::string() : name->__item;
}

inline const ns2__ObjectUpdate* named(const std::multimap<std::string, const ns2__ObjectUpdate*>& objects,
                                      const std::string& type, const std::string& name) {
  auto [begin, end] = objects.equal_range(type);
  for (auto it = begin; it != end; ++it) {
    if (nameOf(*it->second) == name) return it->second;
  }
  return nullptr;
}

// A new private directory under the system's temporary directory, for a peer's certificates and records.
inline std::string makeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ombrix-vim25-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace ombrix::test
