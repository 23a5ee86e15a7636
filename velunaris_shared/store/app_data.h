#pragma once

#include "app_version.h"
#include "data.h"
#include "native_bridge.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>
#include <vector>

namespace velunaris {

namespace testing {
class StoreBuilder;
}

// Texts in insertion order, with constant-time membership.
class OrderedTextSet {
public:
    OrderedTextSet() = default;
    explicit OrderedTextSet(const QStringList &texts);

    bool contains(const QString &text) const { return m_index.contains(text); }
    void insert(const QString &text);
    void remove(const QString &text);
    const QStringList &values() const { return m_values; }
    qsizetype size() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }
    bool operator==(const OrderedTextSet &other) const { return m_values == other.m_values; }

private:
    QStringList m_values;
    QSet<QString> m_index;
};

// A change notifier of its own (cast state).
class ChangeNotifier : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    void notify() { emit changed(); }
signals:
    void changed();

private:
    bool m_refreshing = false;
};

// True when `address` may be played: https, on `serviceHost` (an empty
// host accepts nothing), with a path under "/stream/" or "/hls/" once
// percent-decoded and with its dot segments resolved.
bool streamAddressValid(const QString &address, const QString &serviceHost);

// The progress key of a playback: "series:ID:sSEASON:eEPISODE" for a series
// (the episode value written as it is), "film:ID" for anything else.
QString progressKeyOf(const TitleItem &item, int season, const json::object &source);

// The one application state store. Every screen reads its state and
// rebuilds when it notifies (`changed`); only the store's operations change
// it.
class AppData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppData is created by the program")

    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString catalogError READ catalogErrorText NOTIFY changed)
    Q_PROPERTY(QString platform READ platform NOTIFY changed)
    // Height of the screen's bottom edge hidden by the system (a phone's
    // gesture area), in logical pixels, as the host reports it.
    Q_PROPERTY(int safeAreaBottom READ safeAreaBottom NOTIFY changed)
    Q_PROPERTY(QString version READ version NOTIFY changed)
    Q_PROPERTY(int titleCount READ titleCount NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotionPreference NOTIFY changed)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY changed)
    Q_PROPERTY(bool launchingPlayback READ launchingPlayback NOTIFY changed)
    Q_PROPERTY(bool hasUnreadNotifications READ hasUnreadNotifications NOTIFY changed)

