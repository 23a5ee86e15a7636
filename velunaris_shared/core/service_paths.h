#pragma once

#include <QString>
#include <QUrl>

// Paths of the service API, all in one place. Ids appended to a path are
// percent-encoded so that no id can change what the path asks for.
namespace velunaris::paths {

inline QString encoded(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

inline const QString catalog = QStringLiteral("/api/catalog");
// The id as a URI component: letters, digits and - _ . ! ~ * ' ( ) stay.
inline QString catalogEntry(const QString &id)
{
    return catalog + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(id, "!~*'()"));
}

// The bare script paths, for telling which script a path asks.
inline const QString authScript = QStringLiteral("/api/auth.php");
inline const QString experienceScript = QStringLiteral("/api/experience.php");

inline const QString checkSession = QStringLiteral("/api/auth.php?action=check_session");
inline const QString login = QStringLiteral("/api/auth.php?action=login");
inline const QString registration = QStringLiteral("/api/auth.php?action=register");
inline const QString logout = QStringLiteral("/api/auth.php?action=logout");

inline QString getData(const QString &profileId)
{
    return QStringLiteral("/api/user_sync.php?action=get_data&profileId=") + encoded(profileId);
}
inline const QString toggleFavorite = QStringLiteral("/api/user_sync.php?action=toggle_favorite");
inline const QString updatePreferences = QStringLiteral("/api/user_sync.php?action=update_preferences");
inline const QString markWatched = QStringLiteral("/api/user_sync.php?action=mark_watched");
inline const QString removeProgress = QStringLiteral("/api/user_sync.php?action=remove_progress");
inline const QString saveProgress = QStringLiteral("/api/user_sync.php?action=save_progress");

inline QString discoveryList(const QString &profileId)
{
    return QStringLiteral("/api/discovery.php?action=list&profileId=") + encoded(profileId);
}
inline const QString discoveryRead = QStringLiteral("/api/discovery.php?action=read");
inline const QString follow = QStringLiteral("/api/discovery.php?action=follow");
inline const QString unfollow = QStringLiteral("/api/discovery.php?action=unfollow");

inline const QString profiles = QStringLiteral("/api/experience.php?action=profiles");
inline const QString profileCreate = QStringLiteral("/api/experience.php?action=profile_create");
inline const QString pairCreate = QStringLiteral("/api/experience.php?action=pair_create");
inline const QString pairPoll = QStringLiteral("/api/experience.php?action=pair_poll");
inline const QString report = QStringLiteral("/api/experience.php?action=report");

// The update feed's offer for this program on `platform`, running `version`.
inline QString updateCheck(const QString &platform, const QString &version)
{
    return QStringLiteral("/api/update.php?platform=") + encoded(platform) + QStringLiteral("&version=")
           + encoded(version);
}

inline QString mediaTracks(const QString &fileId)
{
    return QStringLiteral("/api/media_tracks.php?id=") + encoded(fileId);
}

} // namespace velunaris::paths
