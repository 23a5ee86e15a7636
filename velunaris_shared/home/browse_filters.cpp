/*
 * Builds the choice lists and dropdown rows of the catalog grid's filter panel and keeps them in
 * step with a home state. BrowseFiltersState listens to the home's search filters, its navigation
 * section and its store. Each of these calls refresh, which recomputes the genre and year choices
 * only when the catalog revision moved, then hands the rows from filterDropdowns to
 * FilterDropdownModel. A pick goes through choose into the home's search, and the search's
 * filtersChanged brings control back to refresh. Whether the panel is open is kept on a
 * PanelMemory child of the home, so it outlasts each rebuilt grid.
 */
#include "browse_filters.h"

#include "app_data.h"
#include "home.h"

#include <QSet>
#include <algorithm>

namespace velunaris {

namespace {

// Turns UTF-8 key/label literal pairs into choices, in the order given; only the fixed lists below
// use it, each building its list once in a function-local static.
FilterChoices table(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    FilterChoices out;
    for (const auto &[key, label] : pairs)
        out.push_back({QString::fromUtf8(key), QString::fromUtf8(label)});
    return out;
}

// What the panel remembers between grids of the same home screen (the grid,
// and the panel in it, is rebuilt for every entry and search text): the
// entry whose panel was opened.
class PanelMemory : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Empty means collapsed; otherwise it holds the section whose panel was opened, so the panel
    // of any other section reads as collapsed.
    std::optional<Section> expandedSection;

    // Finds the memory as a direct child of the home and creates it on first use, so every
    // BrowseFiltersState bound to the same home shares one; the sectionChanged connection is made
    // once, at creation, and clears the memory whenever the entry changes.
    static PanelMemory *of(VelunarisHomeState *home)
    {
        if (auto *memory = home->findChild<PanelMemory *>(QString(), Qt::FindDirectChildrenOnly))
            return memory;
        auto *memory = new PanelMemory(home);
        connect(home->navigation(), &HomeNavigation::sectionChanged, memory, [memory] { memory->expandedSection.reset(); });
        return memory;
    }
};

} // namespace

// ---- choices ----

FilterChoices genreChoices(const std::vector<TitleGroup> &titles)
{
    // The set answers the duplicate check and the list keeps the genres until the sort; only each
    // group's primary item is read, e.g. groups with {Drame, Action} and {Action} give Action,
    // Drame.
    QSet<QString> seen;
    QStringList genres;
    for (const TitleGroup &group : titles) {
        for (const QString &genre : group.primary().genres()) {
            if (!seen.contains(genre)) {
                seen.insert(genre);
                genres.append(genre);
            }
        }
    }
    // Character codes, as QString compares them: upper case before lower
    // case, accented letters after unaccented ones.
    std::sort(genres.begin(), genres.end());
    // The empty key comes first and stands for no genre filter, so choosing it clears the filter.
    FilterChoices out{{QString(), QStringLiteral("Tous les genres")}};
    for (const QString &genre : genres)
        out.push_back({genre, genre});
    return out;
}

FilterChoices yearChoices(const std::vector<TitleGroup> &titles)
{
    // Years of 0 or below are skipped; sorting newest first puts duplicates side by side for
    // std::unique, so {2019, 2021, 2019} becomes 2021, 2019.
    std::vector<std::int64_t> years;
    for (const TitleGroup &group : titles)
        if (const std::int64_t year = group.primary().year(); year > 0)
            years.push_back(year);
    std::sort(years.begin(), years.end(), std::greater<>());
    years.erase(std::unique(years.begin(), years.end()), years.end());
    FilterChoices out{{QString(), QStringLiteral("Toutes")}};
    for (const std::int64_t year : years)
        out.push_back({QString::number(year), QString::number(year)});
    return out;
}

// Takes the catalog's precomputed genre list as it is: no duplicate removal or sorting happens
// here.
FilterChoices catalogGenreChoices(const Catalog &catalog)
{
    FilterChoices out{{QString(), QStringLiteral("Tous les genres")}};
    for (const QString &genre : catalog.facts().genres)
        out.push_back({genre, genre});
    return out;
}

FilterChoices catalogYearChoices(const Catalog &catalog)
{
    FilterChoices out{{QString(), QStringLiteral("Toutes")}};
    for (const std::int64_t year : catalog.facts().years)
        out.push_back({QString::number(year), QString::number(year)});
    return out;
}

