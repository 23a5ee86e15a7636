#pragma once

// "--benchmark-startup": the time to the first frame with content, and the
// peak memory.

#include "app_data.h"

#include <QQuickWindow>

namespace velunaris {

// Waits for the first frame drawn after the store has content to show,
// prints the time since process start and the peak memory, and quits.
void benchmarkStartup(AppData *store, QQuickWindow *window);

} // namespace velunaris
