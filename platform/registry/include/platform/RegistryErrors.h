// A registry store result in words for a person: messages never show a bare number.
#pragma once

#include "platform/Registry.h"

#include <string>

namespace platform::registry {

inline std::string error_text(long rc) {
    switch (rc) {
    case kSuccess:
        return "done";
    case kFileNotFound:
        return "not found";
    case kAccessDenied:
        return "access denied";
    case kInvalidData:
        return "the hive file is damaged";
    case kInvalidParameter:
        return "invalid value";
    case kKeyHasChildren:
        return "the key has subkeys";
    case 39:  // ERROR_HANDLE_DISK_FULL
    case 112: // ERROR_DISK_FULL
        return "the disk is full";
    default:
        return "the registry store failed";
    }
}

} // namespace platform::registry
