/*
 * Keeps the home screen's state in step with the store, the navigation and the search: a store
 * notification, a navigation move or a change of search criteria each runs rebuild, which picks
 * the content view, refills the grid's matches, recomputes the featured work and the first works
 * of the catalog, then emits contentChanged. The store is watched through a single connection that
 * setStore replaces. Television mode is re-read on every store notification, and layoutChanged
 * fires only when it flips. Opening a work runs as a coroutine that holds a flag until
 * detailClosed is called, so only one detail page is requested at a time.
 */
#include "home.h"

#include "app_shell.h"
#include "dialog_host.h"
#include "discovery.h"
#include "experience_widgets.h"
#include "notifications_sheet.h"

#include "tasks.h"
#include <QGuiApplication>
#include <QQuickWindow>
#include <chrono>

namespace velunaris {

VelunarisHomeState::VelunarisHomeState(QObject *parent)
    : QObject(parent),
      m_search(new HomeSearch(this)),
      m_matches(new TitleListModel(this)),
      m_fresh(new TitleListModel(this)),
      m_actions(new HomeHeaderActions(this)),
      m_navigation(new HomeNavigation(m_search, this))
{
    // A move to another entry changes which content is chosen, so the content is rebuilt.
    connect(m_navigation, &HomeNavigation::navigated, this, &VelunarisHomeState::rebuild);
    connect(m_navigation, &HomeNavigation::closeApplicationRequested, this,
            &VelunarisHomeState::closeApplicationRequested);
    connect(m_search, &HomeSearch::criteriaChanged, this, &VelunarisHomeState::rebuild);
    // Once a search is done, focus goes back to the search through the navigation.
    connect(m_search, &HomeSearch::searchDone, m_navigation, &HomeNavigation::focusSearch);
    connect(m_actions, &HomeHeaderActions::openRequested, this, &VelunarisHomeState::open);
}

VelunarisHomeState::~VelunarisHomeState()
{
    disconnect(m_storeConnection);
}

void VelunarisHomeState::setStore(AppData *store)
{
    if (m_store == store)
        return;
    // The old store's connection is dropped before the new one is made, so storeNotified only ever
    // hears from the current store.
    disconnect(m_storeConnection);
    m_store = store;
    m_matches->setStore(store);
    m_fresh->setStore(store);
    m_actions->setStore(store);
    if (store)
        m_storeConnection = connect(store, &AppData::changed, this, &VelunarisHomeState::storeNotified);
    // Reading television here means the storeNotified call below sees no flip and does not emit
    // layoutChanged a second time.
    m_television = television();
    m_navigation->setTelevision(m_television);
    emit storeChanged();
    emit layoutChanged();
    // Runs the first rebuild for the new store; with a null store, rebuild returns at once.
    storeNotified();
}

void VelunarisHomeState::storeNotified()
{
    // Only a change of platform emits layoutChanged; storeStateChanged and the rebuild happen on
    // every notification.
    if (const bool tv = television(); tv != m_television) {
        m_television = tv;
        m_navigation->setTelevision(tv);
        emit layoutChanged();
    }
    emit storeStateChanged();
    rebuild();
}

void VelunarisHomeState::setWindowWidth(qreal width)
{
    // An equal width is ignored, so layoutChanged fires only on a real change.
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
    switch (chooseContent(store, section(), query, filters)) {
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
    // The grid's list is filled only for the grid view; every other view empties it.
    m_matches->setWorks(m_contentView == CatalogGrid ? matchingWorks(store, section(), query, filters)
                                                     : std::vector<TitleGroup>());

    // The discover page's featured work and newest works.
    WorkRef featured;
    // Featured work: the first with a backdrop, else the first of the catalog; it stays invalid
    // for an empty catalog.
    for (const TitleGroup &group : store.titles()) {
        if (!group.backdrop().isEmpty()) {
            featured = WorkRef(group);
            break;
        }
    }
    if (!featured.valid() && !store.titles().empty())
        featured = WorkRef(store.titles().front());
    m_featured = featured;
    // The first twenty works in store order: a catalog of 7 gives all 7, one of 50 gives the first
    // 20.
    std::vector<TitleGroup> fresh(store.titles().begin(),
                                  store.titles().begin() + std::min<std::size_t>(20, store.titles().size()));
    m_fresh->setWorks(std::move(fresh));
    emit contentChanged();
}

// ---- header ----

QString VelunarisHomeState::failureText() const
{
    // The catalog's own error message when there is one, else a fixed fallback text.
    if (m_store && m_store->catalogError())
        return *m_store->catalogError();
    return QStringLiteral("Le catalogue est momentanément indisponible.");
}

QString VelunarisHomeState::catalogNotice() const
{
    return m_store ? m_store->catalogError().value_or(QString()) : QString();
}

// ---- opening a work ----

void VelunarisHomeState::open(const WorkRef &work)
{
    // Ignored for an invalid work or while a detail page is already open.
    if (!work.valid() || m_detailOpen)
        return;
    startTask(this, openTask(work), TaskFailures::Ignore);
}

QCoro::Task<> VelunarisHomeState::openTask(WorkRef work)
{
    QPointer<VelunarisHomeState> self(this);
    // The flag is set before the request is emitted, so an open call made while the page is
    // showing is dropped.
    m_detailOpen = true;
    emit detailRequested(work);
    // Resumes when detailClosed emits detailPageClosed.
    co_await untilSignal(this, &VelunarisHomeState::detailPageClosed);
    // The state may have been destroyed during the wait; nothing of it is touched then.
    if (!self)
        co_return;
    m_detailOpen = false;
    // Only a signed-in user's data is synced, and a failing sync leaves the screen as it is.
    if (m_store && m_store->user()) {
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