const FilterChoices &qualityChoices()
{
    // The empty key means no quality filter; the other keys are stored verbatim in
    // BrowseFilters::quality.
    static const FilterChoices choices = table({{"", "Toutes les qualités"}, {"1080p", "1080p"}, {"4K", "4K"}});
    return choices;
}

const FilterChoices &languageChoices()
{
    static const FilterChoices choices = table({{"", "Toutes"}, {"vf", "VF / MULTi"}, {"vostfr", "VOSTFR"}});
    return choices;
}

const FilterChoices &durationChoices()
{
    static const FilterChoices choices =
        table({{"", "Sans limite"}, {"90", "1 h 30"}, {"120", "2 h"}, {"150", "2 h 30"}});
    return choices;
}

const FilterChoices &statusChoices()
{
    // Built once from seriesStatuses(), after the empty any-status choice.
    static const FilterChoices choices = [] {
        FilterChoices made{{QString(), QStringLiteral("Tous les états")}};
        for (const SeriesStatus &status : seriesStatuses())
            made.push_back({QString::fromUtf8(status.key), QString::fromUtf8(status.label)});
        return made;
    }();
    return choices;
}

// Five dropdowns always, in this order, each carrying the current filter value so the model can
// find the selected option; the Series section alone adds the status dropdown as a sixth row at
// the end.
std::vector<FilterDropdown> filterDropdowns(Section section, const FilterChoices &genres, const FilterChoices &years,
                                            const BrowseFilters &filters)
{
    std::vector<FilterDropdown> out{
        {FilterField::Genre, QStringLiteral("Genre"), filters.genre, genres},
        {FilterField::Quality, QStringLiteral("Qualité disponible"), filters.quality, qualityChoices()},
        {FilterField::Language, QStringLiteral("Langue annoncée"), filters.language, languageChoices()},
        {FilterField::Year, QStringLiteral("Année"), filters.year, years},
        {FilterField::Duration, QStringLiteral("Durée maximum"), filters.duration, durationChoices()},
    };
    if (section == Section::Series)
        out.push_back({FilterField::Status, QStringLiteral("État de la série"), filters.status, statusChoices()});
    return out;
}

// ---- FilterDropdownModel ----

FilterDropdownModel::FilterDropdownModel(QObject *parent)
    : TileList({"label", "value", "options", "selectedIndex", "selectedText", "dropdownKey"}, parent)
{
}

void FilterDropdownModel::setDropdowns(std::vector<FilterDropdown> dropdowns)
{
    // Rows are only ever added or removed at the end (the series state).
    keepRows(std::move(dropdowns), [](const FilterDropdown &a, const FilterDropdown &b) { return a.field == b.field; });
}

QVariant FilterDropdownModel::tileData(const FilterDropdown &dropdown, int, int role) const
{
    // Finds the option whose key equals the stored value; every role below shares this one lookup.
    const auto current = std::find_if(dropdown.options.begin(), dropdown.options.end(),
                                      [&](const FilterChoice &c) { return c.key == dropdown.value; });
    const bool found = current != dropdown.options.end();
    switch (role) {
    case LabelRole:
        return dropdown.label;
    case ValueRole:
        return dropdown.value;
    case OptionsRole: {
        QStringList labels;
        labels.reserve(qsizetype(dropdown.options.size()));
        for (const FilterChoice &c : dropdown.options)
            labels.append(c.label);
        return labels;
    }
    case SelectedIndexRole:
        // -1 when the stored key is not among the options, e.g. a year filter of 1999 after that
        // year left the catalog.
        return found ? int(current - dropdown.options.begin()) : -1;
    case SelectedTextRole:
        // A key that left the choices (a year or genre gone from the
        // catalog) stays in force and is shown as it is.
        return found ? current->label : dropdown.value;
    case DropdownKeyRole:
        // Label and value joined, e.g. "Année:2021", so the key changes whenever the selection
        // does.
        return dropdown.label + QLatin1Char(':') + dropdown.value;
    default:
        return {};
    }
}

// ---- BrowseFiltersState ----

BrowseFiltersState::BrowseFiltersState(QObject *parent) : QObject(parent), m_dropdowns(new FilterDropdownModel(this)) {}

