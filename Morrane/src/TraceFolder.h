// Where the trace may write: a folder that belongs to the user running the process (or to
// root) and that no one else may write, opened without following a link; files made in it
// anew, never through a name that exists.
#pragma once

#include <string>

namespace orvane::morrane::trace_folder {

// The folder opened (O_DIRECTORY|O_NOFOLLOW), or -1. A folder that exists but is a link,
// belongs to another user or may be written by others leaves why in `refused`; a missing
// or unreadable one leaves it empty. With makeMissing, missing folders of the path are
// made (0700) first.
int open_own_folder(const std::string& path, std::string& refused, bool makeMissing = false);

// The user's own folder for traces: $XDG_STATE_HOME, else $HOME/.local/state; empty when
// neither is an absolute path.
std::string default_folder();

// A new file in the folder (O_CREAT|O_EXCL|O_NOFOLLOW): `leaf`, or when that name exists
// "<leaf without .txt>_N.txt"; its descriptor (-1 when none could be made) and its name in
// `made`.
int create_new_file(int folder, const std::string& leaf, std::string& made);

} // namespace orvane::morrane::trace_folder
