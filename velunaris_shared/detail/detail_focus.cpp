/*
 * Carries out the detail page's focus moves. Each public move becomes a DetailOperation, which
 * resolveFocus turns into a DetailFocusTarget using the facts the page reports at that moment.
 * moveFocus then focuses a registered item at once, or starts a task that scrolls the page first
 * and focuses afterwards. Those tasks keep the object in a QPointer. After each await they stop if
 * it is gone or if a dialog or stacked screen now covers the page. Every focus node is a QPointer
 * set from QML and may be null or destroyed, so give and laidOut check each one before use.
 */
#include "detail_focus.h"

#include "app_shell.h"
#include "tasks.h"
#include "dialog_host.h"

#include <QQuickWindow>
#include <algorithm>
#include <chrono>

namespace velunaris {

// The four row controllers are parented to this object, so Qt deletes them with it; they back the
// CONSTANT controller properties.
DetailFocus::DetailFocus(QObject *parent)
    : QObject(parent), m_seasonsController(new TvPosterController(this)),
      m_episodesController(new TvPosterController(this)), m_sagaController(new TvPosterController(this)),
      m_castController(new TvPosterController(this))
{
}

// The Watch target does not depend on the page facts, so this skips resolveFocus.
void DetailFocus::focusWatch()
{
    moveFocus({DetailFocusTarget::Watch});
}

void DetailFocus::focusSeasons()
{
    perform(DetailOperation::FocusSeasons);
}

void DetailFocus::focusEpisodes(int index)
{
    // Goes straight to the remote episode list's target; `index` is passed on to its controller
    // unchanged.
    moveFocus({DetailFocusTarget::Episode, index});
}

void DetailFocus::focusCast()
{
    perform(DetailOperation::FocusCast);
}

void DetailFocus::showSaga()
{
    perform(DetailOperation::ShowSaga);
}

void DetailFocus::focusRelatedOrCast()
{
    perform(DetailOperation::FocusRelatedOrCast);
}

void DetailFocus::focusRelatedOrCastBeforeCast()
{
    perform(DetailOperation::FocusRelatedOrCastBeforeCast);
}

void DetailFocus::focusBeforeRelated()
{
    perform(DetailOperation::FocusBeforeRelated);
}

void DetailFocus::focusAfterVersions()
{
    perform(DetailOperation::FocusAfterVersions);
}

void DetailFocus::focusAfterJumps()
{
    perform(DetailOperation::FocusAfterJumps);
}

void DetailFocus::leaveRow(Row row, Exit exit)
{
    // The casts rely on Row/DetailRow and Exit/DetailExit declaring their members in the same
    // order (SeasonsRow is Seasons, ExitLeft is Left, and so on).
    perform(rowExit(DetailRow(row), DetailExit(exit)));
}

void DetailFocus::jump(Jump jump)
{
    // Jump and DetailJump must match in order too; `television` decides whether Episodes and
    // Distribution focus a row or only scroll to it.
    perform(jumpOperation(DetailJump(jump), facts().television));
}

void DetailFocus::leaveSection(DetailSection section, bool up)
{
    perform(sectionExit(section, up));
}

bool DetailFocus::pageKey(int key)
{
    // A missing screen or window leaves `focused` null, so no `holds` test can succeed; only the
    // direction search below can still take the key.
    QQuickWindow *window = m_screen ? m_screen->window() : nullptr;
    QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    const auto holds = [focused](QQuickItem *node) {
        return node && focused && (focused == node || node->isAncestorOf(focused));
    };
    const DetailFocusFacts shown = facts();
    // On television, Down from the back button goes to the watch button.
    if (shown.television && key == Qt::Key_Down && holds(m_backFocus)) {
        focusWatch();
        return true;
    }
    // Up from the first plain episode tile calls the seasons controller directly, with no scroll,
    // since the seasons row sits just above.
    if (key == Qt::Key_Up && holds(m_firstEpisodeFocus)) {
        m_seasonsController->requestFocus(shown.seasonTile);
        return true;
    }
    // Arrows nothing else took: the nearest element in that direction.
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    // Off television, unclaimed arrows return false, so the key goes on to other handlers.
    if (shown.television && arrow)
        return moveFocusInDirection(m_screen, key);
    return false;
}

void DetailFocus::perform(DetailOperation operation)
{
    // The facts are asked for again on every move, so a decision always reflects the page as
    // currently shown.
    moveFocus(resolveFocus(operation, facts()));
}

void DetailFocus::moveFocus(DetailFocusTarget target)
{
    using T = DetailFocusTarget;
    switch (target.kind) {
    case T::None:
        return;
    case T::Back:
        give(m_backFocus);
        return;
    case T::Sections:
        give(m_sectionsFocus);
        return;
    case T::Watch:
        // Watch is asynchronous because the page first scrolls back to its top.
        startTask(this, focusWatchTask(), TaskFailures::Ignore);
        return;
    case T::Version:
        give(versionNode(target.index));
        return;
    case T::Season:
        // The season tile is read from the facts when the scroll ends, not when the move started.
        startTask(this, focusSectionTask(m_seasonsAnchor, [this] { m_seasonsController->requestFocus(facts().seasonTile); }), TaskFailures::Ignore);
        return;
    case T::Episode:
        // The episode index is captured now, at the time of the move.
        startTask(this, focusSectionTask(m_episodesAnchor, [this, index = target.index] { m_episodesController->requestFocus(index); }), TaskFailures::Ignore);
        return;
    case T::PlainEpisode:
        // Plain episode tiles take the focus at once, then are scrolled into view.
        give(plainEpisodeNode(target.index), true);
        return;
    case T::SagaPoster:
        startTask(this, focusSectionTask(m_sagaAnchor, [this] { m_sagaController->requestFocus(0); }), TaskFailures::Ignore);
        return;
    case T::SagaHeading:
        // Scrolls without focusing anything or waiting, placing the heading 5% of the view height
        // below the top. Example: heading at 1200 in a view 800 high gives 1200 − 40 = 1160. The
        // scroll takes 250 ms, or is instant when motion is off.
        if (laidOut(m_sagaAnchor)) {
            QQuickItem *content = FlickableView(m_scrollView).content();
            const qreal top = m_sagaAnchor->mapToItem(content, QPointF(0, 0)).y();
            scrollFlickableTo(m_scrollView, true, top - 0.05 * m_scrollView->height(),
                              Motion::instance().enabled() ? 250 : 0);
        }
        return;
    case T::CastCard:
        startTask(this, focusSectionTask(m_castAnchor, [this] { m_castController->requestFocus(0); }), TaskFailures::Ignore);
        return;
    case T::CastSection:
        // The cast section itself takes the focus through the distribution node once the scroll
        // has ended.
        startTask(this, focusSectionTask(m_castAnchor, [this] { give(m_distributionFocus); }), TaskFailures::Ignore);
        return;
    case T::SeasonsRow:
        // An empty action means the task only scrolls.
        startTask(this, focusSectionTask(m_seasonsAnchor, {}), TaskFailures::Ignore);
        return;
    case T::CastHeading:
        startTask(this, focusSectionTask(m_castAnchor, {}), TaskFailures::Ignore);
        return;
    }
}

void DetailFocus::give(QQuickItem *node, bool keepVisible)
{
    // Null, windowless or hidden nodes are skipped silently, so a move toward an item that is not
    // shown does nothing.
    if (!node || !node->window() || !node->isVisible())
        return;
    node->forceActiveFocus(Qt::OtherFocusReason);
    if (keepVisible)
        keepVisibleAtEnd(node, Motion::instance().scroll());
}

void DetailFocus::registerVersionChip(int index, QQuickItem *chip)
{
    // Negative indexes and null items are ignored; a second registration for the same index
    // replaces the first.
    if (index >= 0 && chip)
        m_versionNodes.insert(index, chip);
}

void DetailFocus::registerEpisode(int index, QQuickItem *tile)
{
    if (index >= 0 && tile)
        m_episodeNodes.insert(index, tile);
}

QQuickItem *DetailFocus::versionNode(int index) const
{
    // Unregistered or destroyed chips give nullptr, which give then ignores.
    return m_versionNodes.value(index);
}

QQuickItem *DetailFocus::plainEpisodeNode(int index) const
{
    // Tile 0 is the separately registered first-episode node, not an entry of the hash.
    if (index == 0)
        return m_firstEpisodeFocus;
    return m_episodeNodes.value(index);
}

bool DetailFocus::laidOut(QQuickItem *anchor) const
{
    // True only when the anchor is shown inside the scroll view and that view has content, so
    // mapping the anchor into the content gives a real scroll offset.
    return anchor && m_scrollView && anchor->window() && anchor->isVisible() && m_scrollView->isAncestorOf(anchor)
        && FlickableView(m_scrollView).content();
}

bool DetailFocus::isTopmost() const
{
    QQuickItem *screen = m_screen;
    if (!screen)
        return true;
    // An open dialog counts only when it belongs to the page's own window.
    if (DialogHost *dialogs = DialogHost::forContext(screen);
        dialogs && dialogs->window() == screen->window() && dialogs->isOpen())
        return false;
    // A page shown outside any screen stack counts as the topmost screen.
    QQuickItem *child = screen;
    // The nearest QQuickStackView ancestor decides: the page is topmost only if that stack's
    // current item is the branch holding it. After another screen is pushed, currentItem is that
    // screen and this returns false.
    for (QQuickItem *p = screen->parentItem(); p; child = p, p = p->parentItem()) {
        if (p->inherits("QQuickStackView"))
            return p->property("currentItem").value<QQuickItem *>() == child;
    }
    return true;
}

QCoro::Task<> DetailFocus::focusSectionTask(QPointer<QQuickItem> anchor, std::function<void()> action)
{
    // The coroutine resumes later, when this object may already be deleted; `self` detects that.
    QPointer<DetailFocus> self(this);
    if (!laidOut(anchor))
        co_return;
    QQuickItem *content = FlickableView(m_scrollView).content();
    // Targets 12% of the view height above the anchor. Example: anchor at 2000 in a view 1000 high
    // gives 1880; scrollPageTo clamps the offset.
    const qreal top = anchor->mapToItem(content, QPointF(0, 0)).y();
    co_await scrollPageTo(m_scrollView, top - 0.12 * m_scrollView->height(), Motion::instance().scroll());
    // A dialog or screen may have opened during the scroll; the focus is then left where it is.
    if (!self || !self->isTopmost())
        co_return;
    if (action)
        action();
}

QCoro::Task<> DetailFocus::focusWatchTask()
{
    QPointer<DetailFocus> self(this);
    if (m_scrollView)
        co_await scrollPageTo(m_scrollView, 0, Motion::instance().page());
    if (!self)
        co_return;
    QPointer<QQuickWindow> window = m_watchFocus ? m_watchFocus->window() : nullptr;
    if (window) {
        // Requests a frame and waits for it to finish, at most 100 ms, so the focus lands after
        // the scrolled page has been drawn.
        window->update();
        co_await signalOrLimit(window.data(), &QQuickWindow::afterFrameEnd, std::chrono::milliseconds(100));
    }
    // Like the section moves, this one leaves the focus in a dialog (or a
    // screen) that opened over the page meanwhile.
    if (!self || !self->m_watchFocus || !self->isTopmost())
        co_return;
    // The re-checks above guarantee `m_watchFocus` is still alive here.
    self->m_watchFocus->forceActiveFocus(Qt::OtherFocusReason);
}

} // namespace velunaris
