#include "app_data.h"
#include "app_shell.h"
#include "art_provider.h"
#include "incubation.h"
#include "capture.h"
#include "home.h"
#include "image_cache.h"
#include "native_bridge.h"
#include "options.h"
#include "startup_benchmark.h"
#include "tasks.h"

#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace velunaris;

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
    installPacedIncubation(engine);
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
                    home->navigation()->navigate(*section);
            }
        }
        startTask(&store, store.start(), TaskFailures::Ignore);
    }
    return app.exec();
}

