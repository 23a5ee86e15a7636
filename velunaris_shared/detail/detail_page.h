#pragma once

// The detail page of one work: the version shown, the load of its full
// record, the season shown, what the header, information panel, seasons,
// episodes and action row show, and the actions themselves.

#include "app_data.h"
#include "data.h"
#include "detail_navigation.h"
#include "tile_list_model.h"
#include "work_ref.h"
#include "title_detail_widgets.h"
#include "tv_navigation.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <vector>

namespace velunaris {

// The season tiles of the shown record.
struct SeasonTile {
    int season = 0;
    QString label;
    QString countText;
    QString image;
    QString accessibleName;
    QString key;
};

class SeasonListModel : public TileList<SeasonTile> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the detail page")

public:
    enum Role { SeasonRole = Qt::UserRole + 1, LabelRole, CountTextRole, ImageRole, ChosenRole, AccessibleRole, KeyRole };
    using Tile = SeasonTile;

    explicit SeasonListModel(QObject *parent = nullptr);

    void setTiles(std::vector<Tile> tiles, int chosen);
    void setChosen(int chosen);

protected:
    QVariant tileData(const Tile &tile, int row, int role) const override;

private:
    int m_chosen = -1;
};

// The episodes of the shown season, in stored order.
class EpisodeListModel : public TileList<json::object> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the detail page")

public:
    enum Role { NumberRole = Qt::UserRole + 1, TitleRole, InProgressRole, AccessibleNameRole };

    explicit EpisodeListModel(QObject *parent = nullptr);

    // A new list of episodes (the view rebuilds its tiles).
    void setEpisodes(std::vector<json::object> episodes, std::optional<json::value> season);
    // The resume record changed: only the "En cours de lecture" marks follow.
    void setProgress(std::optional<json::object> progress);
    const std::vector<json::object> &episodes() const { return tiles(); }

protected:
    QVariant tileData(const json::object &episode, int row, int role) const override;

private:
    std::optional<json::value> m_season;
    std::optional<json::object> m_progress;
};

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

// Sorts the record's seasons by their number (0 when absent), in place; an
// absent or malformed list becomes empty. Throws AppError when an entry is
// not an object or its "season" is not a number.
void sortSeasons(json::object &record);

