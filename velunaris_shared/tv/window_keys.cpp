#include "window_keys.h"

#include "app_shell.h"
#include "tv_navigation.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace velunaris {

namespace {

// Share of the width and of the height that a television may hide at each
// edge.
constexpr qreal kOverscan = 0.05;
// How often, and how long apart, a lost focus looks for a new home while
// the new content is being made.
constexpr int kRecoveryAttempts = 6;
constexpr int kRecoveryInterval = 50;
// How often a scroll of the views around the focus is looked at until it is
// over.
constexpr int kScrollPoll = 30;
// How many times, at most, the views around the focus are looked at again
// after a focus move.
constexpr int kLookAgainTimes = 4;
// How long a disabled element keeps its claim on the focus.
constexpr int kDisabledWait = 3000;
// How long focus may rest on an item that is not a stop before it returns.
constexpr int kHandOverGrace = 400;

bool isActivationKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

bool isButton(const QQuickItem *item)
{
    return item && item->inherits("QQuickAbstractButton");
}

bool isTextEditor(const QQuickItem *item)
{
    return item && (item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput"));
}

// The popup (dialog, sheet) that shows `item`, if any.
QQuickItem *popupOf(QQuickItem *item)
{
    for (QQuickItem *i = item; i; i = i->parentItem()) {
        if (i->inherits("QQuickPopupItem"))
            return i;
    }
    return nullptr;
}

// The element that holds `item` as a focus target: the nearest item, from
// `item` up, that takes focus by traversal.
QQuickItem *focusTargetOf(QQuickItem *item)
{
    for (QQuickItem *i = item; i; i = i->parentItem()) {
        if (i->activeFocusOnTab())
            return i;
    }
    return nullptr;
}

bool shownAndEnabled(const QQuickItem *item)
{
    return item && item->isVisible() && item->isEnabled() && item->window() && item->width() > 0
        && item->height() > 0;
}

QRectF sceneRectOf(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The offset a view is heading to: the end of its running scroll, else
// where it is.
qreal headingOffset(const FlickableView &view, bool vertical)
{
    if (QPropertyAnimation *running = view.runningScroll(vertical))
        return running->endValue().toReal();
    return view.offset(vertical);
}

void sendKey(QQuickItem *item, QEvent::Type type, int key, const QString &text)
{
    QKeyEvent event(type, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(item, &event);
}

} // namespace

WindowKeys::WindowKeys(QObject *parent) : QObject(parent) {}

WindowKeys::~WindowKeys()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void WindowKeys::setWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
        connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &WindowKeys::focusChanged);
    }
    emit windowChanged();
}

void WindowKeys::setTelevision(bool television)
{
    if (m_television == television)
        return;
    m_television = television;
    emit televisionChanged();
}

QRectF WindowKeys::safeArea() const
{
    if (!m_window)
        return {};
    const QRectF whole(0, 0, m_window->width(), m_window->height());
    if (!m_television)
        return whole;
    const qreal dx = whole.width() * kOverscan;
    const qreal dy = whole.height() * kOverscan;
    return whole.adjusted(dx, dy, -dx, -dy);
}

// ---- keys ----

bool WindowKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin) {
            // Focus moves within this turn come from the pointer.
            m_pointerTurn = true;
            QTimer::singleShot(0, this, [this] { m_pointerTurn = false; });
        } else if (event->type() == QEvent::KeyPress) {
            m_pointerTurn = false;
        }
        if (event->type() == QEvent::KeyPress)
            return keyPressed(static_cast<QKeyEvent *>(event));
        if (event->type() == QEvent::KeyRelease)
            return keyReleased(static_cast<QKeyEvent *>(event));
    }
    return QObject::eventFilter(watched, event);
}

