// The text forms of every value type, enumeration, entity and object type of the library's
// schemas (FuzzStrepTypes.h is written from them at build time). The input is a type's name, a
// NUL and the text; a name that is none picks a type by the sum of its bytes, so that mutations
// reach every type while a saved input keeps its type when types are added. A value that reads writes a text that reads back to an equal value and is
// written the same again; a reference never reads to an object, and one a type accepts, its base
// types accept too. Reading fails only with a range error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzStrepTypes.h"
#include "mox/Entity.h"
#include "mox/MoxType.h"
#include "mox/Strep.h"
#include "mox/StrepRef.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using ombrix::fuzz::check;
using ombrix::fuzz::fail;

template <class T>
void valueRoundTrip(const Mox::String8& text, const char* typeName) {
  T first{};
  try {
    first = Mox::strepToValue<T>(text);
  } catch (const Mox::RangeException&) {
    return;
  }
  const Mox::String8 written = valueToStrep(first);
  T second{};
  try {
    second = Mox::strepToValue<T>(written);
  } catch (const Mox::RangeException& e) {
    fail(std::string(typeName) + ": the written form does not read back", written.str() + " -> " + e.what());
  }
  check(second == first, std::string(typeName) + ": read back unequal", written.str());
  check(valueToStrep(second) == written, std::string(typeName) + ": written differently the second time",
        written.str() + " / " + valueToStrep(second).str());
}

// Reads a reference against type; true when accepted.
template <class P>
bool readsAs(const Mox::String8& text, const Mox::MoxType* type) {
  Mox::StrepPos pos = text.begin();
  try {
    P* object = Mox::sequenceToValueOfPtr(pos, text.end(), static_cast<P**>(nullptr), type);
    check(object == nullptr, "a reference read to an object", text.str());
    Mox::needEndOfStrep(pos, text);
  } catch (const Mox::RangeException&) {
    return false;
  }
  return true;
}

template <class P>
void referenceRead(const Mox::String8& text, const Mox::MoxType* type) {
  if (!readsAs<P>(text, type)) return;
  for (const Mox::MoxType* base = type->base(); base; base = base->base()) {
    check(readsAs<P>(text, base), "a reference accepted for " + type->qualifiedName().str() + " is refused for its base " +
                                      base->qualifiedName().str(),
          text.str());
  }
}

struct Reader {
  std::string_view name;
  void (*read)(const Mox::String8&);
};

const std::vector<Reader>& readers() {
  static const std::vector<Reader> all = {
#define OMBRIX_FUZZ_VALUE(T) {#T, [](const Mox::String8& text) { valueRoundTrip<T>(text, #T); }},
      OMBRIX_FUZZ_VALUE_TYPES(OMBRIX_FUZZ_VALUE) OMBRIX_FUZZ_ENUM_TYPES(OMBRIX_FUZZ_VALUE)
#define OMBRIX_FUZZ_ENTITY(T) {#T, [](const Mox::String8& text) { referenceRead<Mox::Entity>(text, T::_fwkType()); }},
      OMBRIX_FUZZ_ENTITY_TYPES(OMBRIX_FUZZ_ENTITY)
#define OMBRIX_FUZZ_OBJECT(T) {#T, [](const Mox::String8& text) { referenceRead<Mox::PtrInterface>(text, T::_fwkType()); }},
      OMBRIX_FUZZ_OBJECT_TYPES(OMBRIX_FUZZ_OBJECT)
  };
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return 0;
  const std::string_view name = input.substr(0, nul);
  const Mox::String8 text(std::string(input.substr(nul + 1)));
  const auto& all = readers();
  for (const Reader& r : all) {
    if (r.name == name) {
      r.read(text);
      return 0;
    }
  }
  std::size_t sum = 0;
  for (unsigned char c : name) sum += c;
  all[sum % all.size()].read(text);
  return 0;
}
