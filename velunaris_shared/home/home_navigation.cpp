/*
 * Tracks the current home section and moves the keyboard or remote focus between the side menu,
 * the search button and the content. Navigating clears the search without signals, emits
 * sectionChanged, has the search announce what it cleared, then emits navigated. On television,
 * focus enters the content after the next frame; while the content's page is pending, enterContent
 * only sets m_enterWhenShown and setContentPending completes the entry once the page shows. give
 * cancels that deferred entry whenever focus is sent elsewhere.
 */
#include "home_navigation.h"

#include "app_shell.h"
#include "tasks.h"
#include "home_search.h"
#include "tv_navigation.h"

#include <QQuickWindow>
#include <chrono>
#include <utility>

namespace velunaris {

namespace {

bool isBackKey(int key)
{
    return key == Qt::Key_Back || key == Qt::Key_Escape;
}

} // namespace

HomeNavigation::HomeNavigation(HomeSearch *search, QObject *parent) : QObject(parent), m_search(search) {}

void HomeNavigation::setMenuExpanded(bool expanded)
{
    if (m_menuExpanded == expanded)
        return;
    m_menuExpanded = expanded;
    emit menuExpandedChanged();
}

// ---- focus nodes ----

void HomeNavigation::setSearchFocus(QQuickItem *item)
{
    if (m_searchFocus == item)
        return;
    m_searchFocus = item;
    emit focusNodesChanged();
}

void HomeNavigation::setCatalogScope(QQuickItem *item)
{
    if (m_catalogScope == item)
        return;
    m_catalogScope = item;
    emit focusNodesChanged();
}

void HomeNavigation::setFeatureFocus(QQuickItem *item)
{
    if (m_featureFocus == item)
        return;
    m_featureFocus = item;
    emit focusNodesChanged();
}

void HomeNavigation::registerMenuEntry(Section section, QQuickItem *entry)
{
    // Values outside the five sections are ignored, so a bad index from QML never writes past the
    // array.
    if (const std::optional<Section> known = sectionFromIndex(int(section)))
        m_menuEntries[std::size_t(*known)] = entry;
}

QQuickItem *HomeNavigation::menuFocus(Section section) const
{
    const std::optional<Section> known = sectionFromIndex(int(section));
    return known ? m_menuEntries[std::size_t(*known)].data() : nullptr;
}

void HomeNavigation::give(QQuickItem *item)
{
    // The focus goes elsewhere: a page still being made does not take it.
    m_enterWhenShown = false;
    if (item)
        item->forceActiveFocus(Qt::OtherFocusReason);
}

bool HomeNavigation::focusWithin(QQuickItem *scope) const
{
    // An item with no window cannot hold the active focus; the scope counts as focused when it or
    // any descendant has it.
    if (!scope || !scope->window())
        return false;
    QQuickItem *focused = scope->window()->activeFocusItem();
    return focused && (focused == scope || scope->isAncestorOf(focused));
}

// ---- navigation ----

void HomeNavigation::navigate(Section section)
{
    const std::optional<Section> known = sectionFromIndex(int(section));
    if (!known)
        return;
    // Computed before assignment so re-selecting the current section still clears the search and
    // emits navigated, but not sectionChanged.
    const bool sectionChanges = m_section != *known;
    m_section = *known;
    // Cleared before sectionChanged and announced after it, so listeners of the section already
    // see an empty search.
    const HomeSearch::Cleared cleared = m_search->clear();
    if (sectionChanges)
        emit sectionChanged();
    m_search->announce(cleared);
    emit navigated();
    if (m_television)
        enterContentAfterFrame();
}

QCoro::Task<> HomeNavigation::enterContentAfterFrame()
{
    QPointer<HomeNavigation> self(this);
    // With no window the frame wait is skipped; with no catalog scope nothing is entered.
    QPointer<QQuickWindow> window(m_catalogScope ? m_catalogScope->window() : nullptr);
    if (window) {
        window->update();
        // Waits for the next swapped frame, up to 100 ms, so the new content is drawn before its
        // first focusable item is looked for.
        co_await signalOrLimit(window.data(), &QQuickWindow::frameSwapped, std::chrono::milliseconds(100));
    }
    if (!self || !self->m_catalogScope)
        co_return;
    self->enterContent();
}

void HomeNavigation::setContentPending(bool pending)
{
    if (m_contentPending == pending)
        return;
    m_contentPending = pending;
    emit contentPendingChanged();
    // The page the focus was to enter shows now: it gets its tiles at its
    // first frame, the focus enters it after that.
    if (!pending && std::exchange(m_enterWhenShown, false))
        enterContentAfterFrame();
}

void HomeNavigation::enterContent()
{
    // The page's items may not exist yet; the request is remembered and replayed when
    // contentPending turns false.
    if (m_contentPending) {
        m_enterWhenShown = true;
        return;
    }
    m_enterWhenShown = false;
    if (QQuickItem *first = firstFocusableIn(m_catalogScope))
        first->forceActiveFocus(Qt::OtherFocusReason);
}

void HomeNavigation::focusSearch()
{
    give(m_searchFocus);
}

void HomeNavigation::focusMenu()
{
    give(menuFocus(m_section));
}

void HomeNavigation::back()
{
    // Only the side menu closes the application: from anywhere else (the
    // content, the search button, the header's buttons) focus goes back to
    // the menu first.
    for (const QPointer<QQuickItem> &entry : m_menuEntries) {
        if (focusWithin(entry)) {
            emit closeApplicationRequested();
            return;
        }
    }
    focusMenu();
}

bool HomeNavigation::menuKey(Section section, int key)
{
    const int index = int(section);
    switch (key) {
    case Qt::Key_Right:
        enterContent();
        return true;
    case Qt::Key_Up:
        // Up from the first entry goes to the search button; down from the last entry stays on it.
        give(index == 0 ? m_searchFocus.data() : menuFocus(Section(index - 1)));
        return true;
    case Qt::Key_Down:
        give(menuFocus(Section(std::min(index + 1, kSectionCount - 1))));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
    case Qt::Key_Space:
        navigate(section);
        return true;
    default:
        return false;
    }
}

bool HomeNavigation::searchKey(int key)
{
    switch (key) {
    case Qt::Key_Down:
        enterContent();
        return true;
    case Qt::Key_Left:
        focusMenu();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
    case Qt::Key_Space:
        m_search->tvSearch();
        return true;
    default:
        return false;
    }
}

bool HomeNavigation::directionalKey(QQuickItem *root, int key)
{
    // Outside television both back and arrow keys return false, leaving them to the caller.
    if (isBackKey(key)) {
        if (!m_television)
            return false;
        back();
        return true;
    }
    if (!m_television)
        return false;
    return moveFocusInDirection(root, key);
}

void HomeNavigation::featureFocused(QQuickItem *banner)
{
    // The whole banner stays in view, its title and synopsis with its
    // button.
    bringToTop(banner ? banner : m_featureFocus.data(), Motion::instance().scroll());
}

} // namespace velunaris
