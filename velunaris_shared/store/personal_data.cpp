/*
 * Keeps a person's favourites, watch progress, follows and discovery notifications, and sends the
 * changes they make. Signed out, favourites change in memory and are saved on the device through
 * "favorites.save"; signed in, each action sends one service request, then reloads through
 * syncData, which takes list, progress and preferences and then calls refreshDiscovery. Every
 * coroutine holds a QPointer and stops after an await when the object is gone. Loads that span an
 * await remember the account's discovery owner and drop a reply once it has changed. followed()
 * and notifications() expose discovery data only while its stored owner matches the current one.
 */
#include "personal_data.h"
#include "account_session.h"
#include "reply_fields.h"

#include "errors.h"
#include "service_paths.h"

#include <QPointer>
#include <algorithm>

namespace velunaris {

using namespace replies;

// ---- OrderedTextSet ----

OrderedTextSet::OrderedTextSet(const QStringList &texts)
{
    // Duplicates keep their first place only: ["a", "b", "a"] gives values ["a", "b"].
    for (const auto &t : texts)
        insert(t);
}

void OrderedTextSet::insert(const QString &text)
{
    // The index check keeps m_values free of duplicates, so removeOne in remove deletes the only
    // copy.
    if (m_index.contains(text))
        return;
    m_index.insert(text);
    m_values.append(text);
}

void OrderedTextSet::remove(const QString &text)
{
    // The list is touched only when the index held the text, which keeps the list and the index in
    // step.
    if (m_index.remove(text))
        m_values.removeOne(text);
}

QString progressKeyOf(const TitleItem &item, int season, const json::object &source)
{
    if (!item.series())
        return QStringLiteral("film:") + item.id();
    // Without an "episode" field the key ends in "null"; with one, it ends in the value's
    // jsonText, so "x", season 2 and episode 5 become "series:x:s2:e" followed by that text.
    const json::value *episode = source.if_contains("episode");
    return QStringLiteral("series:%1:s%2:e%3")
        .arg(item.id(), QString::number(season), episode ? jsonText(*episode) : QStringLiteral("null"));
}

// ---- PersonalData ----

namespace {

const QString kFollowNeedsAccount = QStringLiteral("Connectez-vous pour suivre les nouveautés.");
const QString kMarkNeedsAccount = QStringLiteral("Connecte-toi pour marquer un titre comme vu.");

double numberOr0(const json::object &record, std::string_view key)
{
    const json::value *v = record.if_contains(key);
    // A missing field, or one jsonNumber cannot read as a number, counts as 0.
    return v ? jsonNumber(*v).value_or(0.0) : 0.0;
}

// A record still worth resuming: started, not finished, below 95 %.
bool resumable(const json::object &record)
{
    // With currentTime 120, percentage 40 and no isCompleted the record is resumable; with
    // percentage 95, or currentTime 0, it is not.
    return numberOr0(record, "currentTime") > 0 && !isTrue(record, "isCompleted")
           && numberOr0(record, "percentage") < 95;
}

// A record of the episode (or film) `episode`: under its key, or of a
// version of its work at the same season and episode.
bool recordOf(const json::object &record, const PlayedEpisode &episode, const QString &key, const QSet<QString> &workIds)
{
    // A matching key is enough, whatever catalogId the record carries.
    if (textOf(record, "key") == key)
        return true;
    if (!workIds.contains(textOf(record, "catalogId")))
        return false;
    // For a film, a record of any version of the work counts; for a series, its season and episode
    // must match as well.
    return !episode.item.series()
           || (sameInt(record.if_contains("season"), episode.season)
               && sameRecordValue(record.if_contains("episode"), episode.source.if_contains("episode")));
}

json::value valueOrNull(const json::object &record, std::string_view key)
{
    const json::value *v = record.if_contains(key);
    // A missing field becomes JSON null, so the entry still carries every field.
    return v ? *v : json::value(nullptr);
}

json::object catalogAndProfile(const QString &catalogId, const QString &profileId)
{
    json::object body;
    body["catalogId"] = toJson(catalogId);
    body["profileId"] = toJson(profileId);
    return body;
}

} // namespace

PersonalData::PersonalData(NativeBridge bridge, AccountSession &account, std::function<void()> notify, QObject *parent)
    : QObject(parent), m_bridge(std::move(bridge)), m_account(account), m_notify(std::move(notify))
{
}

const OrderedTextSet &PersonalData::followed() const
{
    // A shared empty set stands in until data loaded for the current owner is adopted, and stays
    // valid for every caller.
    static const OrderedTextSet none;
    return m_discoveryOwner == m_account.currentDiscoveryOwner() ? m_follows : none;
}

const std::vector<json::object> &PersonalData::notifications() const
{
    static const std::vector<json::object> none;
    return m_discoveryOwner == m_account.currentDiscoveryOwner() ? m_discoveryNotifications : none;
}

bool PersonalData::isFavorite(const TitleGroup &group) const
{
    return std::any_of(group.items().begin(), group.items().end(),
                       [&](const TitleItem &item) { return m_favorites.contains(item.id()); });
}

bool PersonalData::isFollowed(const TitleGroup &group) const
{
    const OrderedTextSet &current = followed();
    return std::any_of(group.items().begin(), group.items().end(),
                       [&](const TitleItem &item) { return current.contains(item.id()); });
}

bool PersonalData::hasUnreadNotifications() const
{
    const auto &list = notifications();
    return std::any_of(list.begin(), list.end(), [](const json::object &n) {
        const json::value *readAt = n.if_contains("readAt");
        return !readAt || readAt->is_null();
    });
}

std::optional<json::object> PersonalData::resumePoint(const QSet<QString> &workIds, const PlayedEpisode *episode) const
{
    // The key is built only for a one-episode lookup.
    const QString key = episode ? progressKeyOf(episode->item, episode->season, episode->source) : QString();
    const auto counts = [&](const json::object &record) {
        if (episode)
            return recordOf(record, *episode, key, workIds);
        // A whole-work lookup filters to unfinished records before choosing the newest; an episode
        // lookup chooses the newest first and checks it afterwards.
        return workIds.contains(textOf(record, "catalogId")) && resumable(record);
    };
    // The newest by "updatedAt"; the first of equals.
    const json::object *newest = nullptr;
    QString newestAt;
    for (const auto &record : m_progress) {
        if (!counts(record))
            continue;
        // updatedAt is compared as text, and the strict ">" keeps the first of equal values.
        QString at = textOf(record, "updatedAt");
        if (!newest || at > newestAt) {
            newest = &record;
            newestAt = std::move(at);
        }
    }
    // For an episode lookup this is where a newer finished record hides an older unfinished one.
    if (!newest || !resumable(*newest))
        return std::nullopt;
    return *newest;
}

std::optional<json::object> PersonalData::lastProgress(const TitleGroup &group) const
{
    QSet<QString> ids;
    for (const auto &item : group.items())
        ids.insert(item.id());
    return resumePoint(ids);
}

QSet<QString> PersonalData::resumableIds() const
{
    QSet<QString> ids;
    // The same unfinished test as a whole-work resumePoint, so membership here matches what
    // lastProgress finds.
    for (const auto &record : m_progress)
        if (resumable(record))
            ids.insert(textOf(record, "catalogId"));
    return ids;
}

void PersonalData::adoptListAndProgress(OrderedTextSet favorites, std::vector<json::object> progress)
{
    m_favorites = std::move(favorites);
    m_progress = std::move(progress);
}

void PersonalData::adoptDeviceData(const json::object &boot)
{
    // Both lists are read before anything is adopted, so a failure while reading boot leaves the
    // current data as it was.
    OrderedTextSet deviceFavorites(textList(boot, "favorites"));
    std::vector<json::object> deviceProgress = objectList(boot, "progress");
    adoptListAndProgress(std::move(deviceFavorites), std::move(deviceProgress));
}

void PersonalData::adoptProgress(std::vector<json::object> progress)
{
    m_progress = std::move(progress);
}

void PersonalData::adoptDiscovery(QString owner, OrderedTextSet follows, std::vector<json::object> notifications)
{
    m_follows = std::move(follows);
    m_discoveryNotifications = std::move(notifications);
    // The owner is stored with the data it came with, so followed() and notifications() show them
    // once it matches the account's current owner.
    m_discoveryOwner = std::move(owner);
}

QCoro::Task<> PersonalData::toggleFavorite(TitleGroup group)
{
    // The coroutine may resume after this object is destroyed; self is checked after each await.
    QPointer<PersonalData> self(this);
    const QString id = group.primary().id();
    if (!m_account.signedIn()) {
        const OrderedTextSet before = m_favorites;
        // Removing drops the id of every version in the group, since isFavorite matches any of
        // them; adding stores only the primary id.
        if (isFavorite(group)) {
            for (const auto &item : group.items())
                m_favorites.remove(item.id());
        } else {
            m_favorites.insert(id);
        }
        // The list as sent, kept to tell on failure whether another change has come in meanwhile.
        const OrderedTextSet saving = m_favorites;
        json::array ids;
        ids.reserve(std::size_t(saving.size()));
        for (const auto &value : saving.values())
            ids.push_back(toJson(value));
        json::object arguments;
        arguments["ids"] = std::move(ids);
        try {
            co_await m_bridge.call(QStringLiteral("favorites.save"), json::value(std::move(arguments)));
        } catch (...) {
            // The device kept the old list: so does the screen, unless
            // another change came in meanwhile.
            if (self && m_favorites == saving)
                m_favorites = before;
            // The caller still sees the failure after the list is restored.
            throw;
        }
        if (!self)
            co_return;
        // Notified only once the device has saved the list.
        m_notify();
        co_return;
    }
    // Signed in, the service toggles the favourite and syncData reloads the list instead of
    // changing it here.
    co_await m_bridge.request(paths::toggleFavorite, json::value(catalogAndProfile(id, m_account.profileId())));
    if (!self)
        co_return;
    co_await syncData();
}

QCoro::Task<> PersonalData::toggleFollow(TitleGroup group)
{
    if (!m_account.signedIn())
        throw AppError(kFollowNeedsAccount);
    const OrderedTextSet &current = followed();
    const auto found = std::find_if(group.items().begin(), group.items().end(),
                                    [&](const TitleItem &item) { return current.contains(item.id()); });
    const bool following = found != group.items().end();
    // Unfollowing sends the version id that is actually followed; following sends the primary id.
    const QString id = following ? found->id() : group.primary().id();
    QPointer<PersonalData> self(this);
    co_await m_bridge.request(following ? paths::unfollow : paths::follow,
                              json::value(catalogAndProfile(id, m_account.profileId())));
    if (!self)
        co_return;
    co_await refreshDiscovery();
}

QCoro::Task<> PersonalData::readNotification(QString id)
{
    json::object body;
    body["id"] = toJson(id);
    body["profileId"] = toJson(m_account.profileId());
    QPointer<PersonalData> self(this);
    co_await m_bridge.request(paths::discoveryRead, json::value(std::move(body)));
    if (!self)
        co_return;
    co_await refreshDiscovery();
}

QCoro::Task<> PersonalData::markWatched(TitleItem item, std::optional<json::object> episode, std::optional<int> season)
{
    // Fails before any request is sent.
    if (!m_account.signedIn())
        throw AppError(kMarkNeedsAccount);
    const json::object &raw = item.raw();
    json::object entry;
    entry["catalogId"] = valueOrNull(raw, "id");
    entry["title"] = valueOrNull(raw, "title");
    entry["cover"] = valueOrNull(raw, "cover");
    entry["type"] = valueOrNull(raw, "kind");
    if (item.series()) {
        // Season and episode are sent for a series only, as null when not given.
        entry["season"] = season ? json::value(*season) : json::value(nullptr);
        entry["episode"] = episode ? valueOrNull(*episode, "episode") : json::value(nullptr);
    }
    // episodeTitle is always sent, as empty text without an episode.
    entry["episodeTitle"] = toJson(episode ? textOf(*episode, "title") : QString());
    json::object body;
    body["profileId"] = toJson(m_account.profileId());
    body["item"] = std::move(entry);
    QPointer<PersonalData> self(this);
    co_await m_bridge.request(paths::markWatched, json::value(std::move(body)));
    if (!self)
        co_return;
    co_await syncData();
}

QCoro::Task<> PersonalData::removeProgress(QString key)
{
    json::object body;
    body["key"] = toJson(key);
    body["profileId"] = toJson(m_account.profileId());
    QPointer<PersonalData> self(this);
    co_await m_bridge.request(paths::removeProgress, json::value(std::move(body)));
    if (!self)
        co_return;
    co_await syncData();
}

QCoro::Task<> PersonalData::syncData()
{
    QPointer<PersonalData> self(this);
    // The owner is taken before the request so that a reply for a since-changed user or profile
    // can be told apart.
    const QString owner = m_account.currentDiscoveryOwner();
    const json::object reply = co_await m_bridge.request(paths::getData(m_account.profileId()));
    // The user or profile changed meanwhile: this answer is someone else's.
    if (!self || m_account.currentDiscoveryOwner() != owner)
        co_return;
    OrderedTextSet newFavorites(textList(reply, "favorites"));
    std::vector<json::object> newProgress = objectList(reply, "progress");
    adoptListAndProgress(std::move(newFavorites), std::move(newProgress));
    // Preferences are merged only when the reply carries them as an object.
    if (const json::value *prefs = reply.if_contains("preferences"); prefs && prefs->is_object())
        m_account.mergePreferences(prefs->get_object());
    // The list and progress are announced before the discovery request, so they show without
    // waiting for it.
    m_notify();
    co_await refreshDiscovery();
}

QCoro::Task<> PersonalData::refreshDiscovery()
{
    // Signed out there is no discovery data to load.
    if (!m_account.signedIn())
        co_return;
    QPointer<PersonalData> self(this);
    const QString owner = m_account.currentDiscoveryOwner();
    try {
        const json::object reply = co_await m_bridge.request(paths::discoveryList(m_account.profileId()));
        // The user or profile changed meanwhile: this answer is someone else's.
        if (!self || m_account.currentDiscoveryOwner() != owner)
            co_return;
        OrderedTextSet newFollows(textList(reply, "follows"));
        std::vector<json::object> newNotifications = objectList(reply, "notifications");
        adoptDiscovery(owner, std::move(newFollows), std::move(newNotifications));
        m_notify();
    } catch (...) {
        // Background refresh: nothing changes on failure.
    }
}

} // namespace velunaris
