#pragma once
// Inside the files room: writing a file whole, so it never holds less than its old or its new
// contents, and clearing the temporary files of copies killed while doing so.
#include <string>
#include <vector>

#include "platform/files/folder_lookup.h"

namespace hs {

// Writes `lines` over the file `loc` names, as FileServices::ReplaceFile describes.
void ReplaceAt(Syscalls& sys, const Location& loc, const std::vector<std::string>& lines);

// Removes the temporary files copies killed while writing left in `folder` (from `at`): only
// names of our pattern, only regular files of our own user, and only those no one holds locked
// (being written). To be called under the recording lock.
void RemoveLeftovers(Syscalls& sys, int at, const std::string& folder);

}  // namespace hs
