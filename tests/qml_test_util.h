#pragma once

// Helpers for tests that load the interface's QML.

#include "app_data.h"
#include "art_provider.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace velunaris::testing {

// An engine that sees the Velunaris module and the image provider.
inline void prepareEngine(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    installArtProvider(engine);
}

// The application's window over `store`, at the given size, shown (off
// screen); null with the reason in `error` when it cannot be made.
inline QQuickWindow *openAppWindow(QQmlEngine &engine, AppData *store, int width, int height, QString &error)
{
    prepareEngine(engine);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Velunaris/qml/VelunarisApp.qml")));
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

// The item (or window content) whose objectName is `name`, searched
// through the visual tree.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

inline QQuickItem *findItem(QQuickWindow *window, const QString &name)
{
    return findItem(window->contentItem(), name);
}

// The first object of type T held by an item of the visual tree.
template <typename T>
T *findObject(QQuickItem *root)
{
    if (!root)
        return nullptr;
    if (T *found = root->findChild<T *>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    for (QQuickItem *child : root->childItems()) {
        if (T *found = findObject<T>(child))
            return found;
    }
    return nullptr;
}

// Whether `item` exists and is shown (it and all its parents visible).
inline bool shown(QQuickItem *item)
{
    return item && item->isVisible();
}

// The objectName of the nearest item around the focused one whose name
// starts with `prefix` ("" when none).
inline QString focusedName(QQuickWindow *window, const QString &prefix)
{
    for (QQuickItem *i = window->activeFocusItem(); i; i = i->parentItem()) {
        if (i->objectName().startsWith(prefix))
            return i->objectName();
    }
    return {};
}

} // namespace velunaris::testing
