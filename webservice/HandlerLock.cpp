/*
 * Try-locks the mutex and throws on failure, so a returned Hold owns it.
 */
#include "webservice/HandlerLock.h"

#include <cerrno>
#include <string>

#include "mox/Exception.h"

namespace Ombrix {

HandlerLock::Hold HandlerLock::tryHold(const char* function) const {
  Hold hold(mutex_, std::try_to_lock);
  if (!hold.owns_lock()) {
    throw Mox::ErrnoException(EBUSY, Mox::String8(std::string(function) + ": the handler is busy with another request"));
  }
  // The lock passes to the caller and ends with the Hold.
  return hold;
}

}  // namespace Ombrix