public:
    explicit AppData(QObject *parent = nullptr);

    static json::object defaultPreferences();

    // ---- State, read-only: the store's operations are its only writers ----
    const NativeBridge &bridge() const { return m_bridge; }
    const Catalog &titles() const { return m_titles; }
    const std::optional<json::object> &user() const { return m_user; }
    const json::object &preferences() const { return m_preferences; }
    const std::vector<json::object> &profiles() const { return m_profiles; }
    const QString &profileId() const { return m_profileId; }
    const json::object &settings() const { return m_settings; }
    // The context of the last launch, sent with problem reports.
    const std::optional<json::object> &lastPlayback() const { return m_lastPlayback; }
    const OrderedTextSet &favorites() const { return m_favorites; }
    const std::vector<json::object> &progress() const { return m_progress; }
    // Follows and notifications as loaded, with the owner they were loaded
    // for; screens read them through followed() and notifications().
    const OrderedTextSet &follows() const { return m_follows; }
    const std::vector<json::object> &discoveryNotifications() const { return m_discoveryNotifications; }
    const QString &discoveryOwner() const { return m_discoveryOwner; }
    const QString &platform() const { return m_platform; }
    int safeAreaBottom() const { return m_safeAreaBottom; }
    const QString &version() const { return m_version; }
    const std::optional<QString> &catalogError() const { return m_catalogError; }
    bool loading() const { return m_loading; }
    // A playback is being launched: one at a time.
    bool launchingPlayback() const { return m_launchingPlayback; }
    const std::optional<json::object> &updateInfo() const { return m_updateInfo; }
    const json::object &castStatus() const { return m_castStatus; }
    ChangeNotifier *const castChanges;
    // A cast command or load runs.
    bool castBusy() const { return m_castBusy; }
    const std::optional<QString> &castError() const { return m_castError; }
    bool castPollRunning() const { return m_castPollRunning; }
    bool castPollPending() const { return m_castPollPending; }
    int castGeneration() const { return m_castGeneration; }
    // The service's host name, from the host's "bootstrap" reply
    // ("serviceHost"); stream addresses are accepted only on it, so while
    // it is unknown nothing plays.
    const QString &serviceHost() const { return m_serviceHost; }
    // The service's HTTPS port, from the same reply ("servicePort"): 443
    // unless the host names another one (a local test service).
    int servicePort() const { return m_servicePort; }
    // How long each other version of the work may take to answer before
    // the launch goes on without it.
    std::chrono::milliseconds variantFetchLimit() const { return m_variantFetchLimit; }

    // The owner key of follows and notifications: user id, colon, profile.
    QString currentDiscoveryOwner() const;
    QString userIdText() const;
    // Settings key of the remembered profile of the current user.
    QString rememberedProfileKey() const;

    void notify() { emit changed(); }

    QCoro::Task<> start();
    QCoro::Task<> refresh();
    QCoro::Task<> restoreAccount();
    QCoro::Task<> loadProfiles();
    QCoro::Task<> checkUpdate();
    QCoro::Task<> syncData();
    QCoro::Task<> refreshDiscovery();
    void loadCatalog(json::value catalog);
    void loadCatalog(std::shared_ptr<const json::value> catalog);
    // Groups the catalog on a worker thread and swaps it in; the catalog it
    // replaces is released on a worker too, so that the interface's thread
    // never stalls on a large catalog. Fails as groupCatalog does.
    QCoro::Task<> installCatalog(std::shared_ptr<const json::value> catalog);
    // Takes a catalog grouped elsewhere in place of the current one. No
    // notification: callers notify once their whole change is in.
    void adoptCatalog(Catalog catalog);
    // Takes a personal list and watch progress loaded elsewhere (the
    // device's or the account's) in place of the current ones. No
    // notification, as adoptCatalog.
    void adoptListAndProgress(OrderedTextSet favorites, std::vector<json::object> progress);
    // Ends the loading state with the catalog in place, and notifies.
    void finishLoading();

    // ---- Cast session: a mirror of the host's TV sender ----
    // Casting exists only on "mobile" and "ios".
    bool supportsCast() const;
    // A TV session is connected.
    bool castConnected() const;
    // Casting is supported and the session is connected or being resumed.
    bool castVisible() const;
    // The payload of the media on the TV (a copy), or an empty object.
    json::object castData() const;
    // The TV's position in seconds: the status's, moved on by the time
    // since it arrived while the TV plays (at most kCastClockReach), so that
    // the clock keeps up between two statuses.
    double castTime() const;
    // The TV plays: connected, a media, neither paused, buffering nor loading.
    bool castPlaying() const;
    // How far castTime runs ahead of the last status while the TV plays.
    static constexpr double kCastClockReach = 2.0;
    // The title the TV was playing when its connection dropped, offered to
    // resume at its last known position once the session is back and the
    // TV came back idle (the status's "resume"): a cast payload, or an empty
    // object when there is none or it was set aside.
    json::object castResumeOffer() const;
    // Sets the current offer aside: it is not offered again.
    void dismissCastResume();
    // Loads the offer on the TV, playing. Fails like castLoad, or with
    // "Aucune reprise n’est proposée." without an offer.
    QCoro::Task<> castResume();
    // Waits, while the TV plays the media `data` (a cast payload), until it
    // completes: true when the TV reports that media played to its end;
    // false when something else is loaded, playback stops, the session ends,
    // or the store goes away.
    QCoro::Task<bool> castCompletion(json::object data);
    // Refreshes castStatus from "cast.status"; never fails. One request at
    // a time: calls made meanwhile fold into one follow-up request. Results
    // that are not objects, that arrive while a command runs or that were
    // asked before the last command are dropped; castChanges is notified
    // only when the status's JSON text changes.
    QCoro::Task<> pollCast();
    // Sends "play", "pause", "stop" or "disconnect" to the TV, then polls.
    // Fails with "Une commande Chromecast est déjà en cours." while another
    // command or load runs, or with the host's failure (kept in castError).
    QCoro::Task<> castCommand(QString action);
    // Loads a cast payload on the TV ("cast.load"), with the play request
    // as local arguments when given, then polls. Fails like castCommand.
    QCoro::Task<> castLoad(json::object payload, bool autoplay = true,
                           std::optional<json::object> localArgs = std::nullopt);
    // Reloads the media on the TV at `position` (seconds), with new audio
    // or subtitle indexes when given, paused when it was paused.
    QCoro::Task<> castSeek(double position, std::optional<int> audio = std::nullopt,
                           std::optional<int> subtitle = std::nullopt);

    // QML-facing reads.
    QString catalogErrorText() const { return m_catalogError.value_or(QString()); }
    int titleCount() const { return int(m_titles.size()); }
    bool signedIn() const { return m_user.has_value(); }
    bool reduceMotionPreference() const;
    bool updateAvailable() const { return m_updateInfo.has_value(); }

    // Starts an operation from QML without waiting for it.
    Q_INVOKABLE void startRefresh();
    Q_INVOKABLE void startCheckUpdate();
    Q_INVOKABLE void startPollCast();

    // ---- Personal list, follows, notifications and watch progress ----
    // Works count through any of their versions; follows and notifications
    // are read only through followed() and notifications(), which stay
    // empty until the discovery data of the current user and profile is in.
    bool isFavorite(const TitleGroup &group) const;
    QCoro::Task<> toggleFavorite(TitleGroup group);
    const OrderedTextSet &followed() const;
    const std::vector<json::object> &notifications() const;
    bool isFollowed(const TitleGroup &group) const;
    QCoro::Task<> toggleFollow(TitleGroup group);
    QCoro::Task<> readNotification(QString id);

    // Where to resume a work: the newest unfinished progress record of any
    // of its versions, or none.
    std::optional<json::object> lastProgress(const TitleGroup &group) const;
    // Ids of the versions that have such a record, for whole-catalog passes:
    // lastProgress(group) finds a record exactly when one of the group's
    // ids is in this set.
    QSet<QString> resumableIds() const;
    QCoro::Task<> markWatched(TitleItem item, std::optional<json::object> episode = std::nullopt,
                              std::optional<int> season = std::nullopt);
    QCoro::Task<> removeProgress(QString key);

    // The same for QML, by position of the work in `titles`.
    Q_INVOKABLE bool isFavoriteAt(int groupIndex) const;
    Q_INVOKABLE bool isFollowedAt(int groupIndex) const;
    Q_INVOKABLE bool hasProgressAt(int groupIndex) const;
    bool hasUnreadNotifications() const;

    // ---- Account, profiles and preferences ----
    // Signs in (or registers) with the trimmed username and the password as
    // typed; fails with "Connexion refusée." and changes nothing when the
    // service does not authenticate. Profiles and data are then loaded; their
    // failures leave the user signed in with what was loaded.
    QCoro::Task<> authenticate(QString username, QString password, bool registerAccount);
    // Signs out, then takes back the device's own list, progress and
    // preferences.
    QCoro::Task<> logout();
    // Switches to a listed profile and remembers it for this account; a
    // failed sync puts the previous profile back. Nothing while a playback
    // is being launched.
    QCoro::Task<> selectProfile(QString id);
    // Creates a profile (the name trimmed; a blank name sends nothing) and
    // reloads the list. The new profile is not selected.
    QCoro::Task<> createProfile(QString name);
    // Saves one preference: on the device signed out, for the profile on the
    // service signed in.
    QCoro::Task<> setPreference(QString key, json::value value);
    // The device's preferences: the defaults with the saved ones over them.
    json::object devicePreferences() const;
    // ---- Playback ----
    // Plays `source` (an episode record, or a film's full record) of the
    // version `selected` in the host's player, or on the TV when one is
    // connected; completes once the player has closed, with its result plus
    // "activeVersionId" (the version that played last), or an empty object
    // when the host returned none. Fails with a French message when the
    // title has no acceptable stream or when the host fails. On the TV the
    // result is {"casted": true, "castData": the payload loaded}. Callers check
    // `launchingPlayback` first: one playback at a time.
    QCoro::Task<json::object> play(TitleItem selected, json::object source, int season, bool hasNext);

