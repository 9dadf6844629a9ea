#pragma once
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/system/errors.h"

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

// The message of the std::runtime_error `fn` throws, or "(no error)".
inline std::string MessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace hs::support