class DetailPageState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(velunaris::AppData *store READ store WRITE setStore NOTIFY inputsChanged)
    Q_PROPERTY(velunaris::WorkRef work READ work WRITE setWork NOTIFY inputsChanged)
    // Focus nodes and views registered by the screen.
    Q_PROPERTY(QQuickItem *watchFocus MEMBER m_watchFocus NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *scrollView MEMBER m_scrollView NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *firstEpisodeFocus MEMBER m_firstEpisodeFocus NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *seasonsAnchor MEMBER m_seasonsAnchor NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *episodesAnchor MEMBER m_episodesAnchor NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *sagaAnchor MEMBER m_sagaAnchor NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *castAnchor MEMBER m_castAnchor NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *backFocus MEMBER m_backFocus NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *sectionsFocus MEMBER m_sectionsFocus NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *distributionFocus MEMBER m_distributionFocus NOTIFY focusNodesChanged)
    // The page itself: focus moves wait until no dialog or other screen is
    // over it.
    Q_PROPERTY(QQuickItem *screen MEMBER m_screen NOTIFY focusNodesChanged)
    Q_PROPERTY(velunaris::TvPosterController *seasonsController READ seasonsController CONSTANT)
    Q_PROPERTY(velunaris::TvPosterController *episodesController READ episodesController CONSTANT)
    Q_PROPERTY(velunaris::TvPosterController *sagaController READ sagaController CONSTANT)
    Q_PROPERTY(velunaris::TvPosterController *castController READ castController CONSTANT)

    Q_PROPERTY(bool television READ television NOTIFY factsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY recordChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY recordChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY recordChanged)
    Q_PROPERTY(bool hasDetail READ hasDetail NOTIFY recordChanged)
    Q_PROPERTY(int loadGeneration READ loadGeneration NOTIFY recordChanged)

    // Versions.
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY recordChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY recordChanged)
    Q_PROPERTY(QStringList versionLabels READ versionLabels NOTIFY inputsChanged)
    Q_PROPERTY(bool series READ series NOTIFY recordChanged)

    // Header and information.
    Q_PROPERTY(QString kicker READ kicker NOTIFY headerChanged)
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    Q_PROPERTY(QString originalTitle READ originalTitle NOTIFY headerChanged)
    Q_PROPERTY(QStringList badges READ badges NOTIFY headerChanged)
    Q_PROPERTY(QString synopsis READ synopsis NOTIFY headerChanged)
    Q_PROPERTY(QString heroImage READ heroImage NOTIFY headerChanged)
    Q_PROPERTY(QVariantList informationTiles READ informationTiles NOTIFY headerChanged)

    // Seasons and episodes.
    Q_PROPERTY(bool seasonsVisible READ seasonsVisible NOTIFY seasonChanged)
    Q_PROPERTY(int seasonIndex READ seasonIndex NOTIFY seasonChanged)
    Q_PROPERTY(int shownSeasonNumber READ shownSeasonNumber NOTIFY seasonChanged)
    Q_PROPERTY(QString seasonLine READ seasonLine NOTIFY seasonChanged)
    Q_PROPERTY(velunaris::SeasonListModel *seasons READ seasons CONSTANT)
    Q_PROPERTY(velunaris::EpisodeListModel *episodes READ episodes CONSTANT)
    Q_PROPERTY(bool remoteEpisodes READ remoteEpisodes NOTIFY factsChanged)

    // Actions.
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
    // Remote-controlled rows, the edges arrow keys leave them by, and the
    // jump bar's buttons (see detail_navigation.h).
    enum Row { SeasonsRow, EpisodesRow, SagaRow, CastRow };
    Q_ENUM(Row)
    enum Exit { ExitLeft, ExitUp, ExitDown };
    Q_ENUM(Exit)
    enum Jump { JumpPresentation, JumpEpisodes, JumpSaga, JumpDistribution };
    Q_ENUM(Jump)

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

    // Fetches the selected version's full record. Never throws: failures end
    // in `error`; only the newest load may change the page.
    QCoro::Task<> load();

    bool television() const { return m_store && m_store->platform() == QLatin1String("tv"); }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool failed() const { return m_error.has_value(); }
    const std::optional<json::object> &detail() const { return m_detail; }
    bool hasDetail() const { return m_detail.has_value(); }
    int loadGeneration() const { return m_loadGeneration; }
    std::optional<int> selectedSeason() const { return m_selectedSeason; }

    const TitleItem &selected() const { return m_selected; }
    int selectedIndex() const { return m_selectedIndex; }
    QString selectedId() const { return m_selected.id(); }
    QStringList versionLabels() const;
    bool series() const { return m_selected.series(); }

    QString kicker() const;
    QString title() const { return m_selected.title(); }
    QString originalTitle() const { return m_originalTitle; }
    QStringList badges() const { return m_badges; }
    QString synopsis() const { return m_synopsis; }
    QString heroImage() const;
    QVariantList informationTiles() const;

    // The record's seasons (sorted by the load), empty without a record.
    const json::array &seasonList() const;
    // Index of the shown season (seasonIndex clamped to the list), or -1.
    int seasonIndex() const;
    const json::object *shownSeason() const;
    int shownSeasonNumber() const;
    bool seasonsVisible() const { return series() && !seasonList().empty(); }
    QString seasonLine() const;
    SeasonListModel *seasons() const { return m_seasons; }
    EpisodeListModel *episodes() const { return m_episodes; }
    bool remoteEpisodes() const { return television() || m_episodes->count() > 12; }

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
    bool markWatchedVisible() const { return signedIn() && !series(); }
    bool castVisible() const { return m_store && m_store->supportsCast(); }

    // User actions.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void chooseVersion(int index);
    Q_INVOKABLE void chooseSeason(int index);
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

    // Remote-control focus moves. Those that scroll first complete later
    // and do nothing once the page is closed or covered.
    Q_INVOKABLE void focusWatch();
    Q_INVOKABLE void focusSeasons();
    Q_INVOKABLE void focusEpisodes(int index = 0);
    Q_INVOKABLE void focusCast();
    Q_INVOKABLE void showSaga();
    Q_INVOKABLE void focusRelatedOrCast();
    Q_INVOKABLE void focusRelatedOrCastBeforeCast();
    Q_INVOKABLE void focusBeforeRelated();
    Q_INVOKABLE void focusAfterVersions();
    Q_INVOKABLE void focusAfterJumps();
    // An arrow key leaving a remote-controlled row at its edge.
    Q_INVOKABLE void leaveRow(velunaris::DetailPageState::Row row, velunaris::DetailPageState::Exit exit);
    // A jump bar button.
    Q_INVOKABLE void jump(velunaris::DetailPageState::Jump jump);
    // The page's own keys (presses and repeats that nothing inside took);
    // returns whether the key was handled.
    Q_INVOKABLE bool pageKey(int key);
    // The version chips ("detail-quality-" + index) and the plain episode
    // tiles ("detail-first-episode", "episode-" + index) register their
    // focus nodes when created.
    Q_INVOKABLE void registerVersionChip(int index, QQuickItem *chip);
    Q_INVOKABLE void registerEpisode(int index, QQuickItem *tile);
    // Arrow up or down leaving a navigation section.
    void leaveSection(DetailSection section, bool up);
    // What the page shows, for the focus decisions.
    DetailFocusFacts focusFacts() const;
    // No dialog and no other screen over the page.
    bool isTopmost() const;

    TvPosterController *seasonsController() const { return m_seasonsController; }
    TvPosterController *episodesController() const { return m_episodesController; }
    TvPosterController *sagaController() const { return m_sagaController; }
    TvPosterController *castController() const { return m_castController; }

    // The play flow: the single entry point of every playback from this
    // page (watch button, episodes). No episode: it picks what to play.
    QCoro::Task<> play(std::optional<json::object> episode = std::nullopt, std::optional<int> season = std::nullopt);