private:
    // The steps of a playback, in `play`'s order.
    struct PlayStep {
        TitleItem selected;
        json::object source;
        int season = 0;
        bool hasNext = false;
        bool hasSaga = false;
        bool paused = false;
        std::vector<TitleItem> versions; // the versions the player may switch to
        json::value startAt;
        json::object tracks;         // the tracks to start with (another version's, the series')
        std::optional<double> speed; // the speed of the version that played before
    };
    // The work holding `item` in the catalog.
    std::optional<TitleGroup> workOf(const TitleItem &item) const;
    // The newest progress record (by "updatedAt") that `accepts`, or null.
    template <typename Accepts>
    const json::object *newestProgress(Accepts accepts) const
    {
        const json::object *newest = nullptr;
        QString newestAt;
        for (const auto &record : m_progress) {
            if (!accepts(record))
                continue;
            QString at = textOf(record, "updatedAt");
            if (!newest || at > newestAt) {
                newest = &record;
                newestAt = std::move(at);
            }
        }
        return newest;
    }
    // Where the episode or film of `source` was left, in any of `workIds`.
    const json::object *resumeRecord(const TitleItem &selected, int season, const json::object &source,
                                     const QSet<QString> &workIds) const;
    json::object playRequest(const PlayStep &step) const;
    // Plays the request on the connected TV, or on this device's player.
    QCoro::Task<json::value> launchPlayback(json::object request, QString address);
    // The progress list as it stands after a playback.
    QCoro::Task<> progressAfterPlayback();
    // Sends the play request to the connected TV: the media's tracks, its
    // cast payload, then a load with the request as local arguments.
    QCoro::Task<json::object> castPlayback(json::object playRequest, QString address);
    // The frame shared by castCommand and castLoad.
    QCoro::Task<> castRun(QString method, json::object arguments);
    // Takes a status from the host when it may be taken: an object, no
    // command in flight, no command started since it was asked for
    // (`generation`). Notifies castChanges when its text differs.
    void acceptCastStatus(const json::value &status, int generation);
    // Follows the statuses the host passes on as the TV pushes them
    // ("cast.watch"), while a session is visible and the host offers it.
    QCoro::Task<> watchCast();