void BrowseFiltersState::setHomeState(VelunarisHomeState *home)
{
    // Rebinding to the same home does nothing; otherwise the old home's signals to this object are
    // disconnected before the new one is connected.
    if (m_home == home)
        return;
    if (m_home)
        disconnect(m_home, nullptr, this, nullptr);
    m_home = home;
    if (home) {
        connect(home->search(), &HomeSearch::filtersChanged, this, &BrowseFiltersState::refresh);
        connect(home->navigation(), &HomeNavigation::sectionChanged, this, &BrowseFiltersState::refresh);
        connect(home, &VelunarisHomeState::storeChanged, this, &BrowseFiltersState::watchStore);
        // refresh also runs when the home is destroyed.
        connect(home, &QObject::destroyed, this, &BrowseFiltersState::refresh);
    }
    emit homeStateChanged();
    // Called directly so that the store is watched and the dropdowns filled at once, not only on
    // the next storeChanged.
    watchStore();
}

void BrowseFiltersState::watchStore()
{
    AppData *store = m_home ? m_home->data() : nullptr;
    // Reconnects only when the store object itself changed; refresh runs either way, so a new home
    // sharing the same store still rebuilds.
    if (store != m_store) {
        disconnect(m_storeConnection);
        m_store = store;
        if (store)
            m_storeConnection = connect(store, &AppData::changed, this, &BrowseFiltersState::refresh);
    }
    refresh();
}

void BrowseFiltersState::refreshChoices()
{
    // With no store the choices are read from a default-constructed catalog.
    static const Catalog none;
    const Catalog &titles = m_store ? m_store->titles() : none;
    // m_catalogRevision starts empty, so the first call always computes; after that, store changes
    // that leave the revision alone keep the cached choices.
    if (m_catalogRevision == titles.revision())
        return;
    m_genres = catalogGenreChoices(titles);
    m_years = catalogYearChoices(titles);
    m_catalogRevision = titles.revision();
}

void BrowseFiltersState::refresh()
{
    refreshChoices();
    // Without a home there is no section or filter to show: the model is emptied, and changed
    // still fires so bound properties read again.
    if (!m_home) {
        m_dropdowns->setDropdowns({});
        emit changed();
        return;
    }
    const VelunarisHomeState &home = *m_home;
    m_dropdowns->setDropdowns(filterDropdowns(home.section(), m_genres, m_years, home.search()->filters()));
    emit changed();
}

bool BrowseFiltersState::resetVisible() const
{
    return m_home && m_home->search()->filtersActive();
}

bool BrowseFiltersState::expanded() const
{
    // True only while the remembered section is the current one; a section change resets the
    // memory, so the new section's panel starts collapsed.
    return m_home && PanelMemory::of(m_home)->expandedSection == m_home->section();
}

void BrowseFiltersState::setExpanded(bool expanded)
{
    // Setting the value it already has emits nothing.
    if (!m_home || expanded == this->expanded())
        return;
    PanelMemory::of(m_home)->expandedSection = expanded ? std::optional(m_home->section()) : std::nullopt;
    emit changed();
}

QString BrowseFiltersState::panelKey() const
{
    // One key per section, from the section's integer value, e.g. "browse-filters-2" for the
    // section whose value is 2; Discover's value is used when there is no home.
    return QStringLiteral("browse-filters-") + QString::number(int(m_home ? m_home->section() : Section::Discover));
}

void BrowseFiltersState::choose(int row, int option)
{
    const auto &dropdowns = m_dropdowns->dropdowns();
    // With no home, or a row outside the model, the call is ignored.
    if (!m_home || row < 0 || row >= int(dropdowns.size()))
        return;
    const FilterDropdown &dropdown = dropdowns[std::size_t(row)];
    // An option index outside the list yields the empty key, which clears that filter.
    const QString key = option >= 0 && option < int(dropdown.options.size()) ? dropdown.options[std::size_t(option)].key
                                                                              : QString();
    // Each field writes its own member of BrowseFilters; the search's filtersChanged then drives
    // refresh, so the model updates without choose touching it.
    switch (dropdown.field) {
    case FilterField::Genre: m_home->search()->setFilter(&BrowseFilters::genre, key); break;
    case FilterField::Quality: m_home->search()->setFilter(&BrowseFilters::quality, key); break;
    case FilterField::Language: m_home->search()->setFilter(&BrowseFilters::language, key); break;
    case FilterField::Year: m_home->search()->setFilter(&BrowseFilters::year, key); break;
    case FilterField::Duration: m_home->search()->setFilter(&BrowseFilters::duration, key); break;
    case FilterField::Status: m_home->search()->setFilter(&BrowseFilters::status, key); break;
    }
}

void BrowseFiltersState::reset()
{
    if (m_home)
        m_home->search()->resetFilters();
}

} // namespace velunaris

#include "browse_filters.moc"
