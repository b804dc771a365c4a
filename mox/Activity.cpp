#include "mox/Activity.h"

namespace Mox {

ActivitySm* ActivitySm::current() {
  static ActivitySm sm;
  return &sm;
}

}  // namespace Mox
