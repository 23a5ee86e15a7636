/*
 * Holds the fixed table of the five home sections and answers lookups on it by index, command-line
 * name or label, plus QML lists of variant maps. Table order matches the enum values, so a
 * section's number is also its index.
 */
#include "navigation_entries.h"

#include <QVariantMap>

namespace velunaris {

namespace {

// Each row must sit at the index equal to its section's value, since navigationEntry and
// sectionFromIndex index by that value.
constexpr std::array<NavigationEntry, kSectionCount> kEntries{{
    {Section::Discover, u"Découvrir", u"Accueil", u"explore", u"decouvrir"},
    {Section::Films, u"Films", u"Films", u"movie", u"films"},
    {Section::Series, u"Séries", u"Séries", u"tv", u"series"},
    {Section::MyList, u"Ma liste", u"Ma liste", u"favorite_border", u"ma-liste"},
    {Section::Account, u"Mon compte", u"", u"person_outline", u"compte"},
}};

QVariantMap entryMap(const NavigationEntry &entry)
{
    return {
        {QStringLiteral("section"), int(entry.section)},
        {QStringLiteral("label"), entry.label.toString()},
        {QStringLiteral("headerLabel"), entry.headerLabel.toString()},
        {QStringLiteral("icon"), entry.icon.toString()},
        {QStringLiteral("key"), entry.key.toString()},
    };
}

} // namespace

const std::array<NavigationEntry, kSectionCount> &navigationEntries()
{
    return kEntries;
}

const NavigationEntry &navigationEntry(Section section)
{
    // No range check here; sectionLabel validates the section first.
    return kEntries[std::size_t(section)];
}

std::optional<Section> sectionFromIndex(int index)
{
    if (index < 0 || index >= kSectionCount)
        return std::nullopt;
    return kEntries[std::size_t(index)].section;
}

std::optional<Section> sectionFromName(const QString &name)
{
    // Matching ignores surrounding spaces and case: " Films " finds Films.
    const QString key = name.trimmed().toLower();
    for (const NavigationEntry &entry : kEntries) {
        if (key == entry.key)
            return entry.section;
    }
    bool number = false;
    const int index = key.toInt(&number);
    // The round trip rejects numbers written otherwise, such as "02"; "7" parses but
    // sectionFromIndex rejects it.
    if (number && key == QString::number(index))
        return sectionFromIndex(index);
    return std::nullopt;
}

QString sectionLabel(Section section)
{
    const std::optional<Section> known = sectionFromIndex(int(section));
    return known ? navigationEntry(*known).label.toString() : QString();
}

QVariantList NavigationEntries::entries() const
{
    QVariantList out;
    for (const NavigationEntry &entry : kEntries)
        out.append(entryMap(entry));
    return out;
}

QVariantList NavigationEntries::headerEntries() const
{
    QVariantList out;
    for (const NavigationEntry &entry : kEntries) {
        // Mon compte has an empty header label, so the header list leaves it out.
        if (!entry.headerLabel.isEmpty())
            out.append(entryMap(entry));
    }
    return out;
}

QString NavigationEntries::label(int section) const
{
    const std::optional<Section> known = sectionFromIndex(section);
    return known ? sectionLabel(*known) : QString();
}

} // namespace velunaris
