#pragma once
#include <string>

#include "app/services.h"

namespace hs {

// The note a run is logged with when the user types none.
inline constexpr char kDefaultNote[] = "Routine Maintenance";

// Shows the log note dialog modally and returns the note; never empty.
std::string ShowQuery(Services& s);

}  // namespace hs
