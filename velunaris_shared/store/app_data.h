#pragma once

#include "account_session.h"
#include "app_version.h"
#include "cast_session.h"
#include "change_notifier.h"
#include "data.h"
#include "native_bridge.h"
#include "personal_data.h"
#include "playback_launch.h"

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

    static json::object defaultPreferences() { return AccountSession::defaultPreferences(); }

    // ---- The owners of the state, by concern ----
    const AccountSession &account() const { return m_account; }
    const PersonalData &personal() const { return m_personal; }
    const CastSession &cast() const { return m_cast; }
    const PlaybackLaunch &launch() const { return m_launch; }

    // ---- State, read-only: the store's operations are its only writers ----
    const NativeBridge &bridge() const { return m_bridge; }
    const Catalog &titles() const { return m_titles; }
    const std::optional<json::object> &user() const { return m_account.user(); }
    const json::object &preferences() const { return m_account.preferences(); }
    const std::vector<json::object> &profiles() const { return m_account.profiles(); }
    const QString &profileId() const { return m_account.profileId(); }
    const json::object &settings() const { return m_account.settings(); }
    // The context of the last launch, sent with problem reports.
    const std::optional<json::object> &lastPlayback() const { return m_launch.lastPlayback(); }
    const OrderedTextSet &favorites() const { return m_personal.favorites(); }
    const std::vector<json::object> &progress() const { return m_personal.progress(); }
    // Follows and notifications as loaded, with the owner they were loaded
    // for; screens read them through followed() and notifications().
    const OrderedTextSet &follows() const { return m_personal.follows(); }
    const std::vector<json::object> &discoveryNotifications() const { return m_personal.discoveryNotifications(); }
    const QString &discoveryOwner() const { return m_personal.discoveryOwner(); }
    const QString &platform() const { return m_platform; }
    int safeAreaBottom() const { return m_safeAreaBottom; }
    const QString &version() const { return m_version; }
    const std::optional<QString> &catalogError() const { return m_catalogError; }
    bool loading() const { return m_loading; }
    // A playback is being launched: one at a time.
    bool launchingPlayback() const { return m_launch.launchingPlayback(); }
    const std::optional<json::object> &updateInfo() const { return m_updateInfo; }
    const json::object &castStatus() const { return m_cast.castStatus(); }
    ChangeNotifier *const castChanges;
    // A cast command or load runs.
    bool castBusy() const { return m_cast.castBusy(); }
    const std::optional<QString> &castError() const { return m_cast.castError(); }
    bool castPollRunning() const { return m_cast.castPollRunning(); }
    bool castPollPending() const { return m_cast.castPollPending(); }
    int castGeneration() const { return m_cast.castGeneration(); }
    // The service's host name, from the host's "bootstrap" reply
    // ("serviceHost"); stream addresses are accepted only on it, so while
    // it is unknown nothing plays.
    const QString &serviceHost() const { return m_serviceHost; }
    // The service's HTTPS port, from the same reply ("servicePort"): 443
    // unless the host names another one (a local test service).
    int servicePort() const { return m_servicePort; }
    // How long each other version of the work may take to answer before
    // the launch goes on without it.
    std::chrono::milliseconds variantFetchLimit() const { return m_launch.variantFetchLimit(); }

    // The owner key of follows and notifications: user id, colon, profile.
    QString currentDiscoveryOwner() const { return m_account.currentDiscoveryOwner(); }
    QString userIdText() const { return m_account.userIdText(); }
    // Settings key of the remembered profile of the current user.
    QString rememberedProfileKey() const { return m_account.rememberedProfileKey(); }

    void notify() { emit changed(); }

    QCoro::Task<> start();
    QCoro::Task<> refresh();
    QCoro::Task<> restoreAccount();
    QCoro::Task<> loadProfiles() { return m_account.loadProfiles(); }
    QCoro::Task<> checkUpdate();
    QCoro::Task<> syncData() { return m_personal.syncData(); }
    QCoro::Task<> refreshDiscovery() { return m_personal.refreshDiscovery(); }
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
    void adoptListAndProgress(OrderedTextSet favorites, std::vector<json::object> progress)
    {
        m_personal.adoptListAndProgress(std::move(favorites), std::move(progress));
    }
    // Ends the loading state with the catalog in place, and notifies.
    void finishLoading();
    // Takes what the host tells of itself in its "bootstrap" reply: the
    // platform, the version, the service's host and port and the bottom
    // inset; what the reply leaves out stays. Fails, changing nothing, when
    // the platform or the version is not a text. No notification.
    void adoptHostFacts(const json::object &boot);
    // Takes the device's settings as the host stored them ("settings.read"):
    // an object replaces the settings (anything else keeps them), then the
    // preferences saved in the settings go over the current ones. No
    // notification.
    void adoptStoredSettings(json::value stored);

    // ---- Cast session: a mirror of the host's TV sender (see CastSession) ----
    bool supportsCast() const { return m_cast.supportsCast(); }
    bool castConnected() const { return m_cast.castConnected(); }
    bool castVisible() const { return m_cast.castVisible(); }
    json::object castData() const { return m_cast.castData(); }
    double castTime() const { return m_cast.castTime(); }
    bool castPlaying() const { return m_cast.castPlaying(); }
    static constexpr double kCastClockReach = CastSession::kCastClockReach;
    json::object castResumeOffer() const { return m_cast.castResumeOffer(); }
    void dismissCastResume() { m_cast.dismissCastResume(); }
    QCoro::Task<> castResume() { return m_cast.castResume(); }
    QCoro::Task<bool> castCompletion(json::object data) { return m_cast.castCompletion(std::move(data)); }
    QCoro::Task<> pollCast() { return m_cast.pollCast(); }
    QCoro::Task<> castCommand(QString action) { return m_cast.castCommand(std::move(action)); }
    QCoro::Task<> castLoad(json::object payload, bool autoplay = true,
                           std::optional<json::object> localArgs = std::nullopt)
    {
        return m_cast.castLoad(std::move(payload), autoplay, std::move(localArgs));
    }
    QCoro::Task<> castSeek(double position, std::optional<int> audio = std::nullopt,
                           std::optional<int> subtitle = std::nullopt)
    {
        return m_cast.castSeek(position, audio, subtitle);
    }

    // QML-facing reads.
    QString catalogErrorText() const { return m_catalogError.value_or(QString()); }
    int titleCount() const { return int(m_titles.size()); }
    bool signedIn() const { return m_account.signedIn(); }
    bool reduceMotionPreference() const { return m_account.reduceMotionPreference(); }
    bool updateAvailable() const { return m_updateInfo.has_value(); }

    // Starts an operation from QML without waiting for it.
    Q_INVOKABLE void startRefresh();
    Q_INVOKABLE void startCheckUpdate();
    Q_INVOKABLE void startPollCast();

    // ---- Personal list, follows, notifications and watch progress (see PersonalData) ----
    bool isFavorite(const TitleGroup &group) const { return m_personal.isFavorite(group); }
    QCoro::Task<> toggleFavorite(TitleGroup group) { return m_personal.toggleFavorite(std::move(group)); }
    const OrderedTextSet &followed() const { return m_personal.followed(); }
    const std::vector<json::object> &notifications() const { return m_personal.notifications(); }
    bool isFollowed(const TitleGroup &group) const { return m_personal.isFollowed(group); }
    QCoro::Task<> toggleFollow(TitleGroup group) { return m_personal.toggleFollow(std::move(group)); }
    QCoro::Task<> readNotification(QString id) { return m_personal.readNotification(std::move(id)); }
    // Where to resume a work: the newest unfinished progress record of any
    // of its versions, or none.
    std::optional<json::object> lastProgress(const TitleGroup &group) const { return m_personal.lastProgress(group); }
    QSet<QString> resumableIds() const { return m_personal.resumableIds(); }
    QCoro::Task<> markWatched(TitleItem item, std::optional<json::object> episode = std::nullopt,
                              std::optional<int> season = std::nullopt)
    {
        return m_personal.markWatched(std::move(item), std::move(episode), season);
    }
    QCoro::Task<> removeProgress(QString key) { return m_personal.removeProgress(std::move(key)); }

    // The same for QML, by position of the work in `titles`.
    Q_INVOKABLE bool isFavoriteAt(int groupIndex) const;
    Q_INVOKABLE bool isFollowedAt(int groupIndex) const;
    Q_INVOKABLE bool hasProgressAt(int groupIndex) const;
    bool hasUnreadNotifications() const { return m_personal.hasUnreadNotifications(); }

    // ---- Account, profiles and preferences (see AccountSession) ----
    QCoro::Task<> authenticate(QString username, QString password, bool registerAccount)
    {
        return m_account.authenticate(std::move(username), std::move(password), registerAccount);
    }
    QCoro::Task<> logout() { return m_account.logout(); }
    // AccountSession::selectProfile; nothing while a playback is being launched.
    QCoro::Task<> selectProfile(QString id);
    QCoro::Task<> createProfile(QString name) { return m_account.createProfile(std::move(name)); }
    QCoro::Task<> setPreference(QString key, json::value value)
    {
        return m_account.setPreference(std::move(key), std::move(value));
    }
    json::object devicePreferences() const { return m_account.devicePreferences(); }

    // ---- Playback ----
    // Plays `source` (an episode record, or a film's full record) of the
    // version `selected` in the host's player, or on the TV when one is
    // connected; completes once the player has closed, with its result plus
    // "activeVersionId" (the version that played last), or an empty object
    // when the host returned none. Fails with a French message when the
    // title has no acceptable stream or when the host fails. On the TV the
    // result is {"casted": true, "castData": the payload loaded}. Callers check
    // `launchingPlayback` first: one playback at a time.
    QCoro::Task<json::object> play(TitleItem selected, json::object source, int season, bool hasNext)
    {
        return m_launch.play(std::move(selected), std::move(source), season, hasNext);
    }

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
    void setReportedVersion(const QString &catalogId) { m_launch.setReportedVersion(catalogId); }

