/*
 * Turns a version, its work and the full record into the texts and numbers that the detail page's
 * header, information panel, season and episode tiles, saga row and cast grid show. The merged
 * record built by mergedRecord feeds the header functions. The season helpers share seasonNumberAt
 * and seasonEpisodeCount so that a tile and the line under the row agree. Missing or blank values
 * fall back to fixed French texts rather than empty strings.
 */
#include "title_detail_widgets.h"

#include <algorithm>
#include <cmath>

namespace velunaris {

namespace {

// A record value read as a number: JSON numbers, and texts holding one.
double numberOf(const json::object &record, std::string_view key)
{
    // Absent keys, null values, non-numeric texts and other types all read as 0. For example " 7.3
    // " is trimmed and reads as 7.3, and "n/a" reads as 0.
    const json::value *value = record.if_contains(key);
    if (!value)
        return 0;
    if (const auto number = jsonNumber(*value))
        return *number;
    if (value->is_string()) {
        bool ok = false;
        const double parsed = jsonText(*value).trimmed().toDouble(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

// The text form of a count, "0" when absent or null.
QString countText(const json::object &record, std::string_view key)
{
    const QString text = textOf(record, key);
    return text.isEmpty() ? QStringLiteral("0") : text;
}

// Two record values name the same number (or the same text).
bool sameValue(const json::value *a, const json::value *b)
{
    // A null or missing value on either side never matches, so a progress record without a season
    // never marks an episode. Two numbers compare numerically. Otherwise their text forms are
    // compared.
    if (!a || !b || a->is_null() || b->is_null())
        return false;
    const auto x = jsonNumber(*a);
    const auto y = jsonNumber(*b);
    if (x && y)
        return *x == *y;
    return jsonText(*a) == jsonText(*b);
}

} // namespace

json::object mergedRecord(const TitleItem &item, const json::object *detail)
{
    // Only the keys the header reads are merged: the record's seasons and
    // cast can be large and are read elsewhere.
    static constexpr std::string_view keys[] = {"rating",   "seasonCount",   "episodeCount",
                                                "duration", "originalTitle", "description"};
    json::object merged;
    for (const std::string_view key : keys) {
        // A key present in `detail` wins even when its value is null, which hides the version's
        // own value for that key.
        const json::value *value = detail ? detail->if_contains(key) : nullptr;
        if (!value)
            value = item.raw().if_contains(key);
        if (value)
            merged[key] = *value;
    }
    return merged;
}

QStringList heroBadges(const TitleItem &item, const json::object &merged)
{
    QStringList badges;
    const double rating = numberOf(merged, "rating");
    // With a rating of 8 the badge is "★ 8.0".
    if (rating > 0)
        badges.append(QStringLiteral("★ ") + QString::number(rating, 'f', 1));
    if (const auto year = item.year(); year > 0)
        badges.append(QString::number(year));
    // A series always gets the counts badge, even without counts, where it reads "0 saisons · 0
    // épisodes". Anything else gets a badge only when its duration text is not empty.
    if (item.series()) {
        badges.append(countText(merged, "seasonCount") + QStringLiteral(" saisons · ") + countText(merged, "episodeCount")
                      + QStringLiteral(" épisodes"));
    } else if (const QString duration = textOf(merged, "duration"); !duration.isEmpty()) {
        badges.append(duration);
    }
    if (const QString status = item.status(); !status.isEmpty())
        badges.append(status);
    return badges;
}

QString heroKicker(const TitleItem &item)
{
    return QStringLiteral("VELUNARIS · ") + (item.series() ? QStringLiteral("SÉRIE") : QStringLiteral("FILM"));
}

QString heroOriginalTitle(const TitleItem &item, const json::object &merged)
{
    const QString original = textOf(merged, "originalTitle");
    // The comparison is exact and case-sensitive, so an original title that differs only in case
    // is still shown.
    if (original.isEmpty() || original == item.title())
        return {};
    return original;
}

QString heroSynopsis(const json::object &merged)
{
    const QString description = textOf(merged, "description");
    if (!description.isEmpty())
        return description;
    return QStringLiteral("La fiche de ce titre est en cours d’enrichissement.");
}

QString heroImage(const TitleItem &item)
{
    const QString backdrop = item.backdrop();
    return backdrop.isEmpty() ? item.cover() : backdrop;
}

QString languageName(const QString &code)
{
    if (code.isEmpty())
        return QStringLiteral("Non renseignée");
    static const std::pair<const char *, const char *> names[] = {
        {"fr", "Français"}, {"en", "Anglais"}, {"ja", "Japonais"}, {"ko", "Coréen"}, {"es", "Espagnol"},
    };
    for (const auto &[known, name] : names) {
        // Matching is case-sensitive. "FR" matches no entry, so it falls through to the
        // upper-cased code, as "de" gives "DE".
        if (code == QLatin1String(known))
            return QString::fromUtf8(name);
    }
    return code.toUpper();
}

std::vector<std::pair<QString, QString>> informationTiles(const TitleItem &item, const TitleGroup &group)
{
    const QStringList genres = item.genres();
    const QString audio = item.text("audio");
    // There are always four tiles. The qualities text is used as it stands, even when it is empty.
    return {
        {QStringLiteral("Genres"),
         genres.isEmpty() ? QStringLiteral("Non renseignés") : genres.join(QStringLiteral(" · "))},
        {QStringLiteral("Versions disponibles"), group.qualities()},
        {QStringLiteral("Audio"), audio.isEmpty() ? QStringLiteral("Non renseigné") : audio},
        {QStringLiteral("Langue d’origine"), languageName(item.text("originalLanguage"))},
    };
}

int seasonNumberAt(const json::object &entry, int index)
{
    // A null "season", or one that jsonWhole cannot read, falls back to the position. For example,
    // entry 2 without a season is numbered 3.
    if (const json::value *season = entry.if_contains("season"); season && !season->is_null()) {
        if (const auto whole = jsonWhole(*season))
            return int(*whole);
    }
    return index + 1;
}

QString seasonLabel(int season)
{
    // A negative number is not special-cased and gives "Saison -1".
    return season == 0 ? QStringLiteral("Épisodes spéciaux") : QStringLiteral("Saison ") + QString::number(season);
}

QString seasonTileCount(int episodeCount)
{
    return frenchCount(episodeCount, QStringLiteral("épisode"), QStringLiteral("épisodes"));
}

QString seasonAccessibleName(int season, int episodeCount)
{
    // Always uses "épisodes", so one episode reads "Saison 2, 1 épisodes", unlike the tile count.
    return seasonLabel(season) + QStringLiteral(", ") + QString::number(episodeCount) + QStringLiteral(" épisodes");
}

QString seasonLine(const json::object &entry, int index)
{
    // This uses the same seasonNumberAt and index as the tile, so the line and the tile give the
    // same number.
    return seasonLabel(seasonNumberAt(entry, index)) + QStringLiteral(" · ") + QString::number(seasonEpisodeCount(entry))
        + QStringLiteral(" épisodes");
}

QString seasonImage(const json::object &entry, const TitleGroup &group)
{
    // A cover that is not a text, or holds only spaces, falls back to the work's cover.
    if (const json::value *cover = entry.if_contains("cover"); cover && cover->is_string()) {
        const QString text = fromJson(cover->get_string());
        if (!text.trimmed().isEmpty())
            return text;
    }
    return group.cover();
}

int seasonEpisodeCount(const json::object &entry)
{
    const json::value *episodes = entry.if_contains("episodes");
    return episodes && episodes->is_array() ? int(episodes->get_array().size()) : 0;
}

QString episodeTitle(const json::object &episode)
{
    const QString title = textOf(episode, "title");
    // A title of only spaces counts as no title. Without a number either, the title is just
    // "Épisode".
    if (!title.trimmed().isEmpty())
        return title;
    const QString number = textOf(episode, "episode");
    return number.isEmpty() ? QStringLiteral("Épisode") : QStringLiteral("Épisode ") + number;
}

QString episodeAccessibleName(const json::object &episode, bool inProgress)
{
    const QString number = episodeNumberText(episode);
    const QString title = episodeTitle(episode);
    // When the title is only the fallback "Épisode 2", the number is not repeated: that episode is
    // named "Épisode 2", while a titled one reads "Épisode 2, Le Départ".
    QString name = number.isEmpty() || title == QStringLiteral("Épisode ") + number
        ? title
        : QStringLiteral("Épisode %1, %2").arg(number, title);
    if (inProgress)
        name += QStringLiteral(", en cours de lecture");
    return name;
}

QString episodeNumberText(const json::object &episode)
{
    return textOf(episode, "episode");
}

bool episodeInProgress(const std::optional<json::object> &progress, const json::object &episode,
                       const json::value *season)
{
    if (!progress)
        return false;
    // Both the episode and the season have to match. The season value comes from the caller, and a
    // null pointer never matches.
    return sameValue(progress->if_contains("episode"), episode.if_contains("episode"))
        && sameValue(progress->if_contains("season"), season);
}

// ---- saga row ----

QString sagaCaption(int index, const TitleGroup &work, bool current)
{
    // The index is zero-based and is shown one-based: tile 0 is captioned "1 · …".
    const QString position = QString::number(index + 1) + QStringLiteral(" · ");
    if (current)
        return position + QStringLiteral("Ce titre");
    // A negative year is shown as 0.
    return position + QString::number(std::max<std::int64_t>(work.primary().year(), 0));
}

bool isCurrentSagaWork(const TitleGroup &sagaWork, const TitleGroup &shown)
{
    return sagaWork.primary().groupKey() == shown.primary().groupKey();
}

// ---- cast ----

std::vector<CastPerson> castPersons(const json::object *record)
{
    std::vector<CastPerson> persons;
    if (!record)
        return persons;
    for (const json::object &entry : jsonObjects(record->if_contains("cast"))) {
        CastPerson person;
        person.name = textOf(entry, "name");
        const json::value *character = entry.if_contains("character");
        const bool hasRole = character && !character->is_null();
        const QString role = hasRole ? jsonText(*character) : QString();
        // An empty "character" text gives the fallback in the grid but stays empty on the card.
        // Only an absent or null "character" gives the fallback on both.
        person.gridRole = role.isEmpty() ? QStringLiteral("Rôle non renseigné") : role;
        person.cardRole = hasRole ? role : QStringLiteral("Rôle non renseigné");
        const json::value *portrait = entry.if_contains("portrait");
        // A portrait that is not a text is left empty.
        if (portrait && portrait->is_string())
            person.portrait = jsonText(*portrait);
        persons.push_back(std::move(person));
    }
    return persons;
}

int distributionColumns(qreal width)
{
    // Width 700 gives floor(4.67) = 4 columns. Width 200 gives 1, which is raised to 2. Width 2000
    // gives 13, which is capped at 8.
    return std::clamp(int(std::floor(width / 150.0)), 2, 8);
}

qreal distributionEntryWidth(qreal width)
{
    const int columns = distributionColumns(width);
    // Gaps of 16 separate the columns. With width 700 and 4 columns, (700 − 48) / 4 = 163.
    return (width - 16.0 * (columns - 1)) / columns;
}

} // namespace velunaris
