/*
 * Reads the command line by exact comparison of whole arguments, never by prefix: an option with a
 * value takes the next argument, and the first occurrence wins. screenshotOptions gathers file,
 * size, page and focus into one struct. hostArguments must run first, since televisionArgument
 * only knows the rewritten form.
 */
#include "options.h"

#include <QRegularExpression>
#include <cstdio>

namespace velunaris {

QString optionValue(int argc, char *argv[], const char *name)
{
    // Stops one short of the end, so a name given as the last argument has no value and yields an
    // empty string.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return {};
}

std::optional<ScreenshotOptions> screenshotOptions(int argc, char *argv[])
{
    ScreenshotOptions options;
    options.file = optionValue(argc, argv, "--screenshot");
    if (options.file.isEmpty())
        return std::nullopt;
    const QString size = optionValue(argc, argv, "--size");
    // Two to five digits on each side: "1920x1080" gives QSize(1920, 1080), while "1920x" or "9x9"
    // is reported and ignored.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{2,5})x(\\d{2,5})$"));
    if (const auto match = pattern.match(size); match.hasMatch())
        options.size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
    else if (!size.isEmpty())
        std::fprintf(stderr, "--size: expected WIDTHxHEIGHT, got %s\n", qPrintable(size));
    // A default QSize is invalid, so an absent or rejected size falls back to the default window
    // size.
    if (!options.size.isValid())
        options.size = kDefaultWindowSize;
    options.openId = optionValue(argc, argv, "--open");
    options.focus = optionValue(argc, argv, "--focus");
    return options;
}

bool hasOption(int argc, char *argv[], const char *name)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return true;
    }
    return false;
}

bool sectionOption(int argc, char *argv[], std::optional<Section> &section)
{
    section.reset();
    if (!hasOption(argc, argv, "--section"))
        return true;
    const QString value = optionValue(argc, argv, "--section");
    const std::optional<Section> entry = sectionFromName(value);
    if (!entry) {
        std::fprintf(stderr,
                     "--section : entrée inconnue « %s » ; attendu decouvrir, films, series, ma-liste, compte "
                     "ou leur numéro de 0 à 4.\n",
                     qPrintable(value));
        return false;
    }
    section = entry;
    return true;
}

std::vector<char *> hostArguments(int argc, char *argv[], std::vector<std::string> &storage)
{
    storage.clear();
    for (int i = 0; i < argc; ++i) {
        // A trailing "--platform" with no value is copied unchanged.
        if ((qstrcmp(argv[i], "--platform") == 0 || qstrcmp(argv[i], "-platform") == 0) && i + 1 < argc) {
            storage.push_back(std::string("--platform=") + argv[i + 1]);
            ++i;
        } else {
            storage.emplace_back(argv[i]);
        }
    }
    // The pointers point into storage, so they stay valid only while storage is left unchanged;
    // the final null makes argv[argc] null.
    std::vector<char *> out;
    for (auto &s : storage)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

bool televisionArgument(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--platform=tv") == 0)
            return true;
    }
    return false;
}

} // namespace velunaris
