#pragma once

// The filter panel of the desktop catalog grid: its dropdowns, their choices
// and the panel's collapsed state.

#include "data.h"
#include "home.h"

#include "tile_list_model.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

namespace velunaris {

// One choice of a dropdown: the key stored in the home state, the label shown.
struct FilterChoice {
    QString key;
    QString label;
    bool operator==(const FilterChoice &other) const = default;
};
using FilterChoices = std::vector<FilterChoice>;

// "Tous les genres", then every genre of the works' first items, without
// duplicates, in character-code order.
FilterChoices genreChoices(const std::vector<TitleGroup> &titles);
// "Toutes", then every year above 0 of the works' first items, newest first.
FilterChoices yearChoices(const std::vector<TitleGroup> &titles);
// The same two for a whole catalog, read from its indexes (worked out with
// the catalog, on a worker) instead of its records.
FilterChoices catalogGenreChoices(const Catalog &catalog);
FilterChoices catalogYearChoices(const Catalog &catalog);
const FilterChoices &qualityChoices();
const FilterChoices &languageChoices();
const FilterChoices &durationChoices();
const FilterChoices &statusChoices();

// The six filters of the home state.
enum class FilterField { Genre, Quality, Language, Year, Duration, Status };

struct FilterDropdown {
    FilterField field;
    QString label;
    QString value;
    FilterChoices options;
    bool operator==(const FilterDropdown &other) const = default;
};

// The dropdowns of the panel in their order; "État de la série" only in
// entry 2 ("Séries").
std::vector<FilterDropdown> filterDropdowns(Section section, const FilterChoices &genres, const FilterChoices &years,
                                            const BrowseFilters &filters);

// The dropdowns as a list for QML.
class FilterDropdownModel : public TileList<FilterDropdown> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by BrowseFiltersState")

public:
    enum Role {
        LabelRole = Qt::UserRole + 1,
        ValueRole,
        OptionsRole,
        SelectedIndexRole,
        SelectedTextRole,
        DropdownKeyRole,
    };

    explicit FilterDropdownModel(QObject *parent = nullptr);

    // Replaces the rows; rows that keep their field are updated in place.
    void setDropdowns(std::vector<FilterDropdown> dropdowns);
    const std::vector<FilterDropdown> &dropdowns() const { return tiles(); }

protected:
    QVariant tileData(const FilterDropdown &dropdown, int row, int role) const override;
};

// State of the filter panel (`browseFilters`): reads the filters of the home
// state and the catalog of its store, and stores the user's choices back.
class BrowseFiltersState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velunaris::VelunarisHomeState *homeState READ homeState WRITE setHomeState NOTIFY homeStateChanged)
    Q_PROPERTY(velunaris::FilterDropdownModel *dropdowns READ dropdowns CONSTANT)
    Q_PROPERTY(bool resetVisible READ resetVisible NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY changed)
    Q_PROPERTY(QString panelKey READ panelKey NOTIFY changed)

public:
    explicit BrowseFiltersState(QObject *parent = nullptr);

    VelunarisHomeState *homeState() const { return m_home; }
    void setHomeState(VelunarisHomeState *home);
    FilterDropdownModel *dropdowns() const { return m_dropdowns; }
    // "Réinitialiser" shows while any of the six filters is set.
    bool resetVisible() const;
    // Collapsed at first; each navigation entry has its own panel, so the
    // panel is collapsed again when the entry changes.
    bool expanded() const;
    void setExpanded(bool expanded);
    QString panelKey() const;

    // Stores the key of option `option` of dropdown `row`.
    Q_INVOKABLE void choose(int row, int option);
    // "Réinitialiser": all six filters to "" in one change.
    Q_INVOKABLE void reset();

signals:
    void homeStateChanged();
    void changed();

private:
    void watchStore();
    void refresh();
    void refreshChoices();

    QPointer<VelunarisHomeState> m_home;
    QPointer<AppData> m_store;
    QMetaObject::Connection m_storeConnection;
    FilterDropdownModel *m_dropdowns;
    // The revision of the catalog the choices were computed from.
    std::optional<std::uint64_t> m_catalogRevision;
    FilterChoices m_genres;
    FilterChoices m_years;
};

} // namespace velunaris