bool WindowKeys::keyPressed(QKeyEvent *event)
{
    QQuickItem *focused = m_window->activeFocusItem();
    const int key = event->key();
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (isActivationKey(key) && plain && isButton(focused) && focused->isEnabled()) {
        // The button goes down as it does for Space; a held key does not
        // press it again.
        if (!event->isAutoRepeat() && !m_pressed) {
            m_pressed = focused;
            m_pressedKey = key;
            sendKey(focused, QEvent::KeyPress, Qt::Key_Space, QStringLiteral(" "));
        }
        return true;
    }
    // A dialog's buttons: the arrows move between them (a dialog keeps its
    // keys to itself, so the screen's own arrow handling never sees them).
    if (isArrow(key) && plain && isButton(focused)) {
        if (QQuickItem *popup = popupOf(focused))
            return moveFocusInDirection(popup, key);
    }
    if ((key == Qt::Key_PageUp || key == Qt::Key_PageDown) && plain && !isTextEditor(focused))
        return pageKey(key == Qt::Key_PageDown);
    return false;
}

bool WindowKeys::keyReleased(QKeyEvent *event)
{
    if (!isActivationKey(event->key()) || event->key() != m_pressedKey)
        return false;
    if (event->isAutoRepeat())
        return true;
    QPointer<QQuickItem> pressed = std::exchange(m_pressed, nullptr);
    m_pressedKey = 0;
    if (pressed)
        sendKey(pressed, QEvent::KeyRelease, Qt::Key_Space, QStringLiteral(" "));
    return true;
}

bool WindowKeys::pageKey(bool down)
{
    QQuickItem *focused = m_window->activeFocusItem();
    // The innermost view around the focus that scrolls vertically.
    FlickableView view(nullptr);
    for (QQuickItem *i = focused; i; i = i->parentItem()) {
        FlickableView candidate(i);
        if (candidate.valid()) {
            const auto [low, high] = candidate.range(true);
            if (high > low + 0.5) {
                view = candidate;
                break;
            }
        }
    }
    if (!view.valid())
        return false;
    const qreal visible = view.visibleExtent(true);
    const qreal target = headingOffset(view, true) + (down ? 0.9 : -0.9) * visible;
    const auto [low, high] = view.range(true);
    const qreal clamped = std::clamp(target, low, high);
    view.scrollTo(true, clamped, Motion::instance().page());
    // The focus goes to the first element wholly shown once the page has
    // moved, so that it never stays out of sight.
    QQuickItem *content = view.content();
    QList<QQuickItem *> candidates;
    const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        for (QQuickItem *child : item->childItems()) {
            if (!child->isVisible() || !child->isEnabled())
                continue;
            if (child->activeFocusOnTab() && child->width() > 0 && child->height() > 0)
                candidates.append(child);
            else
                collect(child);
        }
    };
    collect(content);
    QQuickItem *best = nullptr;
    QRectF bestRect;
    for (QQuickItem *candidate : candidates) {
        const QRectF r = candidate->mapRectToItem(content, QRectF(0, 0, candidate->width(), candidate->height()));
        if (r.top() < clamped - 0.5 || r.bottom() > clamped + visible + 0.5)
            continue;
        if (!best || r.top() < bestRect.top() - 0.5
            || (std::abs(r.top() - bestRect.top()) <= 0.5 && r.left() < bestRect.left())) {
            best = candidate;
            bestRect = r;
        }
    }
    if (best)
        best->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

// ---- keeping the focus in view ----

bool WindowKeys::bringIntoView(QQuickItem *item, int duration, bool *deferred)
{
    if (deferred)
        *deferred = false;
    if (!item || !m_window)
        return false;
    const QRectF safe = safeArea();
    bool moved = false;
    const QRectF own(-kRingMargin, -kRingMargin, item->width() + 2 * kRingMargin, item->height() + 2 * kRingMargin);
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        FlickableView view(p);
        QQuickItem *content = view.content();
        if (!content)
            continue;
        const QRectF viewScene = sceneRectOf(p);
        const QRectF rect = item->mapRectToItem(content, own);
        for (const bool vertical : {true, false}) {
            const auto [low, high] = view.range(vertical);
            if (high <= low + 0.5)
                continue;
            // A view that scrolls on its own (a row bringing its tile in)
            // is left to it, and looked at again once it is over.
            if (view.runningScroll(vertical)) {
                if (deferred)
                    *deferred = true;
                continue;
            }
            // How much of the view's edges lies outside the safe area.
            const qreal startInset =
                std::max<qreal>(0, vertical ? safe.top() - viewScene.top() : safe.left() - viewScene.left());
            const qreal endInset =
                std::max<qreal>(0, vertical ? viewScene.bottom() - safe.bottom() : viewScene.right() - safe.right());
            const qreal visible = view.visibleExtent(vertical) - startInset - endInset;
            const qreal heading = headingOffset(view, vertical);
            const qreal nearEdge = vertical ? rect.top() : rect.left();
            const qreal farEdge = vertical ? rect.bottom() : rect.right();
            qreal target = heading;
            if (farEdge > heading + startInset + visible + 0.5)
                target = farEdge - visible - startInset;
            if (nearEdge < target + startInset - 0.5)
                target = nearEdge - startInset;
            target = std::clamp(target, low, high);
            if (std::abs(target - heading) > 0.5) {
                view.scrollTo(vertical, target, duration);
                moved = true;
            }
        }
    }
    return moved;
}

