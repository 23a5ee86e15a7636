/*
 * Builds the French texts a screen reader speaks for a poster, a resume position and a shelf.
 * posterAccessibleName joins the title, the kind, the year, an unfinished resume point (spoken
 * through spokenPosition) and a list marker with commas; collectionAccessibleName joins a heading
 * with a count from frenchCount.
 */
#include "spoken_texts.h"

#include <algorithm>
#include <cmath>

namespace velunaris {

namespace {

// Every text here reads the group's first version, so the group must hold at least one item.
const TitleItem &firstItem(const TitleGroup &group)
{
    return group.items().front();
}

} // namespace

QString spokenPosition(double seconds)
{
    // NaN, infinities, negatives and anything under a minute all read as under a minute; minutes
    // are truncated, so 119 s gives "1 min".
    if (!std::isfinite(seconds) || seconds < 60)
        return QStringLiteral("moins d’une minute");
    const qint64 minutes = qint64(std::min(seconds, 1e9) / 60);
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    // From one hour on, the minutes are padded to two digits: 3900 s is 65 min, spoken as "1 h
    // 05".
    return QStringLiteral("%1 h %2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString posterAccessibleName(const TitleGroup &group, const json::object *resume, bool favorite)
{
    const TitleItem &item = firstItem(group);
    QStringList parts;
    parts << item.title() << (item.series() ? QStringLiteral("série") : QStringLiteral("film"));
    if (item.year() > 0)
        parts << QString::number(item.year());
    if (resume) {
        const json::value *completed = resume->if_contains("isCompleted");
        // Only a boolean true counts as finished; a missing or non-boolean flag leaves the record
        // resumable.
        const bool finished = completed && completed->is_bool() && completed->get_bool();
        if (!finished) {
            const json::value *time = resume->if_contains("currentTime");
            const std::optional<double> seconds = time ? jsonNumber(*time) : std::nullopt;
            const json::value *season = resume->if_contains("season");
            const json::value *episode = resume->if_contains("episode");
            const std::int64_t s = season ? jsonWhole(*season).value_or(-1) : -1;
            const std::int64_t e = episode ? jsonWhole(*episode).value_or(-1) : -1;
            const QString at = spokenPosition(seconds.value_or(0));
            // Season and episode are spoken only when both are whole numbers of 0 or more; a
            // missing time reads as under a minute.
            if (s >= 0 && e >= 0)
                parts << QStringLiteral("reprendre saison %1, épisode %2 à %3").arg(s).arg(e).arg(at);
            else
                parts << QStringLiteral("reprendre à ") + at;
        }
    }
    if (favorite)
        parts << QStringLiteral("dans ma liste");
    return parts.join(QStringLiteral(", "));
}

QString collectionAccessibleName(const QString &heading, int count)
{
    return heading + QStringLiteral(", ") + frenchCount(count, QStringLiteral("titre"), QStringLiteral("titres"));
}

} // namespace velunaris