signals:
    void changed();
    // The session restore of start-up has ended (signed in or not).
    void accountRestored();

private:
    // Tests put a store in a given state through their builder, which
    // calls the owners' operations and writes the start-up state.
    friend class testing::StoreBuilder;

    NativeBridge m_bridge;
    Catalog m_titles;
    QString m_platform = QStringLiteral("windows");
    QString m_version = applicationVersion();
    QString m_serviceHost;
    int m_servicePort = 443;
    // The owners, each notifying through the store's `changed`.
    AccountSession m_account;
    PersonalData m_personal;
    CastSession m_cast;
    PlaybackLaunch m_launch;
    // Start-up reads the device's settings and preferences into the
    // account in place.
    json::object &m_settings = m_account.m_settings;
    json::object &m_preferences = m_account.m_preferences;
    std::optional<QString> m_catalogError;
    bool m_loading = true;
    std::optional<json::object> m_updateInfo;
    int m_safeAreaBottom = 0;
    bool m_refreshing = false;
    bool m_accountRestored = false;
    bool m_holdingFirstContent = false;
    // Told when the running refresh ends, for the refreshes waiting on it.
    ChangeNotifier *m_refreshEnded = new ChangeNotifier(this);
};

// Works recommended for the user of `store`, from their progress and favourites.
std::vector<TitleGroup> personalRecommendations(const AppData &store);

} // namespace velunaris
