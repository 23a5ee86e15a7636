#pragma once

// Keyboard and remote behaviour shared by every screen and dialog of a
// window, so that each component does not have to repeat it:
//
// - Return, Enter and the remote's select key press the focused button
//   exactly as Space (and so a click) does: the button goes down on the key
//   press and clicks on its release, checkable buttons toggle.
// - In a dialog, the arrows move between its buttons.
// - After every focus move, the focused element with its ring is brought
//   into view in every view that scrolls around it; on a television it is
//   kept inside the overscan margins (5 % of the width and of the height).
// - Page Up and Page Down scroll the view around the focus by a page and
//   move the focus to the first element shown there.
// - When the focused element goes away (its form replaced, its page popped,
//   its row rebuilt), focus lands on the first visible element of the
//   nearest part of the screen that is still there.

#include <QObject>
#include <QPropertyAnimation>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

class QKeyEvent;

namespace velunaris {

class WindowKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool television READ television WRITE setTelevision NOTIFY televisionChanged)

public:
    explicit WindowKeys(QObject *parent = nullptr);
    ~WindowKeys() override;

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    bool television() const { return m_television; }
    void setTelevision(bool television);

    // The part of the window where a focused element must lie, in scene
    // coordinates: the whole window, less the overscan margins on a
    // television.
    QRectF safeArea() const;
    // Scrolls the views around `item` so that it is in view (see above).
    // Returns whether a view had to move.
    // A view that is already scrolling is left to its scroll (and
    // `deferred` set).
    bool bringIntoView(QQuickItem *item, int duration, bool *deferred = nullptr);

    // The margin around a focused element taken as its ring.
    static constexpr qreal kRingMargin = 4;

signals:
    void windowChanged();
    void televisionChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool keyPressed(QKeyEvent *event);
    bool keyReleased(QKeyEvent *event);
    bool pageKey(bool down);
    void focusChanged();
    void scheduleSettle();
    void settleFocus();
    void recoverFocus();
    void lookAgain(int generation, int times);
    void attemptRecovery(int generation, int attemptsLeft);
    // Whether the focus now rests where it fell when its element went: on
    // nothing, on that element, or on an item around it.
    bool fellBack() const;

    QPointer<QQuickWindow> m_window;
    bool m_television = false;
    // The button that went down on Return, Enter or select.
    QPointer<QQuickItem> m_pressed;
    int m_pressedKey = 0;
    // The last element that held the focus, and the items around it, from
    // the innermost: where the focus goes back when that element goes.
    QPointer<QQuickItem> m_lastFocused;
    QList<QPointer<QQuickItem>> m_lastAncestors;
    QList<QMetaObject::Connection> m_watch;
    QList<QPointer<QPropertyAnimation>> m_scrollsAtMove;
    // A mouse button or a touch went down in this turn of the event loop,
    // and the last focus move came from it.
    bool m_pointerTurn = false;
    bool m_movedByPointer = false;
    bool m_waitingForEnable = false;
    int m_settleGeneration = 0;
};

} // namespace velunaris
