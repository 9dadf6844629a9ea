#pragma once
// Terminfo's parameter language (%p1, %d, %?...%t...%e...%;, ...), evaluated as tparm does, for
// numeric parameters: cursor moves, colours, repeats.
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

namespace hs {

// The static variables (%PA..%PZ), which keep their values from one expansion to the next.
struct TerminfoStatics {
  std::array<int, 26> value{};
};

// `cap` with parameters p1.. (up to nine; the rest are 0) put in. Padding ("$<5>") is left as
// it is. An ill-formed string gives what tparm gives as far as it can; nothing is read past it.
std::string ExpandParams(std::string_view cap, std::initializer_list<int> params, TerminfoStatics* statics = nullptr);

}  // namespace hs