void WindowKeys::focusChanged()
{
    if (!m_window)
        return;
    m_movedByPointer = m_pointerTurn;
    // The scrolls already on their way when the focus moved, around the
    // element that now has it.
    m_scrollsAtMove.clear();
    for (QQuickItem *p = m_window->activeFocusItem(); p; p = p->parentItem()) {
        const FlickableView view(p);
        for (const bool vertical : {true, false}) {
            if (QPropertyAnimation *running = view.valid() ? view.runningScroll(vertical) : nullptr)
                m_scrollsAtMove.append(running);
        }
    }
    if (QQuickItem *target = focusTargetOf(m_window->activeFocusItem()); target && target != m_lastFocused) {
        for (const QMetaObject::Connection &c : std::as_const(m_watch))
            disconnect(c);
        m_watch.clear();
        m_lastFocused = target;
        m_lastAncestors.clear();
        for (QQuickItem *p = target->parentItem(); p; p = p->parentItem())
            m_lastAncestors.append(p);
        // The element may go without the focus moving: hidden with its
        // form, disabled, or destroyed with its row.
        m_watch << connect(target, &QQuickItem::visibleChanged, this, &WindowKeys::scheduleSettle)
                << connect(target, &QQuickItem::enabledChanged, this, &WindowKeys::scheduleSettle)
                << connect(target, &QObject::destroyed, this, &WindowKeys::scheduleSettle);
    }
    scheduleSettle();
}

void WindowKeys::scheduleSettle()
{
    // After the handlers of the move have run (their own scrolls started).
    const int generation = ++m_settleGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_settleGeneration)
            settleFocus();
    });
}

void WindowKeys::settleFocus()
{
    if (!m_window)
        return;
    QQuickItem *target = focusTargetOf(m_window->activeFocusItem());
    if (target && shownAndEnabled(target)) {
        // A scroll that was on its way when the focus moved (a row's own
        // transition) is let finish first: the element is judged where that
        // scroll leaves it.
        const bool waiting = std::any_of(m_scrollsAtMove.begin(), m_scrollsAtMove.end(),
                                         [](const QPointer<QPropertyAnimation> &a) {
                                             return a && a->state() == QAbstractAnimation::Running;
                                         });
        if (waiting) {
            const int generation = m_settleGeneration;
            QTimer::singleShot(kScrollPoll, this, [this, generation] {
                if (generation == m_settleGeneration)
                    settleFocus();
            });
            return;
        }
        m_scrollsAtMove.clear();
        // A click focuses what the pointer is on, which is in view: the
        // views are not moved under it.
        if (!m_movedByPointer)
            lookAgain(m_settleGeneration, kLookAgainTimes);
        return;
    }
    recoverFocus();
}

void WindowKeys::lookAgain(int generation, int times)
{
    if (!m_window || generation != m_settleGeneration)
        return;
    bool deferred = false;
    const bool moved = bringIntoView(focusTargetOf(m_window->activeFocusItem()), Motion::instance().scroll(), &deferred);
    // An outer view may have moved an inner one, and a view left to its own
    // scroll is looked at once that is over.
    if ((moved || deferred) && times > 1) {
        QTimer::singleShot(Motion::instance().scroll() + 20, this,
                           [this, generation, times] { lookAgain(generation, times - 1); });
    }
}

