#include "page_disposal.h"

#include <QQuickItem>
#include <QTimerEvent>
#include <QVariant>

namespace velunaris {

namespace {

bool isViewWithTiles(const QQuickItem *item)
{
    return (item->inherits("QQuickItemView") || item->inherits("QQuickPathView") || item->inherits("QQuickRepeater"))
        && item->property("count").toInt() > 0;
}

// The deepest view with tiles: the views in a view's tiles, and in a
// repeater's (its siblings), lie deeper than it, so the innermost go first.
void deepestViewWithTiles(QQuickItem *item, int depth, QQuickItem *&found, int &foundDepth)
{
    if (depth > foundDepth && isViewWithTiles(item)) {
        found = item;
        foundDepth = depth;
    }
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        deepestViewWithTiles(child, depth + 1, found, foundDepth);
}

QQuickItem *deepestViewWithTiles(QQuickItem *page)
{
    QQuickItem *found = nullptr;
    int depth = -1;
    deepestViewWithTiles(page, 0, found, depth);
    return found;
}

} // namespace

void PageDisposal::dispose(QQuickItem *page)
{
    if (!page)
        return;
    page->setVisible(false);
    page->setParentItem(nullptr);
    m_pages.append(page);
    // A timer, not a queued call: queued calls made while the posted
    // events are delivered are delivered with them, in the same turn.
    if (m_timer == 0)
        m_timer = startTimer(0);
}

// One view's tiles go per turn (the views destroy them at the next turn of
// the event loop); then the page itself, with little left in it.
void PageDisposal::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer)
        return QObject::timerEvent(event);
    while (!m_pages.isEmpty() && !m_pages.constFirst()) {
        m_pages.removeFirst();
        m_turns = 0;
    }
    if (m_pages.isEmpty()) {
        killTimer(m_timer);
        m_timer = 0;
        return;
    }
    QQuickItem *page = m_pages.constFirst();
    if (++m_turns <= kMostTurns) {
        if (QQuickItem *view = deepestViewWithTiles(page)) {
            view->setProperty("model", QVariant());
            return;
        }
    }
    m_pages.removeFirst();
    m_turns = 0;
    page->deleteLater();
}

} // namespace velunaris
