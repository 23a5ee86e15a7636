/*
 * Backs the home screen's QML: the current section, the search and filters, which content view to
 * show, the matching works, the featured work and the newest works. Store changes, search criteria
 * changes and navigation all lead to rebuild, which recomputes the content from the store. Focus
 * targets are QML items registered through setters; on television the key handlers move focus
 * among menu, search, banner and content and report whether they consumed the key. Opening a work
 * emits a request, waits until the detail page reports its closing, then syncs the store when it
 * has a user.
 */
#include "home.h"

#include "app_shell.h"
#include "dialog_host.h"
#include "discovery.h"
#include "experience_widgets.h"
#include "notifications_sheet.h"

#include <QCoroSignal>
#include <QGuiApplication>
#include <QQuickWindow>
#include <chrono>

namespace velunaris {

namespace {

bool isBackKey(int key)
{
    return key == Qt::Key_Back || key == Qt::Key_Escape;
}

} // namespace

VelunarisHomeState::VelunarisHomeState(QObject *parent)
    : QObject(parent),
      m_matches(new TitleListModel(this)),
      m_fresh(new TitleListModel(this)),
      m_actions(new HomeHeaderActions(this)),
      m_search(new HomeSearch(this))
{
    // The search's signals are re-emitted under this object's names; a change of criteria rebuilds
    // the content.
    connect(m_search, &HomeSearch::queryChanged, this, &VelunarisHomeState::queryChanged);
    connect(m_search, &HomeSearch::searchTextChanged, this, &VelunarisHomeState::searchTextChanged);
    connect(m_search, &HomeSearch::filtersChanged, this, &VelunarisHomeState::filtersChanged);
    connect(m_search, &HomeSearch::criteriaChanged, this, &VelunarisHomeState::rebuild);
}

VelunarisHomeState::~VelunarisHomeState()
{
    disconnect(m_storeConnection);
}

void VelunarisHomeState::setStore(AppData *store)
{
    if (m_store == store)
        return;
    // The old store's connection is dropped first, so its changes no longer rebuild this screen.
    disconnect(m_storeConnection);
    m_store = store;
    m_matches->setStore(store);
    m_fresh->setStore(store);
    if (store)
        m_storeConnection = connect(store, &AppData::changed, this, &VelunarisHomeState::storeNotified);
    // The mode is recorded so that storeNotified emits layoutChanged only when it actually
    // changes.
    m_television = television();
    emit storeChanged();
    emit layoutChanged();
    // Fills the content for the new store; a null store leaves it as it was, since rebuild returns
    // early.
    storeNotified();
}

void VelunarisHomeState::storeNotified()
{
    if (const bool tv = television(); tv != m_television) {
        m_television = tv;
        emit layoutChanged();
    }
    emit storeStateChanged();
    rebuild();
}

void VelunarisHomeState::setWindowWidth(qreal width)
{
    if (qFuzzyCompare(m_windowWidth, width))
        return;
    m_windowWidth = width;
    emit layoutChanged();
}

void VelunarisHomeState::rebuild()
{
    if (!m_store)
        return;
    const AppData &store = *m_store;
    const QString query = m_search->query();
    const BrowseFilters &filters = m_search->filters();
    // Maps the computed kind onto the QML-facing content view.
    switch (chooseContent(store, m_section, query, filters)) {
    case ContentKind::Loading:
        m_contentView = Loading;
        break;
    case ContentKind::Account:
        m_contentView = Account;
        break;
    case ContentKind::Discover:
        m_contentView = Discover;
        break;
    case ContentKind::CatalogGrid:
        m_contentView = CatalogGrid;
        break;
    case ContentKind::Failure:
        m_contentView = Failure;
        break;
    }
    // Matches are computed only for the catalog grid; other views get an empty list.
    m_matches->setWorks(m_contentView == CatalogGrid ? matchingWorks(store, m_section, query, filters)
                                                     : std::vector<TitleGroup>());

    // The discover page's featured work and newest works.
    WorkRef featured;
    // The first work with a backdrop, else the first work; it stays invalid for an empty catalog.
    for (const TitleGroup &group : store.titles()) {
        if (!group.backdrop().isEmpty()) {
            featured = WorkRef(group);
            break;
        }
    }
    if (!featured.valid() && !store.titles().empty())
        featured = WorkRef(store.titles().front());
    m_featured = featured;
    // The first 20 works in store order, or all of them when there are fewer.
    std::vector<TitleGroup> fresh(store.titles().begin(),
                                  store.titles().begin() + std::min<std::size_t>(20, store.titles().size()));
    m_fresh->setWorks(std::move(fresh));
    // A single signal once every part of the content is updated.
    emit contentChanged();
}

void VelunarisHomeState::setMenuExpanded(bool expanded)
{
    if (m_menuExpanded == expanded)
        return;
    m_menuExpanded = expanded;
    emit menuExpandedChanged();
}

// ---- focus nodes ----

void VelunarisHomeState::setSearchFocus(QQuickItem *item)
{
    if (m_searchFocus == item)
        return;
    m_searchFocus = item;
    emit focusNodesChanged();
}

void VelunarisHomeState::setCatalogScope(QQuickItem *item)
{
    if (m_catalogScope == item)
        return;
    m_catalogScope = item;
    emit focusNodesChanged();
}

void VelunarisHomeState::setFeatureFocus(QQuickItem *item)
{
    if (m_featureFocus == item)
        return;
    m_featureFocus = item;
    emit focusNodesChanged();
}

void VelunarisHomeState::registerMenuEntry(Section section, QQuickItem *entry)
{
    // Sections that sectionFromIndex does not accept are not stored.
    if (const std::optional<Section> known = sectionFromIndex(int(section)))
        m_menuEntries[std::size_t(*known)] = entry;
}

QQuickItem *VelunarisHomeState::menuFocus(Section section) const
{
    const std::optional<Section> known = sectionFromIndex(int(section));
    return known ? m_menuEntries[std::size_t(*known)].data() : nullptr;
}

void VelunarisHomeState::give(QQuickItem *item)
{
    // A null item is ignored, so unregistered nodes can be passed.
    if (item)
        item->forceActiveFocus(Qt::OtherFocusReason);
}

bool VelunarisHomeState::focusWithin(QQuickItem *scope) const
{
    if (!scope || !scope->window())
        return false;
    QQuickItem *focused = scope->window()->activeFocusItem();
    // True when the focused item is the scope itself or inside it; a scope outside any window
    // never holds focus.
    return focused && (focused == scope || scope->isAncestorOf(focused));
}

// ---- header ----

QString VelunarisHomeState::searchButtonLabel() const
{
    return m_search->buttonLabel();
}

QString VelunarisHomeState::failureText() const
{
    if (m_store && m_store->catalogError())
        return *m_store->catalogError();
    return QStringLiteral("Le catalogue est momentanément indisponible.");
}

QString VelunarisHomeState::catalogNotice() const
{
    return m_store ? m_store->catalogError().value_or(QString()) : QString();
}

// ---- navigation ----

void VelunarisHomeState::navigate(Section section)
{
    const std::optional<Section> known = sectionFromIndex(int(section));
    if (!known)
        return;
    // Choosing the current section again still clears the search and rebuilds, but emits no
    // sectionChanged.
    const bool sectionChanges = m_section != *known;
    m_section = *known;
    const HomeSearch::Cleared cleared = m_search->clear();
    if (sectionChanges)
        emit sectionChanged();
    // The search's changes are announced only after the section signal.
    m_search->announce(cleared);
    rebuild();
    // On television, focus enters the new content once it has been drawn.
    if (television())
        enterContentAfterFrame();
}

QCoro::Task<> VelunarisHomeState::enterContentAfterFrame()
{
    QPointer<VelunarisHomeState> self(this);
    // The window is taken before suspending, while the scope is known to exist.
    QPointer<QQuickWindow> window(m_catalogScope ? m_catalogScope->window() : nullptr);
    if (window) {
        window->update();
        // Waits for the next swapped frame, at most 100 ms, so the new content's items can take
        // focus.
        co_await qCoro(window.data(), &QQuickWindow::frameSwapped, std::chrono::milliseconds(100));
    }
    // The object or the scope may have gone during the wait.
    if (!self || !self->m_catalogScope)
        co_return;
    self->enterContent();
}

void VelunarisHomeState::enterContent()
{
    if (QQuickItem *first = firstFocusableIn(m_catalogScope))
        first->forceActiveFocus(Qt::OtherFocusReason);
}

void VelunarisHomeState::focusSearch()
{
    give(m_searchFocus);
}

void VelunarisHomeState::focusMenu()
{
    give(menuFocus(m_section));
}

void VelunarisHomeState::back()
{
    // Back from content or search returns to the menu; anywhere else it asks to close the
    // application.
    if (focusWithin(m_catalogScope) || focusWithin(m_searchFocus)) {
        focusMenu();
        return;
    }
    emit closeApplicationRequested();
}

bool VelunarisHomeState::menuKey(Section section, int key)
{
    const int index = int(section);
    switch (key) {
    case Qt::Key_Right:
        enterContent();
        return true;
    case Qt::Key_Up:
        // Up from the first menu entry reaches the search button.
        give(index == 0 ? m_searchFocus.data() : menuFocus(Section(index - 1)));
        return true;
    case Qt::Key_Down:
        // Down stops at the last section.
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

bool VelunarisHomeState::searchKey(int key)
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

bool VelunarisHomeState::directionalKey(QQuickItem *root, int key)
{
    if (isBackKey(key)) {
        // Back keys are consumed only on television; elsewhere they are passed on.
        if (!television())
            return false;
        back();
        return true;
    }
    if (!television())
        return false;
    return moveFocusInDirection(root, key);
}

void VelunarisHomeState::featureFocused()
{
    bringToTop(m_featureFocus, Motion::instance().scroll());
}

// ---- opening a work ----

void VelunarisHomeState::open(const WorkRef &work)
{
    // Invalid works are ignored, and so is a second open while the detail page is open.
    if (!work.valid() || m_detailOpen)
        return;
    startTask(this, openTask(work), TaskFailures::Ignore);
}

QCoro::Task<> VelunarisHomeState::openTask(WorkRef work)
{
    QPointer<VelunarisHomeState> self(this);
    // Set before the request is emitted, so an open made while it is handled is ignored.
    m_detailOpen = true;
    emit detailRequested(work);
    // Resumes when detailClosed emits detailPageClosed.
    co_await qCoro(this, &VelunarisHomeState::detailPageClosed);
    if (!self)
        co_return;
    m_detailOpen = false;
    if (m_store && m_store->user()) {
        // The store is guarded across the sync, and a failure leaves the screen as it is.
        QPointer<AppData> store(m_store);
        try {
            co_await store->syncData();
        } catch (...) {
            // Ignored: the screen keeps what it shows.
        }
    }
}

void VelunarisHomeState::detailClosed()
{
    emit detailPageClosed();
}

} // namespace velunaris
