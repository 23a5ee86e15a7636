#pragma once

// The home screen's state: layout and the content area's lists. It owns
// three parts that screens bind to directly: the entry and remote-control
// focus, `navigation` (home_navigation.h); the search text and filters,
// `search` (home_search.h); the header's buttons, `actions`
// (home_header_actions.h). The parts tell what happened by their signals;
// the home state rebuilds its content from them. The periodic timers are the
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

    // Header: its actions (update, cast, bell, refresh).
    Q_PROPERTY(velunaris::HomeHeaderActions *actions READ actions CONSTANT)
    Q_PROPERTY(velunaris::HomeSearch *search READ search CONSTANT)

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
    HomeSearch *search() const { return m_search; }

    HomeHeaderActions *actions() const { return m_actions; }

    ContentView contentView() const { return m_contentView; }
    TitleListModel *matches() const { return m_matches; }
    int matchCount() const { return m_matches->count(); }
    QString matchCountText() const { return frenchCount(matchCount(), QStringLiteral("titre"), QStringLiteral("titres")); }
    QString gridTitle() const { return velunaris::gridTitle(section(), query()); }
    QString gridEmptyText() const { return velunaris::gridEmptyText(section(), query()); }
    QString tvGridHeading() const { return velunaris::tvGridHeading(section(), query(), matchCount()); }
    QString gridKey() const { return velunaris::gridKey(section(), query()); }
    // What the content is chosen by: the entry, the search text.
    Section section() const { return m_navigation->section(); }
    QString query() const { return m_search->query(); }
    QString failureText() const;
    QString catalogNotice() const;
    WorkRef featured() const { return m_featured; }
    TitleListModel *freshWorks() const { return m_fresh; }

    // Opening a work: asks the screen to push its detail page and waits
    // until `detailClosed` is called; then syncs the signed-in user's data.
    Q_INVOKABLE void open(const velunaris::WorkRef &work);
    Q_INVOKABLE void detailClosed();

signals:
    void storeChanged();
    void layoutChanged();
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
