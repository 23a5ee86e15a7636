#pragma once

// The program's command-line options.

#include "navigation_entries.h"

#include <QSize>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace velunaris {

// The window's size when nothing else sets it, in logical pixels.
inline constexpr QSize kDefaultWindowSize(1280, 800);

// "--screenshot FILE [--size WxH] [--open ID [--focus NAME]]".
struct ScreenshotOptions {
    QString file;
    QSize size;
    QString openId; // version whose detail page to show
    QString focus;  // where the opened page puts the focus before the shot
};

// The value after `name`, or "" when the option is absent.
QString optionValue(int argc, char *argv[], const char *name);
bool hasOption(int argc, char *argv[], const char *name);
std::optional<ScreenshotOptions> screenshotOptions(int argc, char *argv[]);

// The navigation entry named by --section (none when absent); false, after
// printing why, for a value that names no entry.
bool sectionOption(int argc, char *argv[], std::optional<Section> &section);

// "--platform NAME" names the platform the host reports (for instance "tv");
// it is rewritten as "--platform=NAME" so that the toolkit does not take it
// for the name of its windowing plugin.
std::vector<char *> hostArguments(int argc, char *argv[], std::vector<std::string> &storage);

// Whether the host reports the television platform ("--platform=tv" once
// the arguments are rewritten).
bool televisionArgument(int argc, char *argv[]);

} // namespace velunaris