public:
    // ---- Problem reports and the service host ----
    // Sends a problem report of kind `issue` with the context of the last
    // launch; completes with the service's reference as text ("null" when
    // it gave none) or fails when the request fails. `lastPlayback` is left
    // as it is.
    QCoro::Task<QString> report(QString issue);
    // The report body: the entries of `lastPlayback`, then "platform" and
    // "version" (the store's, over any earlier values), then "issue".
    json::object reportBody(const QString &issue) const;
    // Makes the next problem report be about the version `catalogId`: the
    // context of the last launch stays when it is of that version, otherwise
    // it gives way to one naming only the version. Nothing shown changes, so
    // no notification.
    void setReportedVersion(const QString &catalogId);

signals:
    void changed();
    // The session restore of start-up has ended (signed in or not).
    void accountRestored();

private:
    // Tests put a store in a given state through their builder.
    friend class testing::StoreBuilder;

    NativeBridge m_bridge;
    Catalog m_titles;
    std::optional<json::object> m_user;
    json::object m_preferences = defaultPreferences();
    std::vector<json::object> m_profiles;
    QString m_profileId = QStringLiteral("main");
    json::object m_settings;
    std::optional<json::object> m_lastPlayback;
    OrderedTextSet m_favorites;
    std::vector<json::object> m_progress;
    OrderedTextSet m_follows;
    std::vector<json::object> m_discoveryNotifications;
    QString m_discoveryOwner;
    QString m_platform = QStringLiteral("windows");
    QString m_version = applicationVersion();
    std::optional<QString> m_catalogError;
    bool m_loading = true;
    bool m_launchingPlayback = false;
    std::optional<json::object> m_updateInfo;
    json::object m_castStatus;
    bool m_castBusy = false;
    std::optional<QString> m_castError;
    bool m_castPollRunning = false;
    bool m_castPollPending = false;
    int m_castGeneration = 0;
    std::chrono::steady_clock::time_point m_castStatusAt; // when castStatus arrived
    bool m_castWatching = false;
    int m_castLaunches = 0; // titles sent to the TV by play()
    bool m_castWatchRefused = false; // the host cannot pass statuses on
    QByteArray m_castResumeDismissed; // the offer set aside, as JSON text
    QString m_serviceHost;
    int m_servicePort = 443;
    int m_safeAreaBottom = 0;
    std::chrono::milliseconds m_variantFetchLimit = std::chrono::seconds(6);
    bool m_refreshing = false;
    bool m_accountRestored = false;
    bool m_holdingFirstContent = false;
    // Told when the running refresh ends, for the refreshes waiting on it.
    ChangeNotifier *m_refreshEnded = new ChangeNotifier(this);
};

// Works recommended for the user of `store`, from their progress and favourites.
std::vector<TitleGroup> personalRecommendations(const AppData &store);

} // namespace velunaris
