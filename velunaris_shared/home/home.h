#pragma once

// The home screen's state: layout and the content area's lists. The entry
// and remote-control focus are its `navigation` (home_navigation.h), the
// search text and filters its `search` (home_search.h), the header's
// buttons its `actions` (home_header_actions.h); the section, menu, query
// and filter properties below forward to them so that screens bind to one
// object. The periodic timers are the
// application's (app_scheduler.h); the discover page's row controllers are
// the page's (discover_page.h).

#include "app_data.h"
#include "home_content.h"
#include "home_header_actions.h"
#include "home_navigation.h"
#include "home_search.h"
#include "tv_navigation.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <array>

namespace velunaris {

class VelunarisHomeState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velunaris::AppData *store READ data WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
    Q_PROPERTY(bool television READ television NOTIFY layoutChanged)

    Q_PROPERTY(velunaris::HomeNavigation *navigation READ navigation CONSTANT)
    Q_PROPERTY(velunaris::NavigationEntries::Section section READ section NOTIFY sectionChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString genreFilter READ genreFilter WRITE setGenreFilter NOTIFY filtersChanged)
    Q_PROPERTY(QString qualityFilter READ qualityFilter WRITE setQualityFilter NOTIFY filtersChanged)
    Q_PROPERTY(QString statusFilter READ statusFilter WRITE setStatusFilter NOTIFY filtersChanged)
    Q_PROPERTY(QString languageFilter READ languageFilter WRITE setLanguageFilter NOTIFY filtersChanged)
    Q_PROPERTY(QString yearFilter READ yearFilter WRITE setYearFilter NOTIFY filtersChanged)
    Q_PROPERTY(QString durationFilter READ durationFilter WRITE setDurationFilter NOTIFY filtersChanged)
    Q_PROPERTY(bool filtersActive READ filtersActive NOTIFY filtersChanged)
    Q_PROPERTY(bool menuExpanded READ menuExpanded WRITE setMenuExpanded NOTIFY menuExpandedChanged)

    // Header: its actions (update, cast, bell, refresh) and the search
    // button's label.
    Q_PROPERTY(velunaris::HomeHeaderActions *actions READ actions CONSTANT)
    Q_PROPERTY(velunaris::HomeSearch *search READ search CONSTANT)
    Q_PROPERTY(QString searchButtonLabel READ searchButtonLabel NOTIFY queryChanged)

    // Content area.
    Q_PROPERTY(ContentView contentView READ contentView NOTIFY contentChanged)
    Q_PROPERTY(velunaris::TitleListModel *matches READ matches CONSTANT)
    Q_PROPERTY(int matchCount READ matchCount NOTIFY contentChanged)
    // "1 titre", "12 titres".
    Q_PROPERTY(QString matchCountText READ matchCountText NOTIFY contentChanged)
    Q_PROPERTY(QString gridEmptyText READ gridEmptyText NOTIFY contentChanged)
    Q_PROPERTY(QString gridTitle READ gridTitle NOTIFY contentChanged)
    Q_PROPERTY(QString tvGridHeading READ tvGridHeading NOTIFY contentChanged)
    Q_PROPERTY(QString gridKey READ gridKey NOTIFY contentChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY storeStateChanged)
    Q_PROPERTY(QString catalogNotice READ catalogNotice NOTIFY storeStateChanged)
    Q_PROPERTY(velunaris::WorkRef featured READ featured NOTIFY contentChanged)
    Q_PROPERTY(velunaris::TitleListModel *freshWorks READ freshWorks CONSTANT)

public:
    enum ContentView { Loading, Account, Discover, CatalogGrid, Failure };
    Q_ENUM(ContentView)

    explicit VelunarisHomeState(QObject *parent = nullptr);
    ~VelunarisHomeState() override;

    AppData *data() const { return m_store; }
    void setStore(AppData *store);

    qreal windowWidth() const { return m_windowWidth; }
    void setWindowWidth(qreal width);
    // Wide: television, or a wide window (home_layout.h).
    bool wide() const { return television() || wideWindow(m_windowWidth); }
    bool television() const { return m_store && m_store->platform() == QLatin1String("tv"); }

