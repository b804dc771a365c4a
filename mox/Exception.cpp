/*
 * Raises the framework's exceptions from out-of-line functions that do not return.
 */
#include "mox/Exception.h"

#include <cstring>

namespace Mox {

void throwRangeException(String8 text) { throw RangeException(std::move(text)); }
void throwNameInUseException(String8 text) { throw NameInUseException(std::move(text)); }
void throwInternalException(String8 text) { throw InternalException(std::move(text)); }

void assertionFailed(const char* file, int line, const char* text) {
  const char* slash = std::strrchr(file, '/');
  // "/src/mox/Ptr.h" gives "Ptr.h". The exception keeps this pointer into file, so file must
  // outlive it.
  const char* unit = slash ? slash + 1 : file;
  throw InternalException(format("%s:%d: %s", unit, line, text), unit, line);
}

}  // namespace Mox
