#pragma once

#include <string>
#include <string_view>

namespace velunaris {

// Appends the plain form (see plain()) of a UTF-8 text to `out`, which
// stays ASCII, making no QString for the usual Latin-1 texts.
void appendPlainUtf8(std::string_view text, std::string &out);

} // namespace velunaris