    HomeNavigation *navigation() const { return m_navigation; }
    Section section() const { return m_navigation->section(); }
    // Search and filters (forwarded to `search`).
    HomeSearch *search() const { return m_search; }
    QString query() const { return m_search->query(); }
    void setQuery(const QString &query) { m_search->setQuery(query); }
    QString searchText() const { return m_search->searchText(); }
    void setSearchText(const QString &text) { m_search->setSearchText(text); }
    const BrowseFilters &filters() const { return m_search->filters(); }
    QString genreFilter() const { return filters().genre; }
    QString qualityFilter() const { return filters().quality; }
    QString statusFilter() const { return filters().status; }
    QString languageFilter() const { return filters().language; }
    QString yearFilter() const { return filters().year; }
    QString durationFilter() const { return filters().duration; }
    void setGenreFilter(const QString &value) { m_search->setFilter(&BrowseFilters::genre, value); }
    void setQualityFilter(const QString &value) { m_search->setFilter(&BrowseFilters::quality, value); }
    void setStatusFilter(const QString &value) { m_search->setFilter(&BrowseFilters::status, value); }
    void setLanguageFilter(const QString &value) { m_search->setFilter(&BrowseFilters::language, value); }
    void setYearFilter(const QString &value) { m_search->setFilter(&BrowseFilters::year, value); }
    void setDurationFilter(const QString &value) { m_search->setFilter(&BrowseFilters::duration, value); }
    bool filtersActive() const { return m_search->filtersActive(); }
    Q_INVOKABLE void resetFilters() { m_search->resetFilters(); }

    bool menuExpanded() const { return m_navigation->menuExpanded(); }
    void setMenuExpanded(bool expanded) { m_navigation->setMenuExpanded(expanded); }

    HomeHeaderActions *actions() const { return m_actions; }
    QString searchButtonLabel() const;

    ContentView contentView() const { return m_contentView; }
    TitleListModel *matches() const { return m_matches; }
    int matchCount() const { return m_matches->count(); }
    QString matchCountText() const { return frenchCount(matchCount(), QStringLiteral("titre"), QStringLiteral("titres")); }
    QString gridTitle() const { return velunaris::gridTitle(section(), query()); }
    QString gridEmptyText() const { return velunaris::gridEmptyText(section(), query()); }
    QString tvGridHeading() const { return velunaris::tvGridHeading(section(), query(), matchCount()); }
    QString gridKey() const { return velunaris::gridKey(section(), query()); }
    QString failureText() const;
    QString catalogNotice() const;
    WorkRef featured() const { return m_featured; }
    TitleListModel *freshWorks() const { return m_fresh; }

    // Navigation (forwarded to `navigation`).
    Q_INVOKABLE void navigate(velunaris::NavigationEntries::Section section) { m_navigation->navigate(section); }
    void focusSearch() { m_navigation->focusSearch(); }
    void focusMenu() { m_navigation->focusMenu(); }

    // Opening a work: asks the screen to push its detail page and waits
    // until `detailClosed` is called; then syncs the signed-in user's data.
    Q_INVOKABLE void open(const velunaris::WorkRef &work);
    Q_INVOKABLE void detailClosed();

    // Search dialog (wide layouts), shown through the dialog host: its
    // answer goes to applySearch (a text), a dismissal to searchClosed.
    Q_INVOKABLE void tvSearch() { m_search->tvSearch(); }
    void applySearch(const QString &result) { m_search->applySearch(result); }
    void searchClosed() { m_search->searchClosed(); }
    Q_INVOKABLE void clearSearch() { m_search->clearSearch(); }

signals:
    void storeChanged();
    void layoutChanged();
    void sectionChanged();
    void queryChanged();
    void searchTextChanged();
    void filtersChanged();
    void menuExpandedChanged();
    void storeStateChanged();
    void contentChanged();

    void detailRequested(const velunaris::WorkRef &work);
    void detailPageClosed();
    void closeApplicationRequested();

private:
    void storeNotified();
    void rebuild();
    QCoro::Task<> openTask(WorkRef work);

    QPointer<AppData> m_store;
    QMetaObject::Connection m_storeConnection;
    qreal m_windowWidth = 0;
    bool m_television = false;
    HomeSearch *m_search;
    ContentView m_contentView = Loading;
    TitleListModel *m_matches;
    TitleListModel *m_fresh;
    WorkRef m_featured;
    bool m_detailOpen = false;
    HomeHeaderActions *m_actions;
    HomeNavigation *m_navigation;
};

} // namespace velunaris
