/*
 * Starts the application: sets its names, the Material style and the image cache limit, and
 * installs the native host. It then loads the root QML with the AppData store as its appData
 * property, and starts the store only if loading succeeded; otherwise it exits with 1.
 */
#include "app_data.h"
#include "image_cache.h"
#include "native_bridge.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(VelunarisPlugin)

int main(int argc, char *argv[])
{
    using namespace velunaris;

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Velunaris"));
    QGuiApplication::setOrganizationName(QStringLiteral("Velunaris"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    ImageCache::instance().setLimit(67108864);

    installNativeHost();
    AppData store;

    // The engine is declared after store, so it is destroyed first and the root never outlives the
    // appData pointer it was given.
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("appData"), QVariant::fromValue(&store)}});
    engine.load(QUrl(QStringLiteral("qrc:/Velunaris/qml/VelunarisApp.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;

    store.start();
    return app.exec();
}
