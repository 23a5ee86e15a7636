#include "qml_test_util.h"

namespace velunaris::testing {

// An engine that sees the Velunaris module and the image provider.
void prepareEngine(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    installArtProvider(engine);
}

// The application's window over `store`, at the given size, shown (off
// screen); null with the reason in `error` when it cannot be made.
QQuickWindow *openAppWindow(QQmlEngine &engine, AppData *store, int width, int height, QString &error)
{
    prepareEngine(engine);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Velunaris/VelunarisApp.qml")));
    QObject *root = component.createWithInitialProperties({{QStringLiteral("appData"), QVariant::fromValue(store)},
                                                           {QStringLiteral("width"), width},
                                                           {QStringLiteral("height"), height}});
    auto *window = qobject_cast<QQuickWindow *>(root);
    if (!window) {
        error = root ? QStringLiteral("the root is not a window") : component.errorString();
        delete root;
        return nullptr;
    }
    if (!QTest::qWaitForWindowExposed(window)) {
        error = QStringLiteral("the window was not shown");
        delete window;
        return nullptr;
    }
    return window;
}

void releaseImageCache()
{
    QQuickWindow window;
    window.resize(8, 8);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return;
    // Purges the cache: the pixmaps that nothing shows any more go, and
    // their textures are queued for deletion at the next frame.
    window.releaseResources();
    waitForFrames(&window, 1);
}

} // namespace velunaris::testing
