// SPDX-License-Identifier: MIT
// The player's data folder, where the game plays and keeps its best times between runs:
// found by the desktop's rules, made when missing and given the shipped lists it lacks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nimbo::launcher {

// $XDG_DATA_HOME/pluck-the-nimbo, or ~/.local/share/pluck-the-nimbo when XDG_DATA_HOME is
// unset, empty or relative (the desktop's rules ignore a relative one). Nothing when
// neither gives an absolute folder.
std::optional<std::filesystem::path> PlayerDataFolder(const char* xdg_data_home, const char* home);
// Why PlayerDataFolder gives nothing, in words for the player: what each variable holds.
std::string WhyNoDataFolder(const char* xdg_data_home, const char* home);

// Makes the folder and copies in each shipped best-times list it lacks; a list already
// there, or made by another copy meanwhile, stays as it is, and passing files left by a
// launcher that was killed are removed. Returns what stops it, in words for the player, having changed
// nothing; or nothing when the folder is ready.
std::optional<std::string> PrepareDataFolder(const std::filesystem::path& folder,
                                             const std::filesystem::path& shipped);

}  // namespace nimbo::launcher
