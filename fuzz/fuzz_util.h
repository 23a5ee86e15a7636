#pragma once

// What the fuzz targets share: the input as text, and a reader that takes
// small values off the front of the input.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velunaris::fuzz {

inline std::string_view text(const std::uint8_t *data, std::size_t size)
{
    return {reinterpret_cast<const char *>(data), size};
}

// Takes a selector byte off the front; 0 when the input is empty.
inline std::uint8_t takeByte(std::string_view &input)
{
    if (input.empty())
        return 0;
    const auto byte = static_cast<std::uint8_t>(input.front());
    input.remove_prefix(1);
    return byte;
}

// Splits the input at the first NUL: two texts from one input.
inline std::string_view takePart(std::string_view &input)
{
    const std::size_t end = input.find('\0');
    const std::string_view part = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return part;
}

} // namespace velunaris::fuzz
