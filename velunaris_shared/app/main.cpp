#include "app_data.h"
#include "app_shell.h"
#include "art_provider.h"
#include "detail_page.h"
#include "home.h"
#include "home_content.h"
#include "image_cache.h"
#include "native_bridge.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QFile>
#include <QPointer>
#include <unistd.h>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>


namespace {

using namespace velunaris;
using namespace std::chrono_literals;

// The window's size when nothing else sets it, in logical pixels.
constexpr QSize kDefaultWindowSize(1280, 800);

struct ScreenshotOptions {
    QString file;
    QSize size;
    QString openId; // version whose detail page to show
    QString focus;  // where the opened page puts the focus before the shot
};

QString optionValue(int argc, char *argv[], const char *name)
{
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
    static const QRegularExpression pattern(QStringLiteral("^(\\d{2,5})x(\\d{2,5})$"));
    if (const auto match = pattern.match(size); match.hasMatch())
        options.size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
    else if (!size.isEmpty())
        std::fprintf(stderr, "--size: expected WIDTHxHEIGHT, got %s\n", qPrintable(size));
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

// The navigation entry named by --section (none when absent); false, after
// printing why, for a value that names no entry.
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

// True when no image of the window is loading and the provider is idle.
bool imagesSettled(QQuickItem *item)
{
    if (item->inherits("QQuickImageBase") && item->property("status").toInt() == 2 /* Loading */)
        return false;
    for (QQuickItem *child : item->childItems()) {
        if (!imagesSettled(child))
            return false;
    }
    return true;
}

template <typename T>
T *stateIn(QQuickItem *item)
{
    if (auto *state = item->findChild<T *>(QString(), Qt::FindDirectChildrenOnly))
        return state;
    for (QQuickItem *child : item->childItems()) {
        if (T *state = stateIn<T>(child))
            return state;
    }
    return nullptr;
}

VelunarisHomeState *homeStateIn(QQuickItem *item)
{
    return stateIn<VelunarisHomeState>(item);
}

// "--open ID": the detail page of the work holding version ID, pushed by
// the home screen once the catalog is in. Returns the page's state, or
// null (with a message) when there is no such work.
QCoro::Task<DetailPageState *> openWork(AppData *store, QQuickWindow *window, QString id)
{
    QPointer<QQuickWindow> guard(window);
    const TitleGroup *found = nullptr;
    for (const TitleGroup &group : store->titles()) {
        for (const TitleItem &item : group.items()) {
            if (item.id() == id)
                found = &group;
        }
        if (found)
            break;
    }
    VelunarisHomeState *home = guard ? homeStateIn(window->contentItem()) : nullptr;
    if (!found || !home) {
        std::fprintf(stderr, "--open: no work holds the version %s\n", qPrintable(id));
        co_return nullptr;
    }
    home->open(WorkRef(*found));
    // The page is pushed on the next turns of the event loop.
    for (int i = 0; i < 100 && guard; ++i) {
        if (DetailPageState *page = stateIn<DetailPageState>(window->contentItem()))
            co_return page;
        co_await QCoro::sleepFor(20ms);
    }
    co_return nullptr;
}

QCoro::Task<> startAndOpen(AppData *store, QQuickWindow *window, QString id)
{
    co_await store->start();
    co_await openWork(store, window, id);
}

// "--focus NAME" with --open: the focus move of the detail page to make
// before the shot.
void focusDetail(DetailPageState *page, const QString &name)
{
    if (name == QLatin1String("watch"))
        page->focusWatch();
    else if (name == QLatin1String("seasons"))
        page->focusSeasons();
    else if (name == QLatin1String("episodes"))
        page->focusEpisodes(0);
    else if (name == QLatin1String("saga"))
        page->showSaga();
    else if (name == QLatin1String("cast"))
        page->focusCast();
    else
        std::fprintf(stderr, "--focus: expected watch, seasons, episodes, saga or cast, got %s\n", qPrintable(name));
}

// Renders the window once start-up has finished and the images on screen
// have loaded (or failed), writes the PNG and quits.
QCoro::Task<> screenshot(AppData *store, QQuickWindow *window, ScreenshotOptions options, std::optional<Section> section)
{
    co_await store->start();
    if (section) {
        if (VelunarisHomeState *home = homeStateIn(window->contentItem()))
            home->navigate(*section);
    }
    if (!options.openId.isEmpty()) {
        // The page is drawn once its record has come in (or failed).
        QPointer<DetailPageState> page = co_await openWork(store, window, options.openId);
        while (page && page->loading())
            co_await qCoro(page.data(), &DetailPageState::changed);
        if (page && !options.focus.isEmpty()) {
            // After the page's own start focus (television) has landed.
            co_await QCoro::sleepFor(600ms);
            if (page)
                focusDetail(page, options.focus);
            co_await QCoro::sleepFor(600ms);
        }
    }
    const QString file = options.file;
    QElapsedTimer clock;
    clock.start();
    int quiet = 0;
    while (clock.elapsed() < 20000 && quiet < 3) {
        co_await QCoro::sleepFor(150ms);
        const bool settled = ArtLoader::instance().pending() == 0 && imagesSettled(window->contentItem());
        quiet = settled ? quiet + 1 : 0;
    }
    if (quiet < 3)
        std::fprintf(stderr, "screenshot: images still loading, taking it anyway\n");
    co_await QCoro::sleepFor(250ms);
    const QImage image = window->grabWindow();
    const bool saved = !image.isNull() && image.save(file, "PNG");
    if (!saved)
        std::fprintf(stderr, "screenshot: could not write %s\n", qPrintable(file));
    QCoreApplication::exit(saved ? 0 : 1);
}

// Time since the process started, in milliseconds, from the kernel's record
// of the start (so that loading the program counts too).
double millisecondsSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray statText = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = statText.mid(statText.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startTicks = fields.at(19).toDouble();
    const double up = uptime.readAll().split(' ').value(0).toDouble();
    return (up - startTicks / double(sysconf(_SC_CLK_TCK))) * 1000.0;
}

// Peak resident memory of the process, in MiB.
double peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Start-up measurement: waits for the first frame drawn after the store has
// content to show, prints the time since process start and the peak memory,
// and quits.
QCoro::Task<> benchmarkStartup(AppData *store, QQuickWindow *window)
{
    QPointer<QQuickWindow> guard(window);
    while (store->loading() || store->titles().empty()) {
        co_await qCoro(store, &AppData::changed);
        if (!store->loading() && store->titles().empty()) {
            std::fprintf(stderr, "benchmark: no catalog to show\n");
            QCoreApplication::exit(1);
            co_return;
        }
    }
    if (!guard)
        co_return;
    window->update();
    co_await qCoro(window, &QQuickWindow::afterFrameEnd);
    std::printf("startup_ms=%.1f peak_mib=%.1f works=%d\n", millisecondsSinceProcessStart(), peakMemoryMiB(),
                int(store->titles().size()));
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

// "--platform NAME" names the platform the host reports (for instance "tv");
// it is rewritten as "--platform=NAME" so that the toolkit does not take it
// for the name of its windowing plugin.
std::vector<char *> hostArguments(int argc, char *argv[], std::vector<std::string> &storage)
{
    storage.clear();
    for (int i = 0; i < argc; ++i) {
        if ((qstrcmp(argv[i], "--platform") == 0 || qstrcmp(argv[i], "-platform") == 0) && i + 1 < argc) {
            storage.push_back(std::string("--platform=") + argv[i + 1]);
            ++i;
        } else {
            storage.emplace_back(argv[i]);
        }
    }
    std::vector<char *> out;
    for (auto &s : storage)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Whether the host reports the television platform ("--platform=tv" once
// the arguments are rewritten).
bool televisionArgument(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--platform=tv") == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    std::vector<std::string> storage;
    std::vector<char *> arguments = hostArguments(argc, argv, storage);
    argc = int(arguments.size()) - 1;
    argv = arguments.data();
    const std::optional<ScreenshotOptions> shot = screenshotOptions(argc, argv);
    std::optional<Section> section;
    if (!sectionOption(argc, argv, section))
        return 2;
    if (shot) {
        // Rendered off screen, without a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
    }
    // A screenshot's size is the screen it is rendered for.
    const int screenHeight = shot ? shot->size.height() : 0;
    if (!prepareNativeDisplay(argc, argv, screenHeight))
        return 2;

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Velunaris"));
    QGuiApplication::setOrganizationName(QStringLiteral("Velunaris"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    if (!loadApplicationFonts())
        std::fprintf(stderr, "Velunaris: some fonts could not be loaded\n");

    ImageCache::instance().setLimit(67108864);

    // Images come from the service too: the image loader trusts what the host trusts.
    ArtLoader::instance().setExtraCaCertificates(installNativeHost());
    AppData store;

    QQmlApplicationEngine engine;
    installArtProvider(engine);
    QVariantMap initial{{QStringLiteral("appData"), QVariant::fromValue(&store)}};
    if (const QScreen *screen = QGuiApplication::primaryScreen(); shot) {
        // The size is in pixels; the window's is in logical pixels, so that
        // the picture has the size asked for at any scale.
        const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
        initial.insert(QStringLiteral("width"), qRound(shot->size.width() / ratio));
        initial.insert(QStringLiteral("height"), qRound(shot->size.height() / ratio));
    } else if (screen && screen->devicePixelRatio() > 1) {
        // A scaled layout (television) may make the screen smaller than
        // the usual window: the window then fills what the screen offers.
        const QSize available = screen->availableGeometry().size();
        initial.insert(QStringLiteral("width"), std::min(kDefaultWindowSize.width(), available.width()));
        initial.insert(QStringLiteral("height"), std::min(kDefaultWindowSize.height(), available.height()));
    }
    // A television shows the interface full screen, without a window's
    // frame, as television clients do.
    if (!shot && televisionArgument(argc, argv))
        initial.insert(QStringLiteral("visibility"), QVariant::fromValue(QWindow::FullScreen));
    engine.setInitialProperties(initial);
    // Each feature's QML module lies in its own folder under qrc:/Velunaris.
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Velunaris/VelunarisApp.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;

    if (app.arguments().contains(QStringLiteral("--benchmark-startup"))) {
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        if (!window)
            return 1;
        benchmarkStartup(&store, window);
        startTask(&store, store.start(), TaskFailures::Ignore);
    } else if (shot) {
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        if (!window)
            return 1;
        screenshot(&store, window, *shot, section);
    } else if (const QString openId = optionValue(argc, argv, "--open"); !openId.isEmpty()) {
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        if (!window)
            return 1;
        startTask(&store, startAndOpen(&store, window, openId), TaskFailures::Ignore);
    } else {
        if (section) {
            if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst())) {
                if (VelunarisHomeState *home = homeStateIn(window->contentItem()))
                    home->navigate(*section);
            }
        }
        startTask(&store, store.start(), TaskFailures::Ignore);
    }
    return app.exec();
}
