#pragma once

// What the program does instead of running for a person: render the window
// into a picture, or open a work's page first (--screenshot, --open, --focus).

#include "app_data.h"
#include "options.h"

#include <QCoroTask>
#include <QQuickWindow>
#include <optional>

namespace velunaris {

// Renders the window once start-up has finished and the images on screen
// have loaded (or failed), writes the PNG and quits.
QCoro::Task<> screenshot(AppData *store, QQuickWindow *window, ScreenshotOptions options, std::optional<Section> section);

// "--open ID" without a screenshot: starts the store, then opens the detail
// page of the work holding version ID.
QCoro::Task<> startAndOpen(AppData *store, QQuickWindow *window, QString id);

// The home screen's state in the window, or null.
class VelunarisHomeState;
VelunarisHomeState *homeStateIn(QQuickItem *item);

} // namespace velunaris
