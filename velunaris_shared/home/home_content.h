#pragma once

// The home screen's content area: what it shows, the matching works, and
// the list models behind grids and shelves (their measurements are in
// home_layout.h).

#include "app_data.h"
#include "tile_list_model.h"
#include "spoken_texts.h"
#include "work_ref.h"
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
// Resume tiles ("Reprendre votre soirée"), from the work's resume record:
// the share watched, 0 to 1 (its "percentage" over 100, clamped); the
// episode, "S2 · E3", when the record names a season and an episode ("" for
// a film); and the caption line, the episode before the poster subtitle
// ("S2 · E3 · 2019 · En cours").
qreal resumeFraction(const json::object &record);
QString resumeEpisode(const json::object &record);
QString resumeSubtitle(const TitleGroup &group, const json::object &record);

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
class TitleListModel : public TileList<WorkRef> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the screen state")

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

    Q_INVOKABLE velunaris::WorkRef workAt(int row) const;

protected:
    QVariant tileData(const WorkRef &ref, int row, int role) const override;

private:
    const AppData *m_store = nullptr;
    bool m_resume = false;
};

} // namespace velunaris
