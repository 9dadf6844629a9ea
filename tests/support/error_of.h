#pragma once
#include <functional>

#include "platform/errors.h"

namespace hs::support {

// The error number `fn` throws, or 0 when it throws nothing.
inline int ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const DosError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace hs::support
