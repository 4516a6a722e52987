// SPDX-License-Identifier: MIT
// The desktop's folders for a player's files, found from XDG_*_HOME or, when that is unset,
// empty or relative (the desktop's rules ignore a relative one), from a folder below HOME.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nimbo::settings {

// The absolute folder the variable names, else below_home under an absolute HOME, else
// nothing.
std::optional<std::filesystem::path> XdgFolder(const char* value, const char* home,
                                               const std::filesystem::path& below_home);
// Why XdgFolder gives nothing, in words for the player: what each variable holds.
std::string WhyNoXdgFolder(const char* variable, const char* value, const char* home);

}  // namespace nimbo::settings
