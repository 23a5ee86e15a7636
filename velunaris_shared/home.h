#pragma once

// The home screen's state: layout, navigation entry, search text and
// filters, remote-control focus, the timers and the content area's lists.

#include "app_data.h"
#include "home_content.h"
#include "tv_navigation.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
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

    Q_PROPERTY(int section READ section NOTIFY sectionChanged)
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
    Q_PROPERTY(QQuickItem *menu READ menu WRITE setMenu NOTIFY focusNodesChanged)

    // Header.
    Q_PROPERTY(bool updateVisible READ updateVisible NOTIFY storeStateChanged)
    Q_PROPERTY(QString updateTooltip READ updateTooltip NOTIFY storeStateChanged)
    Q_PROPERTY(bool castVisible READ castVisible NOTIFY storeStateChanged)
    Q_PROPERTY(bool bellVisible READ bellVisible NOTIFY storeStateChanged)
    Q_PROPERTY(bool bellRinging READ bellRinging NOTIFY storeStateChanged)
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
    // Wide: television, or a window at least 880 wide.
    bool wide() const { return television() || m_windowWidth >= 880; }
    bool television() const { return m_store && m_store->platform() == QLatin1String("tv"); }

    int section() const { return m_section; }
    QString query() const { return m_query; }
    // The search text as typed (narrow-layout field): it is the query.
    void setQuery(const QString &query);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    QString genreFilter() const { return m_filters.genre; }
    QString qualityFilter() const { return m_filters.quality; }
    QString statusFilter() const { return m_filters.status; }
    QString languageFilter() const { return m_filters.language; }
    QString yearFilter() const { return m_filters.year; }
    QString durationFilter() const { return m_filters.duration; }
    void setGenreFilter(const QString &value) { setFilter(&BrowseFilters::genre, value); }
    void setQualityFilter(const QString &value) { setFilter(&BrowseFilters::quality, value); }
    void setStatusFilter(const QString &value) { setFilter(&BrowseFilters::status, value); }
    void setLanguageFilter(const QString &value) { setFilter(&BrowseFilters::language, value); }
    void setYearFilter(const QString &value) { setFilter(&BrowseFilters::year, value); }
    void setDurationFilter(const QString &value) { setFilter(&BrowseFilters::duration, value); }
    const BrowseFilters &filters() const { return m_filters; }
    bool filtersActive() const { return !m_filters.empty(); }
    // Sets all six filters to "" in one change.
    Q_INVOKABLE void resetFilters();

    bool menuExpanded() const { return m_menuExpanded; }
    void setMenuExpanded(bool expanded);

    QQuickItem *searchFocus() const { return m_searchFocus; }
    void setSearchFocus(QQuickItem *item);
    QQuickItem *catalogScope() const { return m_catalogScope; }
    void setCatalogScope(QQuickItem *item);
    QQuickItem *featureFocus() const { return m_featureFocus; }
    void setFeatureFocus(QQuickItem *item);
    QQuickItem *menu() const { return m_menu; }
    void setMenu(QQuickItem *item);
    // The side-menu entry `index` ("menu-0" … "menu-4"), when shown.
    Q_INVOKABLE QQuickItem *menuFocus(int index) const;
    // The focus controller of discover shelf row 0..4.
    Q_INVOKABLE velunaris::TvPosterController *rowController(int row) const;

    bool updateVisible() const;
    QString updateTooltip() const;
    bool castVisible() const;
    bool bellVisible() const;
    bool bellRinging() const;
    QString searchButtonLabel() const;

    ContentView contentView() const { return m_contentView; }
    TitleListModel *matches() const { return m_matches; }
    int matchCount() const { return m_matches->count(); }
    QString gridTitle() const { return velunaris::gridTitle(m_section, m_query); }
    QString tvGridHeading() const { return velunaris::tvGridHeading(m_section, m_query, matchCount()); }
    QString gridKey() const { return velunaris::gridKey(m_section, m_query); }
    QString failureText() const;
    QString catalogNotice() const;
    WorkRef featured() const { return m_featured; }
    TitleListModel *freshWorks() const { return m_fresh; }

    // Navigation.
    Q_INVOKABLE void navigate(int index);
    Q_INVOKABLE void enterContent();
    Q_INVOKABLE void focusSearch();
    Q_INVOKABLE void focusMenu();
    // Television back key: from the content or the search button to the
    // side menu; from anywhere else the application closes.
    Q_INVOKABLE void back();
    // Keys of a side-menu entry and of the television search button;
    // return whether the key was consumed.
    Q_INVOKABLE bool menuKey(int index, int key);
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
    Q_INVOKABLE void tvSearch();
    void applySearch(const QString &result);
    void searchClosed();
    Q_INVOKABLE void clearSearch();

    // The bell: refreshes the notifications, shows the sheet and opens the
    // work of the picked notification once the sheet has closed.
    Q_INVOKABLE void showNotifications();
    QCoro::Task<> notificationsTask();
    Q_INVOKABLE void refresh();
    // The update button: confirmation, installation through the host, then
    // a new check.
    Q_INVOKABLE void requestUpdate();

    // Timers and lifecycle (public so they can be driven directly).
    void onUpdateTimer();
    void onRefreshTimer();
    void onCastTimer();
    void onApplicationStateChanged(Qt::ApplicationState state);
    const QTimer &updateTimer() const { return m_updateTimer; }
    const QTimer &refreshTimer() const { return m_refreshTimer; }
    const QTimer &castTimer() const { return m_castTimer; }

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
    void setFilter(QString BrowseFilters::*field, const QString &value);
    void storeNotified();
    void rebuild();
    void startTimers();
    void give(QQuickItem *item);
    bool focusWithin(QQuickItem *scope) const;
    QCoro::Task<> enterContentAfterFrame();
    QCoro::Task<> openTask(WorkRef work);
    QCoro::Task<> searchTask();

    QPointer<AppData> m_store;
    QMetaObject::Connection m_storeConnection;
    qreal m_windowWidth = 0;
    bool m_television = false;
    int m_section = 0;
    QString m_query;
    QString m_searchText;
    BrowseFilters m_filters;
    bool m_menuExpanded = true;
    QPointer<QQuickItem> m_searchFocus;
    QPointer<QQuickItem> m_catalogScope;
    QPointer<QQuickItem> m_featureFocus;
    QPointer<QQuickItem> m_menu;
    std::array<TvPosterController *, 5> m_rowControllers{};
    ContentView m_contentView = Loading;
    TitleListModel *m_matches;
    TitleListModel *m_fresh;
    WorkRef m_featured;
    bool m_detailOpen = false;
    bool m_notificationsOpen = false;
    QTimer m_updateTimer;
    QTimer m_refreshTimer;
    QTimer m_castTimer;
    Qt::ApplicationState m_appState = Qt::ApplicationActive;
    QMetaObject::Connection m_lifecycle;
};

} // namespace velunaris