void WindowKeys::recoverFocus()
{
    // Only a focus that was on an element and lost it is placed again: a
    // window that was never used with keys keeps no focus ring.
    if (!m_window || m_lastAncestors.isEmpty())
        return;
    // An element disabled for a while (the watch button while the player
    // starts) gets the focus back once it is enabled again, unless the
    // focus went elsewhere meanwhile; if it stays disabled, the focus moves
    // on after a moment.
    if (m_lastFocused && m_lastFocused->isVisible() && m_lastFocused->window()) {
        if (!m_lastFocused->isEnabled()) {
            m_waitingForEnable = true;
            const int generation = m_settleGeneration;
            QTimer::singleShot(kDisabledWait, this, [this, generation] {
                if (generation == m_settleGeneration) {
                    m_waitingForEnable = false;
                    attemptRecovery(generation, kRecoveryAttempts);
                }
            });
            return;
        }
        if (std::exchange(m_waitingForEnable, false)) {
            m_lastFocused->forceActiveFocus(Qt::OtherFocusReason);
            return;
        }
    }
    m_waitingForEnable = false;
    // Focus handed on to an item that is not itself a stop (a row that
    // scrolls before it focuses a tile) is given a moment to arrive; if it
    // stays there (a list that took it back while rebuilt), it returns to
    // the element it left.
    QQuickItem *holder = m_window->activeFocusItem();
    if (shownAndEnabled(m_lastFocused) && holder && holder != m_window->contentItem()) {
        const int generation = m_settleGeneration;
        QTimer::singleShot(kHandOverGrace, this, [this, generation] {
            if (!m_window || generation != m_settleGeneration || !shownAndEnabled(m_lastFocused))
                return;
            if (focusTargetOf(m_window->activeFocusItem()))
                return;
            m_lastFocused->forceActiveFocus(Qt::OtherFocusReason);
        });
        return;
    }
    attemptRecovery(m_settleGeneration, kRecoveryAttempts);
}

bool WindowKeys::fellBack() const
{
    QQuickItem *holder = m_window->activeFocusItem();
    if (!holder || holder == m_window->contentItem() || holder == m_lastFocused)
        return true;
    if (focusTargetOf(holder) == m_lastFocused)
        return true;
    return std::any_of(m_lastAncestors.begin(), m_lastAncestors.end(),
                       [holder](const QPointer<QQuickItem> &around) { return around == holder; });
}

void WindowKeys::attemptRecovery(int generation, int attemptsLeft)
{
    if (!m_window || generation != m_settleGeneration)
        return;
    QQuickItem *now = focusTargetOf(m_window->activeFocusItem());
    if (now && shownAndEnabled(now))
        return;
    // Focus that a screen moved on purpose into another part (a page being
    // pushed, which focuses its own element once loaded) is not taken back;
    // if that part focuses nothing of its own within a moment, its first
    // element takes the focus.
    if (!fellBack()) {
        QTimer::singleShot(kHandOverGrace, this, [this, generation] {
            if (!m_window || generation != m_settleGeneration)
                return;
            QQuickItem *holder = m_window->activeFocusItem();
            if (!holder || focusTargetOf(holder))
                return;
            if (QQuickItem *first = firstFocusableIn(holder))
                first->forceActiveFocus(Qt::OtherFocusReason);
        });
        return;
    }
    // A dialog that is open keeps the focus: it goes to its first element.
    if (QQuickItem *popup = popupOf(m_window->activeFocusItem()); popup && popup->isVisible()) {
        if (QQuickItem *first = firstFocusableIn(popup))
            first->forceActiveFocus(Qt::OtherFocusReason);
        return;
    }
    // The last element itself when it is back, else the first element of
    // the nearest part of the screen that is still shown.
    QQuickItem *next = shownAndEnabled(m_lastFocused) ? m_lastFocused.data() : nullptr;
    for (const QPointer<QQuickItem> &around : std::as_const(m_lastAncestors)) {
        if (next)
            break;
        if (!around || !around->isVisible() || !around->window())
            continue;
        next = firstFocusableIn(around);
    }
    if (next) {
        next->forceActiveFocus(Qt::OtherFocusReason);
        return;
    }
    // The new content may not be made yet.
    if (attemptsLeft > 1) {
        QTimer::singleShot(kRecoveryInterval, this,
                           [this, generation, attemptsLeft] { attemptRecovery(generation, attemptsLeft - 1); });
    }
}

} // namespace velunaris
