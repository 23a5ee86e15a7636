#pragma once

#include <QString>

namespace velunaris {

// This program's version ("0.6.0-beta"), as the build sets it.
QString applicationVersion();

} // namespace velunaris
