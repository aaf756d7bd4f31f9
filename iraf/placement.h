// How a finished temporary takes its final name (iraf/pending.h), one step
// of a call's commit: each step can be undone until the whole set is in
// place, so that a call never leaves a part of its outputs in place.
//
// A file, and an image kept in one file (FITS), moves with rename(2). An
// existing file of the final name, which "clobber" or "imclobber" lets the
// call replace, is first linked to a backup name beside it, so that an undo
// finds it again. Where nothing may be replaced, the temporary is linked to
// the final name, which fails when any file took that name a moment ago,
// whoever made it. An image whose pixels are kept apart (.imh), or whose
// root names an image of another kind, moves by IRAF's own rename.
#pragma once

#include <string>
#include <string_view>

#include "iraf/pending.h"

namespace iraf {

struct Placement {
  enum class Way { kHostRename, kIrafRename } way = Way::kHostRename;
  std::string temp, final_name;  // host files (kHostRename) or IRAF image names
  std::string backup;            // the replaced file's backup, if any
};

// Refuses, with an error naming it, an output whose final name the call may
// no longer take: an existing image or file that "imclobber" or "clobber"
// keeps (another call's, written while this one ran), or one that is no
// longer a writable file.
void check_takeable(const PendingOutput& output);

// Moves the temporary into place. Fails with an error naming both names.
Placement place(const PendingOutput& output);
// Puts the temporary back and the replaced file in place again, as far as
// that can be done.
void undo(const Placement& placement) noexcept;
// Removes the backup of a placement that stays.
void drop_backup(const Placement& placement) noexcept;

// The backup name of a host file under a temporary's name: its tag followed by "b".
std::string backup_name(std::string_view temp_file);

}  // namespace iraf
