#pragma once

#include "json_util.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace velunaris {

// parseDocument() for a document read piece by piece: `read(buffer,
// capacity)` puts up to `capacity` bytes in `buffer` and answers how many
// (0 at the end, a negative number when reading fails). Only a piece of the
// text is in memory at a time, never the whole of it beside its values.
// `expectedSize` (the text's size, when known) sizes the arena. Throws
// AppError, as parseDocument does, on bad text and on a failed read.
json::value parseDocumentPieces(std::size_t expectedSize, const std::function<std::int64_t(char *, std::int64_t)> &read);

} // namespace velunaris
