// SPDX-License-Identifier: MIT
#include "settings/xdg_folders.h"

namespace nimbo::settings {

namespace fs = std::filesystem;

namespace {

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

bool IsSet(const char* value) { return value != nullptr && value[0] != '\0'; }

std::string DescribeVariable(const std::string& name, const char* value) {
  if (value == nullptr) return name + " is not set";
  if (value[0] == '\0') return name + " is empty";
  return name + " is the relative folder \"" + value + "\"";
}

}  // namespace

std::optional<fs::path> XdgFolder(const char* value, const char* home, const fs::path& below_home) {
  if (IsAbsolute(value)) return fs::path(value);
  if (IsAbsolute(home)) return fs::path(home) / below_home;
  return std::nullopt;
}

std::string WhyNoXdgFolder(const char* variable, const char* value, const char* home) {
  if (!IsSet(home) && !IsSet(value)) return std::string("neither ") + variable + " nor HOME is set.";
  return DescribeVariable("HOME", home) + " and " + DescribeVariable(variable, value) +
         ", but one of them must be an absolute folder.";
}

}  // namespace nimbo::settings
