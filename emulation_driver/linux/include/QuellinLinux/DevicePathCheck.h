// Whether the control socket can be made at a path, asked before the daemon touches any
// interface: a start refused for its socket must not take the station's interface first.
#pragma once

#include <optional>
#include <string>

namespace quellin::os {

// Why no socket can be made at `path`, or nothing when it looks possible: a path a Unix
// socket cannot have, a part of it that is not a folder, a folder this process may not
// write in (or make the missing folders in), or a name in use by something else than a
// socket.
std::optional<std::string> device_path_problem(const std::string& path);

} // namespace quellin::os
