/*
 * Gives QML a work's texts and images, read from the group's first version, with empty, zero or
 * false results when the reference holds no group. Titles and descriptions pass through
 * displayText, which caps their length and marks a cut with an ellipsis. posterSubtitle and
 * heroBadges build the short labels that WorkRef exposes as subtitle and badges.
 */
#include "work_ref.h"

#include <algorithm>

namespace velunaris {

namespace {

// Separator between the parts of a poster subtitle.
const QString kDot = QStringLiteral(" · ");

const TitleItem &firstItem(const TitleGroup &group)
{
    return group.items().front();
}

// Record texts reach the layout cut to what a screen can show: a broken or hostile record may
// hold megabytes in one field. Only the kept start is converted; the cut ends with "…".
constexpr qsizetype kTitleDisplayMax = 300;
constexpr qsizetype kDescriptionDisplayMax = 4000;

QString displayText(const TitleItem &item, std::string_view key, qsizetype maxChars)
{
    // A missing or non-string field falls back to the item's own text lookup, with no cap.
    const json::value *value = item.raw().if_contains(key);
    if (!value || !value->is_string())
        return item.text(key);
    std::string_view bytes(value->get_string().data(), value->get_string().size());
    bool cut = false;
    // A character takes at most four bytes.
    if (bytes.size() > std::size_t(maxChars) * 4) {
        cut = true;
        bytes = bytes.substr(0, std::size_t(maxChars) * 4);
        // Drops trailing continuation bytes, then a dangling lead byte, so the kept bytes never
        // end inside a UTF-8 sequence; a complete last character may go too, which only shortens a
        // text that is already cut.
        while (!bytes.empty() && (static_cast<unsigned char>(bytes.back()) & 0xC0) == 0x80)
            bytes.remove_suffix(1);
        if (!bytes.empty() && static_cast<unsigned char>(bytes.back()) >= 0xC0)
            bytes.remove_suffix(1);
    }
    QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    // maxChars counts UTF-16 units, not characters.
    if (!cut && text.size() <= maxChars)
        return text;
    // One unit is kept for the ellipsis: 500 ASCII bytes with maxChars 300 are not byte-cut, but
    // decode to 500 units and become 299 characters plus "…". A byte-cut text always gets the
    // ellipsis, even when it decoded to fewer units than maxChars.
    qsizetype end = std::min(text.size(), maxChars - 1);
    // Steps back one unit rather than keep half a surrogate pair.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    text.truncate(end);
    text.append(QChar(0x2026));
    return text;
}

} // namespace

// ---- WorkRef ----

QString WorkRef::id() const { return m_group ? firstItem(*m_group).id() : QString(); }
QString WorkRef::title() const
{
    return m_group ? displayText(firstItem(*m_group), "title", kTitleDisplayMax) : QString();
}
QString WorkRef::description() const
{
    return m_group ? displayText(firstItem(*m_group), "description", kDescriptionDisplayMax) : QString();
}
QString WorkRef::cover() const { return m_group ? m_group->cover() : QString(); }
QString WorkRef::backdrop() const { return m_group ? m_group->backdrop() : QString(); }
QString WorkRef::qualities() const { return m_group ? m_group->qualities() : QString(); }
// The item's year is narrowed to int for QML; 0 means no group.
int WorkRef::year() const { return m_group ? int(firstItem(*m_group).year()) : 0; }
bool WorkRef::series() const { return m_group && firstItem(*m_group).series(); }
QString WorkRef::subtitle() const { return m_group ? posterSubtitle(*m_group) : QString(); }
QStringList WorkRef::badges() const { return m_group ? heroBadges(*m_group) : QStringList(); }

QString WorkRef::wideImage() const
{
    if (!m_group)
        return {};
    const QString backdrop = m_group->backdrop();
    return backdrop.isEmpty() ? m_group->cover() : backdrop;
}

// ---- texts ----

QString posterSubtitle(const TitleGroup &group)
{
    const TitleItem &item = firstItem(group);
    QStringList parts;
    // A year of 0 or less is left out, so a work without a year gives just "Film" or the status.
    if (item.year() > 0)
        parts << QString::number(item.year());
    if (item.series()) {
        const QString status = item.status();
        parts << (status.isEmpty() ? QStringLiteral("Série") : status);
    } else {
        parts << QStringLiteral("Film");
    }
    return parts.join(kDot);
}

QStringList heroBadges(const TitleGroup &group)
{
    const TitleItem &item = firstItem(group);
    QStringList badges;
    // The qualities string is always the first badge, even when it is empty.
    badges << group.qualities();
    if (item.year() > 0)
        badges << QString::number(item.year());
    badges << (item.series() ? QStringLiteral("Série") : QStringLiteral("Film"));
    return badges;
}

} // namespace velunaris
