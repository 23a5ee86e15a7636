#pragma once

#include "data.h"
#include "native_bridge.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

namespace velunaris {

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
};

// The one application state store. Every screen reads its fields and
// rebuilds when it notifies (`changed`).
class AppData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppData is created by the program")

    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString catalogError READ catalogErrorText NOTIFY changed)
    Q_PROPERTY(QString platform READ platformName NOTIFY changed)
    Q_PROPERTY(QString version READ versionName NOTIFY changed)
    Q_PROPERTY(int titleCount READ titleCount NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotionPreference NOTIFY changed)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY changed)
    Q_PROPERTY(bool launchingPlayback READ isLaunchingPlayback NOTIFY changed)
    Q_PROPERTY(bool hasUnreadNotifications READ hasUnreadNotifications NOTIFY changed)

public:
    explicit AppData(QObject *parent = nullptr);

    static json::object defaultPreferences();

    // Fields, in declaration order.
    NativeBridge bridge;
    std::vector<TitleGroup> titles;
    std::optional<json::object> user;
    json::object preferences = defaultPreferences();
    std::vector<json::object> profiles;
    QString profileId = QStringLiteral("main");
    json::object settings;
    std::optional<json::object> lastPlayback;
    OrderedTextSet favorites;
    std::vector<json::object> progress;
    OrderedTextSet follows;
    std::vector<json::object> discoveryNotifications;
    QString discoveryOwner;
    QString platform = QStringLiteral("windows");
    QString version = QStringLiteral("0.6.0-beta");
    std::optional<QString> catalogError;
    bool loading = true;
    bool launchingPlayback = false;
    std::optional<json::object> updateInfo;
    json::object castStatus;
    ChangeNotifier *const castChanges;
    bool castBusy = false;
    std::optional<QString> castError;
    bool castPollRunning = false;
    bool castPollPending = false;
    int castGeneration = 0;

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

    // Cast state mirror.
    bool supportsCast() const;
    QCoro::Task<> pollCast();

    // QML-facing reads.
    bool isLoading() const { return loading; }
    QString catalogErrorText() const { return catalogError.value_or(QString()); }
    QString platformName() const { return platform; }
    QString versionName() const { return version; }
    int titleCount() const { return int(titles.size()); }
    bool signedIn() const { return user.has_value(); }
    bool reduceMotionPreference() const;
    bool updateAvailable() const { return updateInfo.has_value(); }
    bool isLaunchingPlayback() const { return launchingPlayback; }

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

    // ---- Problem reports and the service host ----
    // The service's host name as the host reports it at start-up ("" when
    // it does not), shown on the pairing instructions.
    QString serviceHost;
    // Sends a problem report of kind `issue` with the context of the last
    // launch; completes with the service's reference as text ("null" when
    // it gave none) or fails when the request fails. `lastPlayback` is left
    // as it is.
    QCoro::Task<QString> report(QString issue);
    // The report body: the entries of `lastPlayback`, then "platform" and
    // "version" (the store's, over any earlier values), then "issue".
    json::object reportBody(const QString &issue) const;

signals:
    void changed();
};

} // namespace velunaris
