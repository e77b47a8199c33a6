// Whether the client may start a program, or read DTDs or help, from what lies in a folder:
// only where no one but root (or the user running the client) can put or change a file.
#pragma once

#include <string>

// The folder and every folder above it belong to root or to this user, and no one else may
// write them (a folder above may be sticky, as /tmp is: no one else can replace what is in
// it). Each is opened without following a link, from "/" down, and checked on its descriptor.
// `why` gets the reason of a refusal.
bool IsTrustedFolder(const std::string& folder, std::string* why = nullptr);

// A regular file of root's or this user's that no one else may write, in a trusted folder.
bool IsTrustedFile(const std::string& file, std::string* why = nullptr);
