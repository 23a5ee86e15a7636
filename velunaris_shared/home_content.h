#pragma once

// The home screen's content area: what it shows, the matching works, and
// the list models behind grids and shelves (their measurements are in
// home_layout.h).

#include "app_data.h"
#include "data.h"
#include "discovery.h"
#include "home_layout.h"
#include "navigation_entries.h"

#include <QAbstractListModel>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <vector>

namespace velunaris {

// One work handed to QML (poster, banner, opening the detail page).
class WorkRef {
    Q_GADGET
    QML_VALUE_TYPE(workRef)
    Q_PROPERTY(bool valid READ valid)
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QString description READ description)
    Q_PROPERTY(QString cover READ cover)
    Q_PROPERTY(QString backdrop READ backdrop)
    Q_PROPERTY(QString wideImage READ wideImage)
    Q_PROPERTY(QString qualities READ qualities)
    Q_PROPERTY(int year READ year)
    Q_PROPERTY(bool series READ series)
    Q_PROPERTY(QString subtitle READ subtitle)
    Q_PROPERTY(QStringList badges READ badges)

public:
    WorkRef() = default;
    explicit WorkRef(TitleGroup group) : m_group(std::move(group)) {}

    bool valid() const { return m_group.has_value(); }
    const TitleGroup *group() const { return m_group ? &*m_group : nullptr; }

    QString id() const;
    QString title() const;
    QString description() const;
    QString cover() const;
    QString backdrop() const;
    // The backdrop, or the cover when the work has no backdrop.
    QString wideImage() const;
    QString qualities() const;
    int year() const;
    bool series() const;
    QString subtitle() const;
    QStringList badges() const;

    bool operator==(const WorkRef &other) const
    {
        return m_group ? other.m_group && m_group->sameWork(*other.m_group) : !other.m_group;
    }

private:
    std::optional<TitleGroup> m_group;
};

// Poster subtitle: year (when > 0) and "Film", or the series status label
// ("Série" when empty), joined by " · ".
QString posterSubtitle(const TitleGroup &group);
// Banner badges: the qualities, the year when > 0, "Série" or "Film".
QStringList heroBadges(const TitleGroup &group);

// Resume tiles ("Reprendre votre soirée"), from the work's resume record:
// the share watched, 0 to 1 (its "percentage" over 100, clamped); the
// episode, "S2 · E3", when the record names a season and an episode ("" for
// a film); and the caption line, the episode before the poster subtitle
// ("S2 · E3 · 2019 · En cours").
qreal resumeFraction(const json::object &record);
QString resumeEpisode(const json::object &record);
QString resumeSubtitle(const TitleGroup &group, const json::object &record);

// What a screen reader says for a poster: "Taxi 3, film, 2003", then
// ", reprendre à 12 min" when `resume` is a record not yet finished (with
// its season and episode for a series) and ", dans ma liste" when the work
// is in the user's list.
QString posterAccessibleName(const TitleGroup &group, const json::object *resume, bool favorite);
// A resume position as it is spoken: "12 min", "1 h 05", "moins d’une minute".
QString spokenPosition(double seconds);
// A shelf or a grid as it is spoken: its heading and its size,
// "Nouveautés, 12 titres".
QString collectionAccessibleName(const QString &heading, int count);

// The spoken texts that screens bind to.
class AccessibleTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // collectionAccessibleName.
    Q_INVOKABLE QString collection(const QString &heading, int count) const
    {
        return collectionAccessibleName(heading, count);
    }
};

// Whether the work is in the user's list (any of its versions).
bool isFavoriteWork(const AppData &store, const TitleGroup &group);
// The notifications of the current user and profile (none when the loaded
// ones belong to another owner).
const std::vector<json::object> &currentNotifications(const AppData &store);

// What an empty grid says: for the personal list, how to fill it.
QString gridEmptyText(Section section, const QString &query);

// "Résultats" with a search text, the entry's label otherwise.
QString gridTitle(Section section, const QString &query);
// Television grid heading: "Films · 42 titres".
QString tvGridHeading(Section section, const QString &query, int count);
// The grid's key: section, ":" and the search text.
QString gridKey(Section section, const QString &query);

enum class ContentKind { Loading, Account, Discover, CatalogGrid, Failure };

// What the content area shows for the store and the home state.
ContentKind chooseContent(const AppData &store, Section section, const QString &query, const BrowseFilters &filters);

// The works matching the search text and filters, narrowed by the entry
// when there is no search text; catalog order.
std::vector<TitleGroup> matchingWorks(const AppData &store, Section section, const QString &query,
                                      const BrowseFilters &filters);

// A list of works for grids and shelves. Updating it with the same works in
// the same order only refreshes the rows (tiles and their focus stay).
class TitleListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the screen state")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        WorkRole = Qt::UserRole + 1,
        IdRole,
        TitleRole,
        SubtitleRole,
        CoverRole,
        WideImageRole,
        QualitiesRole,
        FavoriteRole,
        // Resume lists only: the share watched, 0 to 1 (-1 elsewhere, and
        // for a work without a resume record).
        ProgressRole,
        // What a screen reader says for the poster.
        AccessibleNameRole,
    };

    explicit TitleListModel(QObject *parent = nullptr);

    void setStore(const AppData *store) { m_store = store; }
    // A resume list: its tiles show the progress and, for an episode, its
    // season and number in the caption.
    void setResume(bool resume) { m_resume = resume; }
    bool resume() const { return m_resume; }
    void setWorks(std::vector<TitleGroup> works);
    const std::vector<TitleGroup> &works() const { return m_works; }
    int count() const { return int(m_works.size()); }

    Q_INVOKABLE velunaris::WorkRef workAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    const AppData *m_store = nullptr;
    bool m_resume = false;
    std::vector<TitleGroup> m_works;
    std::vector<WorkRef> m_refs;
};

} // namespace velunaris
