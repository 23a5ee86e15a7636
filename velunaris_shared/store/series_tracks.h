#pragma once

// The audio and subtitle tracks a profile picked for a series: when the
// person picks another track while an episode plays (in the player or on
// the TV's remote screen), the next episodes of that series start with the
// same tracks. Kept by the service per profile when signed in, by the host
// on the device when signed out; the preferences apply when nothing is
// kept. Tracks are descriptors (see track_choice.h), never numbers.

#include "data.h"
#include "native_bridge.h"

#include <QCoroTask>

namespace velunaris {

class AccountSession;
class AppData;

namespace seriesTracks {

// The key of a series: its work's key, the same for every version.
QString keyOf(const TitleItem &item);

// Where the choice lives for the current user and profile of `store`.
struct Owner {
    NativeBridge bridge;
    bool signedIn = false;
    QString profileId;
};
Owner ownerOf(const AppData &store);
Owner ownerOf(const NativeBridge &bridge, const AccountSession &account);

// The choice kept for `seriesKey`, or an empty object (also when it cannot
// be read: the preferences apply then).
QCoro::Task<json::object> recall(Owner owner, QString seriesKey);
// Keeps `choice` for `seriesKey`; fails as the host or the service does.
QCoro::Task<> remember(Owner owner, QString seriesKey, json::object choice);
// Forgets the choice of `seriesKey`; fails as the host or the service does.
QCoro::Task<> forget(Owner owner, QString seriesKey);

// The tracks a player's result says the person picked ("tracks" when
// "tracksChosen"), or an empty object.
json::object pickedIn(const json::value &result);

// The service paths of the choice.
QString readPath(const QString &profileId, const QString &seriesKey);
inline const QString savePath = QStringLiteral("/api/user_sync.php?action=save_series_tracks");
inline const QString resetPath = QStringLiteral("/api/user_sync.php?action=reset_series_tracks");

} // namespace seriesTracks
} // namespace velunaris
