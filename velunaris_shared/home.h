#pragma once

// The home screen's state: layout, navigation entry, remote-control focus
// and the content area's lists. The search text and filters are its
// `search` (home_search.h), the header's buttons its `actions`
// (home_header_actions.h); the query and filter properties below forward to
// the search so that screens bind to one object. The periodic timers are the
// application's (app_scheduler.h); the discover page's row controllers are
// the page's (discover_page.h).

#include "app_data.h"
#include "home_content.h"
#include "home_header_actions.h"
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

    // Focus nodes registered by the screen.
    Q_PROPERTY(QQuickItem *searchFocus READ searchFocus WRITE setSearchFocus NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *catalogScope READ catalogScope WRITE setCatalogScope NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *featureFocus READ featureFocus WRITE setFeatureFocus NOTIFY focusNodesChanged)

    // Header: its actions (update, cast, bell, refresh) and the search
    // button's label.
    Q_PROPERTY(velunaris::HomeHeaderActions *actions READ actions CONSTANT)
    Q_PROPERTY(velunaris::HomeSearch *search READ search CONSTANT)
    Q_PROPERTY(QString searchButtonLabel READ searchButtonLabel NOTIFY queryChanged)

    // Content area.
    Q_PROPERTY(ContentView contentView READ contentView NOTIFY contentChanged)
    Q_PROPERTY(velunaris::TitleListModel *matches READ matches CONSTANT)
    Q_PROPERTY(int matchCount READ matchCount NOTIFY contentChanged)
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

    Section section() const { return m_section; }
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

    bool menuExpanded() const { return m_menuExpanded; }
    void setMenuExpanded(bool expanded);

    QQuickItem *searchFocus() const { return m_searchFocus; }
    void setSearchFocus(QQuickItem *item);
    QQuickItem *catalogScope() const { return m_catalogScope; }
    void setCatalogScope(QQuickItem *item);
    QQuickItem *featureFocus() const { return m_featureFocus; }
    void setFeatureFocus(QQuickItem *item);
    // Each side-menu entry registers its focus node when created.
    Q_INVOKABLE void registerMenuEntry(velunaris::NavigationEntries::Section section, QQuickItem *entry);
    // The side-menu entry of `section` ("menu-0" … "menu-4"), when shown.
    QQuickItem *menuFocus(Section section) const;

    HomeHeaderActions *actions() const { return m_actions; }
    QString searchButtonLabel() const;

    ContentView contentView() const { return m_contentView; }
    TitleListModel *matches() const { return m_matches; }
    int matchCount() const { return m_matches->count(); }
    QString gridTitle() const { return velunaris::gridTitle(m_section, query()); }
    QString tvGridHeading() const { return velunaris::tvGridHeading(m_section, query(), matchCount()); }
    QString gridKey() const { return velunaris::gridKey(m_section, query()); }
    QString failureText() const;
    QString catalogNotice() const;
    WorkRef featured() const { return m_featured; }
    TitleListModel *freshWorks() const { return m_fresh; }

    // Navigation.
    Q_INVOKABLE void navigate(velunaris::NavigationEntries::Section section);
    Q_INVOKABLE void enterContent();
    Q_INVOKABLE void focusSearch();
    Q_INVOKABLE void focusMenu();
    // Television back key: from the content or the search button to the
    // side menu; from anywhere else the application closes.
    Q_INVOKABLE void back();
    // Keys of a side-menu entry and of the television search button;
    // return whether the key was consumed.
    Q_INVOKABLE bool menuKey(velunaris::NavigationEntries::Section section, int key);
    Q_INVOKABLE bool searchKey(int key);
    // Arrow keys nobody handled: focus moves to the nearest element in
    // that direction (television).
    Q_INVOKABLE bool directionalKey(QQuickItem *root, int key);
    // Brings the featured title's button to the top of the views around it.
    Q_INVOKABLE void featureFocused();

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
    void focusNodesChanged();
    void storeStateChanged();
    void contentChanged();

    void detailRequested(const velunaris::WorkRef &work);
    void detailPageClosed();
    void closeApplicationRequested();

private:
    void storeNotified();
    void rebuild();
    void give(QQuickItem *item);
    bool focusWithin(QQuickItem *scope) const;
    QCoro::Task<> enterContentAfterFrame();
    QCoro::Task<> openTask(WorkRef work);

    QPointer<AppData> m_store;
    QMetaObject::Connection m_storeConnection;
    qreal m_windowWidth = 0;
    bool m_television = false;
    Section m_section = Section::Discover;
    HomeSearch *m_search;
    bool m_menuExpanded = true;
    QPointer<QQuickItem> m_searchFocus;
    QPointer<QQuickItem> m_catalogScope;
    QPointer<QQuickItem> m_featureFocus;
    std::array<QPointer<QQuickItem>, kSectionCount> m_menuEntries;
    ContentView m_contentView = Loading;
    TitleListModel *m_matches;
    TitleListModel *m_fresh;
    WorkRef m_featured;
    bool m_detailOpen = false;
    HomeHeaderActions *m_actions;
};

} // namespace velunaris
