/*
 * Holds the pure focus decisions, the page-scroll wait and the section wrapper that DetailFocus
 * relies on. sectionExit, rowExit and jumpOperation map a key or button to a DetailOperation.
 * resolveFocus turns that operation and the page facts into a target, falling through to later
 * operations when a section is absent. scrollPageTo completes when a page scroll has ended by
 * polling the view's animation. DetailNavigationSection hands unclaimed Up/Down presses to
 * DetailFocus::leaveSection and, while active, scrolls a newly focused descendant into view after
 * the next frame.
 */
#include "detail_navigation.h"

#include "app_shell.h"
#include "tasks.h"
#include "detail_focus.h"
#include "tv_navigation.h"

#include <QCoroTimer>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QQuickWindow>
#include <chrono>

namespace velunaris {

// ---- decisions ----

DetailOperation sectionExit(DetailSection section, bool up)
{
    // Each enumerator is handled; the trailing None is reached only for an out-of-range value.
    switch (section) {
    case DetailSection::ActionRow:
        return up ? DetailOperation::FocusBack : DetailOperation::FocusSections;
    case DetailSection::JumpBar:
        return up ? DetailOperation::FocusWatch : DetailOperation::FocusAfterJumps;
    case DetailSection::Versions:
        return up ? DetailOperation::FocusSections : DetailOperation::FocusAfterVersions;
    case DetailSection::Cast:
        // Down from the cast section wraps round to the watch button at the top.
        return up ? DetailOperation::FocusRelatedOrCastBeforeCast : DetailOperation::FocusWatch;
    }
    return DetailOperation::None;
}

DetailOperation rowExit(DetailRow row, DetailExit exit)
{
    switch (row) {
    case DetailRow::Seasons:
        // Left and Up from the seasons row both go to the watch button.
        return exit == DetailExit::Down ? DetailOperation::LeaveSeasonsDown : DetailOperation::FocusWatch;
    case DetailRow::Episodes:
        return exit == DetailExit::Down ? DetailOperation::FocusRelatedOrCast : DetailOperation::FocusSeasons;
    case DetailRow::Saga:
        // Up from the saga row goes to whatever precedes the related titles: last episode, season,
        // last version or watch.
        return exit == DetailExit::Down ? DetailOperation::FocusCast : DetailOperation::FocusBeforeRelated;
    case DetailRow::Cast:
        return exit == DetailExit::Down ? DetailOperation::FocusWatch : DetailOperation::FocusRelatedOrCastBeforeCast;
    }
    return DetailOperation::None;
}

DetailOperation jumpOperation(DetailJump jump, bool television)
{
    switch (jump) {
    case DetailJump::Presentation:
        return DetailOperation::FocusWatch;
    case DetailJump::Episodes:
        // Off television these buttons only scroll; nothing is focused.
        return television ? DetailOperation::FocusSeasons : DetailOperation::ScrollToSeasons;
    case DetailJump::Saga:
        return DetailOperation::ShowSaga;
    case DetailJump::Distribution:
        return television ? DetailOperation::FocusCast : DetailOperation::ScrollToCast;
    }
    return DetailOperation::None;
}

DetailFocusTarget resolveFocus(DetailOperation operation, const DetailFocusFacts &facts)
{
    using T = DetailFocusTarget;
    switch (operation) {
    case DetailOperation::None:
        return {};
    case DetailOperation::FocusBack:
        return {T::Back};
    case DetailOperation::FocusSections:
        return {T::Sections};
    case DetailOperation::FocusWatch:
        return {T::Watch};
    case DetailOperation::FocusAfterJumps:
        // Falls through when sections are missing. Example: no versions, no seasons, a saga,
        // television: AfterJumps leads to AfterVersions, then RelatedOrCast, then ShowSaga, and
        // finally SagaPoster.
        if (facts.versionCount > 0)
            return {T::Version, 0};
        return resolveFocus(DetailOperation::FocusAfterVersions, facts);
    case DetailOperation::FocusAfterVersions:
        if (facts.hasSeasons)
            return {T::Season};
        return resolveFocus(DetailOperation::FocusRelatedOrCast, facts);
    case DetailOperation::FocusSeasons:
        return {T::Season};
    case DetailOperation::LeaveSeasonsDown:
        if (facts.episodeCount == 0)
            return resolveFocus(DetailOperation::FocusRelatedOrCast, facts);
        // Example: on a desktop with 8 episodes remoteEpisodes() is false, giving PlainEpisode 0;
        // with 13 it is true, giving Episode 0.
        return facts.remoteEpisodes() ? T{T::Episode, 0} : T{T::PlainEpisode, 0};
    case DetailOperation::FocusCast:
        return {facts.castEmpty ? T::CastSection : T::CastCard};
    case DetailOperation::ShowSaga:
        // Without a saga row there is nothing to show, so no move happens.
        if (!facts.hasSaga)
            return {};
        return {facts.television ? T::SagaPoster : T::SagaHeading};
    case DetailOperation::FocusRelatedOrCast:
        return resolveFocus(facts.hasSaga ? DetailOperation::ShowSaga : DetailOperation::FocusCast, facts);
    case DetailOperation::FocusRelatedOrCastBeforeCast:
        // Without a saga this resolves like FocusBeforeRelated, skipping the cast row it was
        // called from.
        return resolveFocus(facts.hasSaga ? DetailOperation::ShowSaga : DetailOperation::FocusBeforeRelated, facts);
    case DetailOperation::FocusBeforeRelated:
        // The last episode: in the plain list (a desktop with few episodes)
        // its tile, which the remote list's controller cannot reach.
        if (facts.episodeCount > 0)
            return {facts.remoteEpisodes() ? T::Episode : T::PlainEpisode, facts.episodeCount - 1};
        // Example: a desktop season of 20 episodes lands on Episode 19; with none, the season tile
        // is next.
        if (facts.hasSeasons)
            return {T::Season};
        if (facts.versionCount > 0)
            return {T::Version, facts.versionCount - 1};
        return {T::Watch};
    case DetailOperation::ScrollToSeasons:
        return {T::SeasonsRow};
    case DetailOperation::ScrollToCast:
        return {T::CastHeading};
    }
    return {};
}

// ---- scrolling ----

QCoro::Task<> scrollPageTo(QQuickItem *flickable, qreal offset, int duration)
{
    // A null view completes at once.
    if (!flickable)
        co_return;
    FlickableView view(flickable);
    view.scrollTo(true, offset, duration);
    // With no duration there is no animation to wait for.
    if (duration <= 0)
        co_return;
    // When no scroll animation is running, there is nothing to wait for.
    QPointer<QPropertyAnimation> animation = view.runningScroll(true);
    if (!animation)
        co_return;
    // Another scroll may take the animation over: it then ends later, and
    // the limit keeps this wait short. The wait looks at the animation on a
    // timer instead of waiting for its signal: the view's one animation
    // serves every scroll, and a wait for its signal was seen to hang when
    // a second scroll reused it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(duration + 100);
    // (Each pause ends early when the animation goes with its view.)
    while (animation && animation->state() == QAbstractAnimation::Running && std::chrono::steady_clock::now() < limit)
        co_await signalOrLimit(animation.data(), &QObject::destroyed, std::chrono::milliseconds(8));
}

// ---- DetailNavigationSection ----

DetailNavigationSection::DetailNavigationSection(QQuickItem *parent) : QQuickItem(parent)
{
    // The wrapper itself never takes the focus through Tab.
    setActiveFocusOnTab(false);
}

void DetailNavigationSection::setActive(bool active)
{
    // Equal values emit nothing.
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
}

DetailFocus *DetailNavigationSection::navigation() const
{
    return m_navigation;
}

void DetailNavigationSection::setNavigation(DetailFocus *navigation)
{
    if (m_navigation == navigation)
        return;
    m_navigation = navigation;
    emit navigationChanged();
}

void DetailNavigationSection::setSection(Section section)
{
    if (m_section == section)
        return;
    m_section = section;
    emit sectionChanged();
}

void DetailNavigationSection::keyPressEvent(QKeyEvent *event)
{
    // Key releases never come here; presses and auto-repeats do.
    const int key = event->key();
    // Inactive sections, a missing navigation and any other key are ignored, so the event travels
    // on to the parent.
    if (!m_active || !m_navigation || (key != Qt::Key_Up && key != Qt::Key_Down)) {
        event->ignore();
        return;
    }
    // The cast relies on Section and DetailSection declaring their members in the same order.
    m_navigation->leaveSection(DetailSection(m_section), key == Qt::Key_Up);
    event->accept();
}

void DetailNavigationSection::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange) {
        // Drops the old window's connection before connecting to the new one; leaving the scene
        // leaves nothing connected.
        QObject::disconnect(m_focusConnection);
        if (value.window)
            m_focusConnection = connect(value.window, &QQuickWindow::activeFocusItemChanged, this,
                                        &DetailNavigationSection::focusMoved);
    }
    QQuickItem::itemChange(change, value);
}

void DetailNavigationSection::focusMoved()
{
    QQuickItem *focused = window() ? window()->activeFocusItem() : nullptr;
    // Only focus that lands inside this section while it is active triggers the scroll.
    if (m_active && focused && isAncestorOf(focused))
        startTask(this, keepFocusInView(), TaskFailures::Ignore);
}

QCoro::Task<> DetailNavigationSection::keepFocusInView()
{
    QPointer<DetailNavigationSection> self(this);
    QPointer<QQuickWindow> w(window());
    if (!w)
        co_return;
    w->update();
    // Waits for the frame to end, at most 100 ms, so the focused item's geometry is current; every
    // condition is checked again afterwards.
    co_await signalOrLimit(w.data(), &QQuickWindow::afterFrameEnd, std::chrono::milliseconds(100));
    if (!self || !w || !self->isVisible() || !self->m_active)
        co_return;
    QQuickItem *focused = w->activeFocusItem();
    // The focus may have moved during the wait, so the check is made on the item focused now.
    if (focused && self->isAncestorOf(focused))
        keepVisibleAtEnd(focused, Motion::instance().scroll());
}

} // namespace velunaris