signals:
    void inputsChanged();
    void focusNodesChanged();
    // The record loaded, failed or started loading again, or another version
    // was chosen: what the page shows of the load and the version.
    void recordChanged();
    // The header's texts and picture (with the record and the version).
    void headerChanged();
    // The season shown (with the record, or chosen alone): a season change
    // repaints neither the header nor the action row.
    void seasonChanged();
    // What the store says of the work changed (list, follows, progress,
    // playback, sign-in, cast): only the action row and the saga follow,
    // so a store notification does not rebuild the page's texts.
    void factsChanged();
    // Another work of the saga to show on a page of its own.
    void openRequested(const velunaris::WorkRef &work);

private:
    // Tells that everything may have changed.
    void notifyAll();
    void storeNotified();
    void refreshModels();
    void refreshHeader();
    void refreshStoreFacts();
    QCoro::Task<> reportFailure(QCoro::Task<> operation);
    void refreshSaga();
    void perform(DetailOperation operation);
    void moveFocus(DetailFocusTarget target);
    void give(QQuickItem *node, bool keepVisible = false);
    QQuickItem *versionNode(int index) const;
    QQuickItem *plainEpisodeNode(int index) const;
    bool laidOut(QQuickItem *anchor) const;
    QCoro::Task<> focusWatchTask();
    QCoro::Task<> focusSectionTask(QPointer<QQuickItem> anchor, std::function<void()> action);
    QCoro::Task<> showPersonTask(CastPerson person);

    QPointer<AppData> m_store;
    QMetaObject::Connection m_storeConnection;
    WorkRef m_work;
    bool m_complete = false;
    bool m_started = false;

    TitleItem m_selected;
    int m_selectedIndex = 0;
    std::optional<json::object> m_detail;
    std::optional<QString> m_error;
    int m_seasonIndex = 0;
    int m_loadGeneration = 0;
    bool m_loading = true;
    std::optional<int> m_selectedSeason;
    bool m_initialFocusDone = false;
    bool m_sagaVisible = false;
    QString m_sagaHeading;
    QString m_originalTitle;
    QStringList m_badges;
    QString m_synopsis;

    SeasonListModel *m_seasons;
    EpisodeListModel *m_episodes;
    SagaListModel *m_saga;
    CastListModel *m_cast;
    QPointer<QQuickItem> m_watchFocus;
    QPointer<QQuickItem> m_scrollView;
    QPointer<QQuickItem> m_firstEpisodeFocus;
    QPointer<QQuickItem> m_seasonsAnchor;
    QPointer<QQuickItem> m_episodesAnchor;
    QPointer<QQuickItem> m_sagaAnchor;
    QPointer<QQuickItem> m_castAnchor;
    QPointer<QQuickItem> m_backFocus;
    QPointer<QQuickItem> m_sectionsFocus;
    QPointer<QQuickItem> m_distributionFocus;
    QHash<int, QPointer<QQuickItem>> m_versionNodes;
    QHash<int, QPointer<QQuickItem>> m_episodeNodes;
    QPointer<QQuickItem> m_screen;
    TvPosterController *m_seasonsController;
    TvPosterController *m_episodesController;
    TvPosterController *m_sagaController;
    TvPosterController *m_castController;
};

} // namespace velunaris
