// SPDX-License-Identifier: MIT
// SHA-256, which names a game's record by its content: the board counts a record sent
// twice once, and nobody can make another record that takes an honest one's name.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace nimbo {

std::array<std::uint8_t, 32> Sha256(std::string_view bytes);

}  // namespace nimbo
