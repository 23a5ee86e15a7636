#pragma once

// Helpers for tests that load the interface's QML.

#include "app_data.h"
#include "art_provider.h"
#include "fake_channel.h"
#include "test_util.h"

#include <QPropertyAnimation>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <utility>

namespace velunaris::testing {

// An engine that sees the Velunaris module and the image provider.
void prepareEngine(QQmlEngine &engine);

// The application's window over `store`, at the given size, shown (off
// screen); null with the reason in `error` when it cannot be made.
QQuickWindow *openAppWindow(QQmlEngine &engine, AppData *store, int width, int height, QString &error);

// Frees the images that Qt keeps for closed screens. Qt's image cache holds
// the pixmaps of items that are gone for a while, and the textures drawn
// from them stay in the scene graph until a later frame deletes them; with
// no window left (after a test's last screen) none comes, and they are never
// freed. A throwaway window purges the cache and draws that frame. Called
// once the screens are closed.
void releaseImageCache();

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

// Waits until `window` has drawn `count` frames asked for from here on:
// whatever waits for the next frame (a focus move deferred until its tile
// is laid out) has had its turn.
inline bool waitForFrames(QQuickWindow *window, int count = 2)
{
    for (int i = 0; i < count; ++i) {
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        window->update();
        if (!swapped.wait(5000))
            return false;
    }
    return true;
}

// Waits until the scroll animation that the interface runs on `flickable`
// (its child animation named after the offset it moves) is over, then for
// the frames after it.
inline bool waitForScrollEnd(QQuickWindow *window, QQuickItem *flickable, const char *offset = "contentY")
{
    const auto scrolling = [&] {
        const auto *animation =
            flickable->findChild<QPropertyAnimation *>(QLatin1String(offset), Qt::FindDirectChildrenOnly);
        return animation && animation->state() == QAbstractAnimation::Running;
    };
    return QTest::qWaitFor([&] { return !scrolling(); }, 5000) && waitForFrames(window);
}

// Waits until the popup (a dialog's Popup or Dialog) named `name` in
// `window` is fully open: its entrance transition is over.
inline bool waitForPopupOpened(QQuickWindow *window, const QString &name)
{
    return QTest::qWaitFor(
        [&] {
            const QObject *popup = window->findChild<QObject *>(name);
            return popup && popup->property("opened").toBool();
        },
        5000);
}

// The parts of a screen test, made anew for each test function: a fake host
// under the channel name, a store over it and, once opened, an engine and a
// window. A test class derives from it, calls setUpScreen() from init() and
// tearDownScreen() from cleanup(): the window goes first, then the engine,
// the store and the host (the destructor does the same).
class ScreenFixture {
protected:
    ScreenFixture() = default;
    ~ScreenFixture() { tearDownScreen(); }
    ScreenFixture(const ScreenFixture &) = delete;
    ScreenFixture &operator=(const ScreenFixture &) = delete;

    void setUpScreen()
    {
        tearDownScreen();
        m_host = installFakeChannel();
        m_store = std::make_unique<AppData>();
    }

    void tearDownScreen()
    {
        // (A test may have shown views of its own besides.)
        const bool setUp = m_host || m_store || m_engine || m_window;
        closeWindow();
        m_engine.reset();
        m_store.reset();
        m_host.reset();
        // What still waited on the screen ends now, not never: after the
        // last test nothing else runs the event loop.
        settleEvents();
        if (setUp)
            releaseImageCache();
    }

    // Shows the application's window over the store at this size, with an
    // engine of its own; fails the test when it cannot.
    void openWindow(int width, int height)
    {
        closeWindow();
        m_engine = std::make_unique<QQmlEngine>();
        QString error;
        m_window = openAppWindow(*m_engine, m_store.get(), width, height, error);
        QVERIFY2(m_window, qPrintable(error));
    }

    // Shows the QML document `qml` (named `url`) in a view of its own at
    // this size; fails the test when it cannot.
    void openView(const QByteArray &qml, const QUrl &url, int width, int height)
    {
        closeWindow();
        m_engine = std::make_unique<QQmlEngine>();
        prepareEngine(*m_engine);
        QQmlComponent component(m_engine.get());
        component.setData(qml, url);
        auto view = std::make_unique<QQuickView>(m_engine.get(), nullptr);
        QObject *root = component.create();
        QVERIFY2(root, qPrintable(component.errorString()));
        view->setContent(QUrl(), nullptr, root);
        view->resize(width, height);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        m_window = view.release();
    }

    void closeWindow() { delete std::exchange(m_window, nullptr); }

    std::shared_ptr<FakeChannel> m_host;
    std::unique_ptr<AppData> m_store;
    std::unique_ptr<QQmlEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};

} // namespace velunaris::testing
