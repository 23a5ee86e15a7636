#pragma once

// The detail page of one work. It owns its parts — which record is shown
// and its load (DetailRecord), the header texts (DetailHeader), the seasons
// and episodes (DetailSeasons), the remote-control focus (DetailFocus) —
// and keeps what the store says of the work for the action row and the
// saga, and the actions themselves. The screen binds to each part, so that
// a change repaints only what it touches.

#include "app_data.h"
#include "data.h"
#include "detail_focus.h"
#include "detail_header.h"
#include "detail_record.h"
#include "detail_seasons.h"
#include "tile_list_model.h"
#include "work_ref.h"
#include "title_detail_widgets.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

namespace velunaris {

// The works of the shown work's saga, in release order, with their captions.
// Updating it with the same works in the same order only refreshes the rows
// (the posters and their focus stay).
struct SagaTile {
    WorkRef work;
    QString caption;
    bool current = false;
    bool favorite = false;
    // What a screen reader says for the poster.
    QString accessibleName;
};

class SagaListModel : public TileList<SagaTile> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the detail page")

public:
    enum Role { WorkRole = Qt::UserRole + 1, CaptionRole, CurrentRole, FavoriteRole, AccessibleNameRole };
    using Tile = SagaTile;

    explicit SagaListModel(QObject *parent = nullptr);

    void setTiles(std::vector<Tile> tiles);

protected:
    QVariant tileData(const Tile &tile, int row, int role) const override;
};

// The persons of the record's cast.
class CastListModel : public TileList<CastPerson> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the detail page")

public:
    // AccessibleNameRole: what a screen reader says, the name then the role.
    enum Role { NameRole = Qt::UserRole + 1, GridRoleRole, CardRoleRole, PortraitRole, AccessibleNameRole };

    explicit CastListModel(QObject *parent = nullptr);

    void setPersons(std::vector<CastPerson> persons) { resetTiles(std::move(persons)); }
    const std::vector<CastPerson> &persons() const { return tiles(); }

protected:
    QVariant tileData(const CastPerson &person, int row, int role) const override;
};

// Measurements of the detail page for QML.
class DetailLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE int distributionColumns(qreal width) const { return velunaris::distributionColumns(width); }
    Q_INVOKABLE qreal distributionEntryWidth(qreal width) const { return velunaris::distributionEntryWidth(width); }
};

class DetailPageState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(velunaris::AppData *store READ store WRITE setStore NOTIFY inputsChanged)
    Q_PROPERTY(velunaris::WorkRef work READ work WRITE setWork NOTIFY inputsChanged)

    // The parts.
    Q_PROPERTY(velunaris::DetailRecord *record READ record CONSTANT)
    Q_PROPERTY(velunaris::DetailHeader *header READ header CONSTANT)
    Q_PROPERTY(velunaris::DetailSeasons *season READ season CONSTANT)
    Q_PROPERTY(velunaris::DetailFocus *focus READ focus CONSTANT)

    // What the store says of the work: the action row, the saga, the cast.
    Q_PROPERTY(bool television READ television NOTIFY factsChanged)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY factsChanged)
    Q_PROPERTY(bool resumable READ resumable NOTIFY factsChanged)
    Q_PROPERTY(QString watchLabel READ watchLabel NOTIFY factsChanged)
    Q_PROPERTY(bool launchingPlayback READ launchingPlayback NOTIFY factsChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY factsChanged)
    Q_PROPERTY(bool sagaVisible READ sagaVisible NOTIFY factsChanged)
    Q_PROPERTY(QString sagaHeading READ sagaHeading NOTIFY factsChanged)
    Q_PROPERTY(velunaris::SagaListModel *saga READ saga CONSTANT)
    Q_PROPERTY(velunaris::CastListModel *cast READ cast CONSTANT)
    Q_PROPERTY(bool favorite READ favorite NOTIFY factsChanged)
    Q_PROPERTY(bool followVisible READ signedIn NOTIFY factsChanged)
    Q_PROPERTY(bool followed READ followed NOTIFY factsChanged)
    Q_PROPERTY(bool markWatchedVisible READ markWatchedVisible NOTIFY factsChanged)
    Q_PROPERTY(bool castVisible READ castVisible NOTIFY factsChanged)

public:
    explicit DetailPageState(QObject *parent = nullptr);
    ~DetailPageState() override;

    AppData *store() const { return m_store; }
    void setStore(AppData *store);
    WorkRef work() const { return m_work; }
    void setWork(const WorkRef &work);

    // Start-up: picks the preferred version and starts the first load. Runs
    // once, when the screen has set the store and the work.
    void start();
    void classBegin() override {}
    void componentComplete() override;

    DetailRecord *record() const { return m_record; }
    DetailHeader *header() const { return m_header; }
    DetailSeasons *season() const { return m_season; }
    DetailFocus *focus() const { return m_focus; }

    bool television() const { return m_store && m_store->platform() == QLatin1String("tv"); }
    bool canPlay() const;
    bool resumable() const;
    QString watchLabel() const;
    bool launchingPlayback() const { return m_store && m_store->launchingPlayback(); }
    bool signedIn() const { return m_store && m_store->user().has_value(); }
    bool sagaVisible() const { return m_sagaVisible; }
    QString sagaHeading() const { return m_sagaHeading; }
    SagaListModel *saga() const { return m_saga; }
    CastListModel *cast() const { return m_cast; }
    bool favorite() const;
    bool followed() const;
    bool markWatchedVisible() const { return signedIn() && !m_record->series(); }
    bool castVisible() const { return m_store && m_store->supportsCast(); }

    // User actions.
    Q_INVOKABLE void playSelected();
    Q_INVOKABLE void playEpisode(int index);
    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void toggleFollow();
    Q_INVOKABLE void markWatched();
    Q_INVOKABLE void markEpisodeWatched(int index);
    Q_INVOKABLE void reportProblem();
    // A saga poster: the work shown goes back to the watch button, another
    // work opens its own page on top of this one.
    Q_INVOKABLE void openSagaWork(int index);
    // A cast card: the person's name and role in a dialog.
    Q_INVOKABLE void showPerson(int index);

    // What the page shows, for the focus decisions.
    DetailFocusFacts focusFacts() const;

    // The play flow: the single entry point of every playback from this
    // page (watch button, episodes). No episode: it picks what to play.
    QCoro::Task<> play(std::optional<json::object> episode = std::nullopt, std::optional<int> season = std::nullopt);

signals:
    void inputsChanged();
    // The record part's own signal, repeated for those who wait on the page.
    void recordChanged();
    // What the store says of the work changed (list, follows, progress,
    // playback, sign-in, cast), or the record or the season shown did: only
    // the action row and the saga follow, so a store notification does not
    // rebuild the page's texts.
    void factsChanged();
    // Another work of the saga to show on a page of its own.
    void openRequested(const velunaris::WorkRef &work);

private:
    void storeNotified();
    void recordReplaced();
    void recordArrived();
    void refreshStoreFacts();
    void refreshSaga();
    QCoro::Task<> reportFailure(QCoro::Task<> operation);
    QCoro::Task<> showPersonTask(CastPerson person);

    QPointer<AppData> m_store;
    QMetaObject::Connection m_storeConnection;
    WorkRef m_work;
    bool m_complete = false;
    bool m_started = false;
    bool m_initialFocusDone = false;
    bool m_sagaVisible = false;
    QString m_sagaHeading;

    DetailRecord *m_record;
    DetailHeader *m_header;
    DetailSeasons *m_season;
    DetailFocus *m_focus;
    SagaListModel *m_saga;
    CastListModel *m_cast;
};

} // namespace velunaris
