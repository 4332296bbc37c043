// The names of the updater's temporary files: a download streams into one
// beside its target, a copy into one beside its destination. They are
// recognisable, "<target name>.<8 hex digits>.qlupdate-part", so that a run
// cut short (killed, the power gone) leaves nothing that a later run cannot
// tell from a real file and remove.
#pragma once

#include <filesystem>
#include <string_view>

#include "updater/core/file_operations.h"

namespace updater {

// `target` + ".<8 random hex digits>.qlupdate-part", in the folder of `target`.
std::filesystem::path TemporaryNameFor(const std::filesystem::path& target);

// True when `fileName` (a name without folder, UTF-8) has the form
// TemporaryNameFor gives.
bool IsTemporaryName(std::string_view fileName);

// Removes (through `files`) the files directly in `folder` whose names are
// temporary names. Only one updater works in a folder at a time, so none of
// them is in use. A missing folder or a file that cannot be removed is
// passed over. Never throws (beyond std::bad_alloc).
void RemoveTemporaryFiles(const std::filesystem::path& folder, FileOperations& files);

}  // namespace updater
