#pragma once

// The home screen's navigation entries: one table read by the side menu,
// the bottom bar, the wide header, the section titles and the command line.

#include <QObject>
#include <QString>
#include <QStringView>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <optional>

namespace velunaris {

// The entries as a QML singleton: `NavigationEntries.Films` names an entry,
// `NavigationEntries.entries` lists them (section, label, headerLabel, icon,
// key) in menu order, `headerEntries` those the wide header shows.
class NavigationEntries : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList entries READ entries CONSTANT)
    Q_PROPERTY(QVariantList headerEntries READ headerEntries CONSTANT)

public:
    enum Section : int { Discover = 0, Films = 1, Series = 2, MyList = 3, Account = 4 };
    Q_ENUM(Section)

    using QObject::QObject;
    QVariantList entries() const;
    QVariantList headerEntries() const;
    // The entry's label ("" for a value that names none).
    Q_INVOKABLE QString label(int section) const;
};

using Section = NavigationEntries::Section;
inline constexpr int kSectionCount = 5;

struct NavigationEntry {
    Section section;
    // Side menu, bottom bar and section title.
    QStringView label;
    // Wide desktop header; empty for the entry the header shows as its own
    // button ("Mon compte").
    QStringView headerLabel;
    // Material icon name.
    QStringView icon;
    // Name on the command line.
    QStringView key;
};

// Index = section.
const std::array<NavigationEntry, kSectionCount> &navigationEntries();
const NavigationEntry &navigationEntry(Section section);

// The entry numbered `index`, when there is one.
std::optional<Section> sectionFromIndex(int index);
// Entry named on the command line: its number 0..4 or its key (decouvrir,
// films, series, ma-liste, compte); none for anything else.
std::optional<Section> sectionFromName(const QString &name);
// Label of the entry (side menu, bottom bar, section titles).
QString sectionLabel(Section section);

} // namespace velunaris
