/*
 * Moves remote-control focus through QML views. FlickableView reads and drives any Flickable
 * through its dynamic properties, keeping one named QPropertyAnimation per axis; the free helpers
 * scroll enclosing views, pick the first focusable item, or pick the nearest one in an arrow's
 * direction. TvPosterCollectionState keeps the current index of a row or grid and turns arrow keys
 * into moves or exit signals. A move jumps the view, holds focus on the region itself, and hands
 * focus to the registered tile after the next frame; a generation counter cancels stale
 * hand-overs. TvPosterController forwards focus requests to the one collection attached to it.
 */
#include "tv_navigation.h"

#include "app_shell.h"
#include "tasks.h"

#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace velunaris {

namespace {

// The same name is used to read and write the offset and as the objectName of that axis's scroll
// animation, which is how runningScroll, stopScroll and scrollTo find one animation per axis.
const char *offsetProperty(bool vertical)
{
    return vertical ? "contentY" : "contentX";
}

bool takesFocus(const QQuickItem *item)
{
    return item->activeFocusOnTab() && item->isVisible() && item->isEnabled() && item->width() > 0
        && item->height() > 0;
}

void collectFocusable(QQuickItem *item, QList<QQuickItem *> &out)
{
    // Depth-first and in tree order; a hidden or disabled child is skipped with its whole subtree,
    // while a focusable child's own descendants are still collected after it. The scope itself is
    // never included.
    for (QQuickItem *child : item->childItems()) {
        if (!child->isVisible() || !child->isEnabled())
            continue;
        if (takesFocus(child))
            out.append(child);
        collectFocusable(child, out);
    }
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The focus node that holds the focused item: the nearest ancestor (or the
// item itself) that takes focus by traversal.
QQuickItem *focusNodeOf(QQuickItem *item)
{
    for (QQuickItem *i = item; i; i = i->parentItem()) {
        if (i->activeFocusOnTab())
            return i;
    }
    // No traversal-focusable ancestor: the item counts as its own node.
    return item;
}

} // namespace

// ---- FlickableView ----

FlickableView::FlickableView(QQuickItem *item) : m_item(isFlickable(item) ? item : nullptr) {}

bool FlickableView::isFlickable(const QQuickItem *item)
{
    // Matched by class inheritance, so ListView and GridView count as flickables too.
    return item && item->inherits("QQuickFlickable");
}

QQuickItem *FlickableView::content() const
{
    return m_item ? m_item->property("contentItem").value<QQuickItem *>() : nullptr;
}

qreal FlickableView::offset(bool vertical) const
{
    return m_item ? m_item->property(offsetProperty(vertical)).toReal() : 0;
}

void FlickableView::setOffset(bool vertical, qreal offset)
{
    if (m_item)
        m_item->setProperty(offsetProperty(vertical), offset);
}

qreal FlickableView::origin(bool vertical) const
{
    return m_item ? m_item->property(vertical ? "originY" : "originX").toReal() : 0;
}

qreal FlickableView::visibleExtent(bool vertical) const
{
    return m_item ? (vertical ? m_item->height() : m_item->width()) : 0;
}

std::pair<qreal, qreal> FlickableView::range(bool vertical) const
{
    if (!m_item)
        return {0, 0};
    const qreal before = m_item->property(vertical ? "topMargin" : "leftMargin").toReal();
    const qreal after = m_item->property(vertical ? "bottomMargin" : "rightMargin").toReal();
    const qreal contentSize = m_item->property(vertical ? "contentHeight" : "contentWidth").toReal();
    // The leading margin lets the view scroll before the origin. Example: origin 0, topMargin 20,
    // contentHeight 1000, bottomMargin 0, height 400 gives [-20, 600]; content shorter than the
    // view gives maximum = minimum.
    const qreal minimum = origin(vertical) - before;
    const qreal maximum = std::max(minimum, origin(vertical) + contentSize + after - visibleExtent(vertical));
    return {minimum, maximum};
}

bool FlickableView::scrollsVertically() const
{
    if (!m_item)
        return true;
    // Flickable.HorizontalFlick = 1, VerticalFlick = 2, HorizontalAndVerticalFlick = 3,
    // AutoFlickDirection = 0, AutoFlickIfNeeded = 0xc.
    const int direction = m_item->property("flickableDirection").toInt();
    if (direction == 1)
        return false;
    if (direction == 2)
        return true;
    // With no fixed direction, the axis with more overflow wins, and ties go to vertical: content
    // 3000×1080 in a 1920×1080 view gives 1080 extra width against 0 extra height, so the view
    // scrolls horizontally.
    const qreal extraWidth = m_item->property("contentWidth").toReal() - m_item->width();
    const qreal extraHeight = m_item->property("contentHeight").toReal() - m_item->height();
    return extraHeight >= extraWidth;
}

QPropertyAnimation *FlickableView::runningScroll(bool vertical) const
{
    if (!m_item)
        return nullptr;
    auto *animation = m_item->findChild<QPropertyAnimation *>(QLatin1String(offsetProperty(vertical)),
                                                              Qt::FindDirectChildrenOnly);
    // A stopped or finished animation still exists as a child but is not reported.
    return animation && animation->state() == QAbstractAnimation::Running ? animation : nullptr;
}

void FlickableView::stopScroll(bool vertical)
{
    if (!m_item)
        return;
    if (auto *animation = m_item->findChild<QPropertyAnimation *>(QLatin1String(offsetProperty(vertical)),
                                                                  Qt::FindDirectChildrenOnly))
        animation->stop();
}

void FlickableView::scrollTo(bool vertical, qreal to, int duration)
{
    if (!m_item)
        return;
    const char *property = offsetProperty(vertical);
    const auto [minimum, maximum] = range(vertical);
    // Every target is clamped to range(), so callers may ask past either end.
    const qreal target = std::clamp(to, minimum, maximum);
    auto *animation = m_item->findChild<QPropertyAnimation *>(QLatin1String(property), Qt::FindDirectChildrenOnly);
    // A scroll already on its way to the same place goes on: a held key
    // asking for it again does not start it over and over.
    if (animation && duration > 0 && animation->state() == QAbstractAnimation::Running
        && std::abs(animation->endValue().toReal() - target) < 0.5)
        return;
    // Any other running scroll on this axis is stopped before it is jumped over or restarted.
    if (animation)
        animation->stop();
    if (duration <= 0) {
        setOffset(vertical, target);
        return;
    }
    // Created once per axis, parented to and named after the flickable's property so later calls
    // reuse it.
    if (!animation) {
        animation = new QPropertyAnimation(m_item, property, m_item);
        animation->setObjectName(QLatin1String(property));
        animation->setEasingCurve(QEasingCurve::OutCubic);
    }
    animation->setDuration(duration);
    // Starts from the current offset, so replacing a running scroll continues from wherever that
    // scroll had reached.
    animation->setStartValue(offset(vertical));
    animation->setEndValue(target);
    animation->start();
}

void FlickableView::forceLayout()
{
    if (m_item)
        QMetaObject::invokeMethod(m_item, "forceLayout");
}

QQuickItem *FlickableView::itemAtIndex(int index) const
{
    QQuickItem *item = nullptr;
    if (m_item)
        QMetaObject::invokeMethod(m_item, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
    // Null when there is no flickable or the call fails.
    return item;
}

// ---- TvPosterController ----

void TvPosterController::requestFocus()
{
    if (m_collection)
        m_collection->move(m_collection->current());
}

void TvPosterController::requestFocus(int index)
{
    if (m_collection)
        m_collection->move(index);
}

void TvPosterController::attach(TvPosterCollectionState *collection)
{
    if (m_collection == collection)
        return;
    m_collection = collection;
    emit attachedChanged();
}

void TvPosterController::detach(TvPosterCollectionState *collection)
{
    // Only the attached collection can detach, so a late call from one that was replaced leaves
    // the newer one in place.
    if (m_collection != collection)
        return;
    m_collection = nullptr;
    emit attachedChanged();
}

// ---- TvPosterCollectionState ----

TvPosterCollectionState::TvPosterCollectionState(QQuickItem *parent) : QQuickItem(parent)
{
    setObjectName(QStringLiteral("tv-scroll-transition"));
    // Off the traversal chain: collectFocusable, firstFocusableIn and focusNodeOf never pick the
    // region itself, only its tiles.
    setActiveFocusOnTab(false);
}

TvPosterCollectionState::~TvPosterCollectionState()
{
    // The controller is told to detach, so its attached property turns false.
    ++m_generation;
    if (m_controller)
        m_controller->detach(this);
}

void TvPosterCollectionState::bumpGeneration()
{
    // Every move, exit and item-count change bumps it; a pending focusAfterFrame only acts while
    // its captured value is still current.
    ++m_generation;
    emit generationChanged();
}

void TvPosterCollectionState::setCurrent(int index)
{
    if (m_current == index)
        return;
    m_current = index;
    emit currentChanged();
}

void TvPosterCollectionState::setItemCount(int count)
{
    // A negative count becomes 0; the bump drops any hand-over aimed at the old contents.
    count = std::max(0, count);
    if (m_itemCount == count)
        return;
    m_itemCount = count;
    bumpGeneration();
    resizeNodes();
    emit itemCountChanged();
}

void TvPosterCollectionState::resizeNodes()
{
    // Keeps current in [0, count - 1], or 0 when empty: a count going from 10 to 4 with current 7
    // makes it 3.
    setCurrent(std::min(m_current, std::max(m_itemCount - 1, 0)));
}

void TvPosterCollectionState::setColumns(int columns)
{
    // At least one column, so the divisions and modulos in move and handleKey never divide by
    // zero.
    columns = std::max(1, columns);
    if (m_columns == columns)
        return;
    m_columns = columns;
    emit columnsChanged();
}

void TvPosterCollectionState::setItemExtent(qreal extent)
{
    if (qFuzzyCompare(m_itemExtent, extent))
        return;
    m_itemExtent = extent;
    emit geometryChanged();
}

void TvPosterCollectionState::setSpacing(qreal spacing)
{
    if (qFuzzyCompare(m_spacing, spacing))
        return;
    m_spacing = spacing;
    emit geometryChanged();
}

void TvPosterCollectionState::setHorizontal(bool horizontal)
{
    if (m_horizontal == horizontal)
        return;
    m_horizontal = horizontal;
    emit horizontalChanged();
}

void TvPosterCollectionState::setUpExit(bool exits)
{
    if (m_upExit == exits)
        return;
    m_upExit = exits;
    emit exitsChanged();
}

void TvPosterCollectionState::setDownExit(bool exits)
{
    if (m_downExit == exits)
        return;
    m_downExit = exits;
    emit exitsChanged();
}

void TvPosterCollectionState::setController(TvPosterController *controller)
{
    if (m_controller == controller)
        return;
    // The old controller is detached before the new one attaches, so at most one controller points
    // here.
    if (m_controller)
        m_controller->detach(this);
    m_controller = controller;
    if (controller)
        controller->attach(this);
    emit controllerChanged();
}

void TvPosterCollectionState::setView(QQuickItem *view)
{
    if (m_view == view)
        return;
    m_view = view;
    emit viewChanged();
}

void TvPosterCollectionState::registerTile(int index, QQuickItem *tile)
{
    if (index < 0 || !tile)
        return;
    // A later registration for the same index replaces the earlier one; entries are QPointers, so
    // a destroyed delegate reads back as null.
    m_tiles.insert(index, tile);
}

QQuickItem *TvPosterCollectionState::tileAt(int index) const
{
    // Null for an index outside the count, a tile never registered, or one already destroyed.
    if (index < 0 || index >= m_itemCount)
        return nullptr;
    return m_tiles.value(index);
}

void TvPosterCollectionState::restoreFocus()
{
    move(m_current);
}

bool TvPosterCollectionState::focusInside() const
{
    QQuickWindow *w = window();
    QQuickItem *focused = w ? w->activeFocusItem() : nullptr;
    return focused && (focused == this || isAncestorOf(focused));
}

void TvPosterCollectionState::move(int index)
{
    // Without a view in a window, or with no items, nothing moves and current stays as it was.
    if (!m_view || !m_view->window() || m_itemCount == 0)
        return;
    const int c = std::clamp(index, 0, m_itemCount - 1);
    bumpGeneration();
    const int g = m_generation;
    setCurrent(c);

    // A row counts each tile as a line; a grid counts rows. Example: 5 columns, extent 200,
    // spacing 20, index 12 gives row 2, so the tile spans 440 to 640.
    const int line = m_horizontal ? c : c / m_columns;
    const qreal start = line * (m_itemExtent + m_spacing);
    const qreal end = start + m_itemExtent;
    const bool vertical = !m_horizontal;
    FlickableView view(m_view);
    const qreal origin = view.origin(vertical);
    const qreal visible = view.visibleExtent(vertical);
    // t is the offset relative to the origin, moved as little as possible: with 500 visible and
    // offset 0, end 640 lies beyond 500, so t becomes 140; a tile above the view aligns its start
    // instead.
    qreal t = view.offset(vertical) - origin;
    if (start < t)
        t = start;
    if (end > t + visible)
        t = end - visible;

    // The region takes focus before the jump, so focus stays inside while delegates are recreated
    // at the new position.
    forceActiveFocus(Qt::OtherFocusReason);
    // A duration of 0 jumps at once, then forceLayout creates the delegates there; focusAfterFrame
    // is not awaited and runs on after move returns.
    view.scrollTo(vertical, origin + t, 0);
    view.forceLayout();
    focusAfterFrame(c, g);
}

QCoro::Task<> TvPosterCollectionState::focusAfterFrame(int index, int generation)
{
    QPointer<TvPosterCollectionState> self(this);
    QPointer<QQuickWindow> w(window());
    if (w) {
        w->update();
        // Resumes on the window's next swapped frame, or once the 100 ms given to signalOrLimit
        // has passed.
        co_await signalOrLimit(w.data(), &QQuickWindow::frameSwapped, std::chrono::milliseconds(100));
    }
    // Gives up if the region is gone, a newer move, exit or resize came in, the index fell out of
    // range, or focus has left the region, so focus the user moved elsewhere is not taken back.
    if (!self || self->m_generation != generation || index >= self->m_itemCount || !self->focusInside())
        co_return;
    // A tile not yet registered leaves focus on the region.
    if (QQuickItem *tile = self->tileAt(index))
        tile->forceActiveFocus(Qt::OtherFocusReason);
}

void TvPosterCollectionState::leave()
{
    // A move on its way to a tile is dropped.
    bumpGeneration();
}

bool TvPosterCollectionState::handleKey(int key)
{
    const int n = m_itemCount;
    // With no items, every key is left unconsumed and goes to other handlers.
    if (n == 0)
        return false;
    const int c = m_current;
    if (m_horizontal) {
        switch (key) {
        case Qt::Key_Left:
            if (c == 0) {
                leave();
                emit exitedLeft();
            } else {
                move(c - 1);
            }
            return true;
        case Qt::Key_Right:
            // Arrow right on the last tile is consumed without moving.
            if (c + 1 < n)
                move(c + 1);
            return true;
        case Qt::Key_Down:
            // Up and down are left to other handlers unless the matching exit is enabled.
            if (!m_downExit)
                return false;
            leave();
            emit exitedDown(c);
            return true;
        case Qt::Key_Up:
            if (!m_upExit)
                return false;
            leave();
            emit exitedUp(c);
            return true;
        default:
            return false;
        }
    }
    const int k = m_columns;
    switch (key) {
    case Qt::Key_Left:
        if (c % k == 0) {
            leave();
            emit exitedLeft();
        } else {
            move(c - 1);
        }
        return true;
    case Qt::Key_Right:
        // Stops at the end of a row and at the last item, consuming the key either way.
        if (!(c + 1 == n || c % k == k - 1))
            move(c + 1);
        return true;
    case Qt::Key_Down:
        // Moves when a next row exists, clamped to the last item: with 12 items, 5 columns and
        // current 8, the next row starts at 10, so focus goes to min(13, 11) = 11. On the last row
        // the key is consumed even when downExit is off.
        if (k * (c / k + 1) < n) {
            move(std::min(c + k, n - 1));
        } else if (m_downExit) {
            leave();
            emit exitedDown(c);
        }
        return true;
    case Qt::Key_Up:
        // On the first row, arrow up exits only with upExit set; otherwise it is left unconsumed.
        if (c < k) {
            if (!m_upExit)
                return false;
            leave();
            emit exitedUp(c);
            return true;
        }
        move(c - k);
        return true;
    default:
        return false;
    }
}

void TvPosterCollectionState::keyPressEvent(QKeyEvent *event)
{
    // Unconsumed keys stay unaccepted and travel up to the parent items.
    event->setAccepted(handleKey(event->key()));
}

void TvPosterCollectionState::tileFocused(int index, QQuickItem *tile)
{
    if (index < 0 || index >= m_itemCount)
        return;
    // Focus reached by pointer or program updates current too, so a later move or restoreFocus
    // starts from the tile that really has focus.
    setCurrent(index);
    if (tile)
        keepVisibleAtEnd(tile, Motion::instance().scroll());
}

// ---- scrolling and focus helpers ----

void scrollFlickableTo(QQuickItem *flickable, bool vertical, qreal offset, int duration)
{
    FlickableView(flickable).scrollTo(vertical, offset, duration);
}

void keepVisibleAtEnd(QQuickItem *item, int duration)
{
    if (!item)
        return;
    // Walks every ancestor; items that are not flickables have no content and are skipped, so each
    // enclosing view is handled, innermost first.
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        FlickableView view(p);
        QQuickItem *content = view.content();
        if (!content)
            continue;
        const bool vertical = view.scrollsVertically();
        const QRectF rect = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        const qreal visible = view.visibleExtent(vertical);
        const qreal nearEdge = vertical ? rect.top() : rect.left();
        const qreal farEdge = vertical ? rect.bottom() : rect.right();
        // Where the running animation is heading counts as the offset.
        qreal heading = view.offset(vertical);
        // Using the destination of a running scroll keeps repeated key presses from measuring
        // against a half-way offset. Example: 1000 visible, heading 0, far edge at 1200 scrolls to
        // 200, clamped by scrollTo.
        if (QPropertyAnimation *running = view.runningScroll(vertical))
            heading = running->endValue().toReal();
        if (farEdge > heading + visible + 0.5)
            view.scrollTo(vertical, farEdge - visible, duration);
        else if (nearEdge < heading - 0.5)
            view.scrollTo(vertical, nearEdge, duration);
    }
}

void bringToTop(QQuickItem *item, int duration)
{
    if (!item || !item->window())
        return;
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        FlickableView view(p);
        QQuickItem *content = view.content();
        if (!content)
            continue;
        const QRectF rect = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        // Only the vertical offset is set, for every enclosing flickable; clamping stops views
        // that cannot bring the item all the way up.
        view.scrollTo(true, rect.top(), duration);
    }
}

QQuickItem *firstFocusableIn(QQuickItem *scope)
{
    if (!scope)
        return nullptr;
    QList<QQuickItem *> items;
    collectFocusable(scope, items);
    if (items.isEmpty())
        return nullptr;
    const QRectF area = sceneRect(scope);
    QList<QQuickItem *> shown;
    for (QQuickItem *item : items) {
        // Items that overlap the scope's scene rectangle are preferred; when none do, all
        // focusable items compete.
        if (sceneRect(item).intersects(area))
            shown.append(item);
    }
    if (shown.isEmpty())
        shown = items;
    std::stable_sort(shown.begin(), shown.end(), [](QQuickItem *a, QQuickItem *b) {
        const QRectF ra = sceneRect(a);
        const QRectF rb = sceneRect(b);
        // Tops within 0.5 count as one line and are ordered by left; the stable sort keeps tree
        // order for exact ties.
        if (std::abs(ra.top() - rb.top()) > 0.5)
            return ra.top() < rb.top();
        return ra.left() < rb.left();
    });
    return shown.first();
}

bool moveFocusInDirection(QQuickItem *root, int key)
{
    if (!root || !root->window())
        return false;
    QQuickItem *focused = root->window()->activeFocusItem();
    // Does nothing unless the focused item is root or lies inside it.
    if (!focused || !(focused == root || root->isAncestorOf(focused)))
        return false;
    QQuickItem *node = focusNodeOf(focused);
    // Distances are measured from the focus node, so an inner part of a tile that holds focus
    // navigates as the whole tile.
    const QRectF from = sceneRect(node);
    QList<QQuickItem *> items;
    collectFocusable(root, items);

    QQuickItem *best = nullptr;
    qreal bestBand = 0;
    qreal bestDistance = 0;
    qreal bestCross = 0;
    for (QQuickItem *candidate : items) {
        // The node itself, its ancestors and its descendants are never targets.
        if (candidate == node || candidate->isAncestorOf(node) || node->isAncestorOf(candidate))
            continue;
        const QRectF r = sceneRect(candidate);
        qreal distance = 0;
        bool overlaps = false;
        qreal cross = 0;
        switch (key) {
        case Qt::Key_Right:
            // A candidate must lie wholly past the leading edge, within 0.5; otherwise it is
            // skipped.
            if (r.left() < from.right() - 0.5)
                continue;
            distance = r.left() - from.right();
            overlaps = r.top() < from.bottom() && r.bottom() > from.top();
            cross = std::abs(r.center().y() - from.center().y());
            break;
        case Qt::Key_Left:
            if (r.right() > from.left() + 0.5)
                continue;
            distance = from.left() - r.right();
            overlaps = r.top() < from.bottom() && r.bottom() > from.top();
            cross = std::abs(r.center().y() - from.center().y());
            break;
        case Qt::Key_Down:
            if (r.top() < from.bottom() - 0.5)
                continue;
            distance = r.top() - from.bottom();
            overlaps = r.left() < from.right() && r.right() > from.left();
            cross = std::abs(r.center().x() - from.center().x());
            break;
        case Qt::Key_Up:
            if (r.bottom() > from.top() + 0.5)
                continue;
            distance = from.top() - r.bottom();
            overlaps = r.left() < from.right() && r.right() > from.left();
            cross = std::abs(r.center().x() - from.center().x());
            break;
        default:
            // A non-arrow key makes the call return false at once.
            return false;
        }
        // Ranking: a candidate sharing the node's row or column (band 0) beats any other; then the
        // smaller gap wins if it is smaller by more than 0.5; gaps within 0.5 of each other are
        // decided by the smaller centre offset across the axis. Example, moving right from x
        // 0–100, y 0–100: A at x 300 on the same row beats B at x 120, y 150–250, despite B's
        // smaller gap.
        const qreal band = overlaps ? 0 : 1;
        if (!best || band < bestBand || (band == bestBand && distance < bestDistance - 0.5)
            || (band == bestBand && std::abs(distance - bestDistance) <= 0.5 && cross < bestCross)) {
            best = candidate;
            bestBand = band;
            bestDistance = distance;
            bestCross = cross;
        }
    }
    if (!best)
        return false;
    best->forceActiveFocus(Qt::TabFocusReason);
    return true;
}

} // namespace velunaris
