// The names of the updater's temporary files: a download streams into one
// beside its target, a copy into one beside its destination. They are
// recognisable, "<target name>.<8 hex digits>.qlupdate-part", so that a run
// cut short (killed, the power gone) leaves nothing that a later run cannot
// tell from a real file and remove.
//
// A download whose answer named a validator (ETag or Last-Modified) streams
// instead into its partial file, "<target name>.<validator in hex>.qlupdate-resume",
// which a run cut short (a broken connection, a kill) leaves for the next
// download of the same target to resume. RemoveTemporaryFiles keeps those on
// purpose; RemovePartialFiles clears the ones no download needs any more.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "updater/core/files/file_operations.h"

namespace updater {

// `target` + ".<8 random hex digits>.qlupdate-part", in the folder of `target`.
std::filesystem::path TemporaryNameFor(const std::filesystem::path& target);

// Creates a new file of a temporary name for `target` (TemporaryNameFor),
// exclusively and without following a link (OwnedFile::CreateNew); a name
// that is taken is passed over for another, a few times. Not open, saying
// why, when none could be made.
OwnedFile CreateTemporaryFor(const std::filesystem::path& target);

// True when `fileName` (a name without folder, UTF-8) has the form
// TemporaryNameFor gives.
bool IsTemporaryName(std::string_view fileName);

// Removes (through `files`) the files directly in `folder` whose names are
// temporary names. Only one updater works in a folder at a time, so none of
// them is in use. A missing folder or a file that cannot be removed is
// passed over. Never throws (beyond std::bad_alloc).
void RemoveTemporaryFiles(const std::filesystem::path& folder, FileOperations& files);

// Validators longer than this are not kept in a name: such a download is not resumable.
inline constexpr std::size_t kMaxValidatorBytes = 96;

// `target` + ".<hex of validator>.qlupdate-resume", in the folder of
// `target`. `validator` is not empty and at most kMaxValidatorBytes long.
std::filesystem::path PartialNameFor(const std::filesystem::path& target, std::string_view validator);

struct PartialFile {
  std::filesystem::path path;
  std::string validator;  // as the server gave it
  OwnedFile file;         // the part, held open for appending
};

// The partial file kept for `target`, when there is one; further ones for
// the same target (a changed validator) are removed through `files`. Only a
// part that is the updater's own (OwnedFile::OpenOwn) counts: another one is
// removed and passed over. Never throws (beyond std::bad_alloc).
std::optional<PartialFile> FindPartial(const std::filesystem::path& target, FileOperations& files);

// A partial file that is not the updater's own (OwnedFile::OpenOwn): put
// there by someone else, a link, a file with other names.
struct ForeignPart {
  std::filesystem::path path;
  std::filesystem::path target;  // the file it would be resumed into
  std::string why;               // OwnedFile::Problem()
  bool removed = false;
};

// Removes (through `files`) the partial files directly in `folder` that are
// not the updater's own, so that none is ever resumed into, and returns
// them. Never throws (beyond std::bad_alloc).
std::vector<ForeignPart> RemoveForeignPartialFiles(const std::filesystem::path& folder, FileOperations& files);

// Removes (through `files`) the partial files directly in `folder` whose
// targets are not in `targets`. Never throws (beyond std::bad_alloc).
void RemovePartialFiles(const std::filesystem::path& folder, const std::set<std::filesystem::path>& targets,
                        FileOperations& files);

}  // namespace updater
