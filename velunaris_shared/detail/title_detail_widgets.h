#pragma once

// What the detail page's header, information panel and season and episode
// tiles show, worked out from a version, its work and the full record.
// The QML components only draw these texts.

#include "data.h"
#include "json_util.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace velunaris {

// The header's keys ("rating", "seasonCount", "episodeCount", "duration",
// "originalTitle", "description") of the version's own record, each taken
// from `detail` instead when `detail` has it.
json::object mergedRecord(const TitleItem &item, const json::object *detail);

// Header badges, in order: "★ 7.3" (rating above 0, one decimal), the year
// (above 0), "3 saisons · 24 épisodes" for a series or the duration text
// for anything else (when not empty), the status label (when not empty).
QStringList heroBadges(const TitleItem &item, const json::object &merged);

// "VELUNARIS · SÉRIE" or "VELUNARIS · FILM".
QString heroKicker(const TitleItem &item);

// The original title when present, not empty and different from the title;
// "" otherwise.
QString heroOriginalTitle(const TitleItem &item, const json::object &merged);

// The description, or a fixed line when the record has none.
QString heroSynopsis(const json::object &merged);

// The backdrop, or the cover when there is no backdrop.
QString heroImage(const TitleItem &item);

// Name of an original language code ("fr" → "Français"); an unknown code in
// capitals; "Non renseignée" when empty. Codes are matched as stored.
QString languageName(const QString &code);

// The information panel's tiles: (label, value) in display order.
std::vector<std::pair<QString, QString>> informationTiles(const TitleItem &item, const TitleGroup &group);

// Season tiles and lines.
// The season number of entry `index`: its "season" truncated, or index + 1
// when the entry has none.
int seasonNumberAt(const json::object &entry, int index);
// "Saison 3", or "Épisodes spéciaux" for season 0.
QString seasonLabel(int season);
// "1 épisode", "0 épisode", "2 épisodes".
QString seasonTileCount(int episodeCount);
// Accessible name of a season tile: "Saison 2, 8 épisodes".
QString seasonAccessibleName(int season, int episodeCount);
// Accessible name of an episode tile: "Épisode 2, Le Départ", then
// ", en cours de lecture" when the work resumes there.
QString episodeAccessibleName(const json::object &episode, bool inProgress);
// The line under the seasons row: "Saison 2 · 8 épisodes" (always plural),
// "Épisodes spéciaux · 3 épisodes"; the season numbered as its tile.
QString seasonLine(const json::object &entry, int index);
// The entry's "cover" when it is a text that is not blank, else the work's
// cover.
QString seasonImage(const json::object &entry, const TitleGroup &group);
// The number of elements of the entry's "episodes" (0 when not a list).
int seasonEpisodeCount(const json::object &entry);

// An episode's title: its "title", or "Épisode " followed by its number.
QString episodeTitle(const json::object &episode);
// The episode's number in its text form.
QString episodeNumberText(const json::object &episode);

// Whether the progress record points at this episode of this season.
bool episodeInProgress(const std::optional<json::object> &progress, const json::object &episode,
                       const json::value *season);

// Saga row: the caption over tile `index`, "2 · Ce titre" for the work
// shown, else "2 · " and the year of the work's first item (0 when it has
// none).
QString sagaCaption(int index, const TitleGroup &work, bool current);
// Whether a saga work is the work shown: their first items have the same
// group key.
bool isCurrentSagaWork(const TitleGroup &sagaWork, const TitleGroup &shown);

// One person of the record's cast, as the cast section shows it.
struct CastPerson {
    QString name;      // "" when absent
    QString gridRole;  // "Rôle non renseigné" when absent or empty
    QString cardRole;  // "Rôle non renseigné" when absent; empty stays empty
    QString portrait;  // "" when there is no picture
};
// The persons of the record's "cast" list, in order; elements that are
// not objects are skipped. Empty without a list.
std::vector<CastPerson> castPersons(const json::object *record);
// Columns of the desktop portrait grid for a width: width / 150 rounded
// down, at least 2 and at most 8.
int distributionColumns(qreal width);
// Width of one grid entry: (width − 16 × (columns − 1)) / columns.
qreal distributionEntryWidth(qreal width);

} // namespace velunaris
