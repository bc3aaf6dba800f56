// Windows drive roots on Linux: "C:\..." and "D:\..." live under the directories named by
// the settings ZERAFIN_DRIVE_C and ZERAFIN_DRIVE_D.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zerafin::platform {

// A path of the form "X:\rest" (X being C or D, either case) becomes the drive's directory
// joined with rest, backslashes turned into "/"; nullopt when the drive's setting is unset
// or empty, or for another drive letter. Any other path comes back unchanged.
std::optional<std::string> host_path(std::string_view windows_or_host_path);

}  // namespace zerafin::platform
