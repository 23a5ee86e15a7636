/*
 * Stores and recalls a series' audio and subtitle choice for each profile. Signed-in owners go
 * through the service's paths, signed-out ones through the host's tracks.read, tracks.save and
 * tracks.forget calls. Choices that are read, saved or reported by the player pass through
 * descriptorsOf, which keeps only lang, title and forced for each role, or subtitles off. recall
 * swallows every failure and yields an empty choice, while remember and forget let failures reach
 * their caller.
 */
#include "series_tracks.h"

#include "account_session.h"
#include "app_data.h"
#include "service_paths.h"

namespace velunaris::seriesTracks {

namespace {

// The profile and series key that every host call and service write carries.
json::object arguments(const Owner &owner, const QString &seriesKey)
{
    json::object args;
    args["profileId"] = toJson(owner.profileId);
    args["seriesKey"] = toJson(seriesKey);
    return args;
}

// Only descriptors go further: anything else in a stored or reported choice
// is dropped.
json::object descriptorsOf(const json::value *value)
{
    json::object choice;
    if (!value || !value->is_object())
        return choice;
    const json::object &given = value->get_object();
    // Only the audio and subtitles roles are read; any other key is dropped.
    for (const std::string_view role : {std::string_view("audio"), std::string_view("subtitles")}) {
        const json::value *d = given.if_contains(role);
        if (!d || !d->is_object())
            continue;
        const json::object &descriptor = d->get_object();
        const json::value *off = descriptor.if_contains("off");
        // Subtitles off wins over any language on the same descriptor; audio has no off form.
        if (role == "subtitles" && off && off->is_bool() && off->get_bool()) {
            choice[role] = json::object{{"off", true}};
            continue;
        }
        const json::value *lang = descriptor.if_contains("lang");
        // A descriptor without a string lang is dropped entirely.
        if (!lang || !lang->is_string())
            continue;
        const json::value *forced = descriptor.if_contains("forced");
        json::object clean;
        clean["lang"] = *lang;
        clean["title"] = toJson(textOf(descriptor, "title"));
        // forced is true only when given as the boolean true.
        clean["forced"] = forced && forced->is_bool() && forced->get_bool();
        choice[role] = std::move(clean);
    }
    return choice;
}

} // namespace

QString keyOf(const TitleItem &item)
{
    return item.groupKey();
}

Owner ownerOf(const AppData &store)
{
    return ownerOf(store.bridge(), store.account());
}

Owner ownerOf(const NativeBridge &bridge, const AccountSession &account)
{
    // Signed-in state and profile are captured at this moment; later changes to the account do not
    // affect this owner.
    return Owner{bridge, account.signedIn(), account.profileId()};
}

QString readPath(const QString &profileId, const QString &seriesKey)
{
    // Both values are encoded into the query string.
    return QStringLiteral("/api/user_sync.php?action=series_tracks&profileId=") + paths::encoded(profileId)
           + QStringLiteral("&seriesKey=") + paths::encoded(seriesKey);
}

QCoro::Task<json::object> recall(Owner owner, QString seriesKey)
{
    try {
        // Signed in, the choice sits under the reply's "tracks" field; signed out, the host's
        // reply is the choice itself.
        if (owner.signedIn) {
            const json::object reply = co_await owner.bridge.request(readPath(owner.profileId, seriesKey));
            co_return descriptorsOf(reply.if_contains("tracks"));
        }
        const json::value kept =
            co_await owner.bridge.call(QStringLiteral("tracks.read"), json::value(arguments(owner, seriesKey)));
        co_return descriptorsOf(&kept);
    } catch (...) {
        // Without the series' choice the preferences apply.
    }
    co_return json::object();
}

QCoro::Task<> remember(Owner owner, QString seriesKey, json::object choice)
{
    const json::value given(std::move(choice));
    // The choice is filtered again, so extra fields from the caller never reach storage, and an
    // empty result sends nothing.
    choice = descriptorsOf(&given);
    if (choice.empty())
        co_return;
    json::object args = arguments(owner, seriesKey);
    args["tracks"] = std::move(choice);
    if (owner.signedIn)
        co_await owner.bridge.request(savePath, json::value(std::move(args)));
    else
        co_await owner.bridge.call(QStringLiteral("tracks.save"), json::value(std::move(args)));
}

QCoro::Task<> forget(Owner owner, QString seriesKey)
{
    if (owner.signedIn)
        co_await owner.bridge.request(resetPath, json::value(arguments(owner, seriesKey)));
    else
        co_await owner.bridge.call(QStringLiteral("tracks.forget"), json::value(arguments(owner, seriesKey)));
}

json::object pickedIn(const json::value &result)
{
    if (!result.is_object())
        return {};
    // Tracks count only when the reply says tracksChosen is true; otherwise any tracks field is
    // ignored.
    const json::value *chosen = result.get_object().if_contains("tracksChosen");
    if (!chosen || !chosen->is_bool() || !chosen->get_bool())
        return {};
    return descriptorsOf(result.get_object().if_contains("tracks"));
}

} // namespace velunaris::seriesTracks
