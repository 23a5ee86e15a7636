#pragma once

#include "data.h"
#include "native_bridge.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace velunaris {

class AccountSession;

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

// The progress key of a playback: "series:ID:sSEASON:eEPISODE" for a series
// (the episode value written as it is), "film:ID" for anything else.
QString progressKeyOf(const TitleItem &item, int season, const json::object &source);

// One episode of a series, or a film, in the version `item`: `source` is
// the episode record (or the film's record) and `season` its season.
struct PlayedEpisode {
    TitleItem item;
    int season = 0;
    json::object source;
};

// What a person keeps: the personal list (favourites), follows and
// discovery notifications, and watch progress; on the device signed out,
// on the service for the current profile signed in. Works count through
// any of their versions.
class PersonalData : public QObject {
public:
    // `account` says who the data is for and takes the preferences that
    // come with it; `notify` is the store's one change notification.
    PersonalData(NativeBridge bridge, AccountSession &account, std::function<void()> notify, QObject *parent = nullptr);

    const OrderedTextSet &favorites() const { return m_favorites; }
    const std::vector<json::object> &progress() const { return m_progress; }
    // Follows and notifications as loaded, with the owner they were loaded
    // for; screens read them through followed() and notifications(), which
    // stay empty until the discovery data of the current user and profile
    // is in.
    const OrderedTextSet &follows() const { return m_follows; }
    const std::vector<json::object> &discoveryNotifications() const { return m_discoveryNotifications; }
    const QString &discoveryOwner() const { return m_discoveryOwner; }
    const OrderedTextSet &followed() const;
    const std::vector<json::object> &notifications() const;

    bool isFavorite(const TitleGroup &group) const;
    bool isFollowed(const TitleGroup &group) const;
    bool hasUnreadNotifications() const;

    // The one resume lookup. For a whole work (`episode` null): its newest
    // unfinished progress record, of any episode and version. For one
    // episode or film: its newest record in any version of the work (or
    // under its key), when that one is unfinished; a record finished later
    // than another was left means there is nothing to resume.
    // Unfinished: started, not completed, below 95 %.
    std::optional<json::object> resumePoint(const QSet<QString> &workIds, const PlayedEpisode *episode = nullptr) const;
    // resumePoint of the work `group`.
    std::optional<json::object> lastProgress(const TitleGroup &group) const;
    // Ids of the versions that have such a record, for whole-catalog passes:
    // lastProgress(group) finds a record exactly when one of the group's
    // ids is in this set.
    QSet<QString> resumableIds() const;

    // Takes a personal list and watch progress loaded elsewhere (the
    // device's or the account's) in place of the current ones. No
    // notification: callers notify once their whole change is in.
    void adoptListAndProgress(OrderedTextSet favorites, std::vector<json::object> progress);
    // Takes the device's list and progress from a "bootstrap" reply; fails,
    // changing nothing, on a malformed one. No notification.
    void adoptDeviceData(const json::object &boot);
    // Takes the watch progress alone. No notification.
    void adoptProgress(std::vector<json::object> progress);
    // Takes follows and notifications loaded for `owner`. No notification.
    void adoptDiscovery(QString owner, OrderedTextSet follows, std::vector<json::object> notifications);

    QCoro::Task<> toggleFavorite(TitleGroup group);
    QCoro::Task<> toggleFollow(TitleGroup group);
    QCoro::Task<> readNotification(QString id);
    QCoro::Task<> markWatched(TitleItem item, std::optional<json::object> episode = std::nullopt,
                              std::optional<int> season = std::nullopt);
    QCoro::Task<> removeProgress(QString key);
    // Loads the list, progress and preferences of the current profile, then
    // its follows and notifications. An answer that arrives for another
    // user or profile than the current one is dropped.
    QCoro::Task<> syncData();
    // Loads the follows and notifications of the current profile (signed
    // in only); a failure changes nothing.
    QCoro::Task<> refreshDiscovery();

private:
    NativeBridge m_bridge;
    AccountSession &m_account;
    std::function<void()> m_notify;
    OrderedTextSet m_favorites;
    std::vector<json::object> m_progress;
    OrderedTextSet m_follows;
    std::vector<json::object> m_discoveryNotifications;
    QString m_discoveryOwner;
};

} // namespace velunaris
