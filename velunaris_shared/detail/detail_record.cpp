/*
 * Loads one version's full catalog record for the detail page and sorts its seasons. start picks
 * the version matching the store's preferredQuality and loads it; chooseVersion and retry reload,
 * while select only changes the version. Each load bumps a generation counter and clears the
 * record first, and only the newest load may store its answer or error. A slow older reply
 * therefore never overwrites a newer choice. Changes go out as replaced then recordChanged, with
 * arrived before them when a record came in.
 */
#include "detail_record.h"

#include "errors.h"
#include "service_paths.h"

#include <algorithm>

namespace velunaris {

namespace {

const QString kMismatch = QStringLiteral("La fiche reçue ne correspond pas à la version choisie. Réessaie.");
const QString kMalformedSeasons = QStringLiteral("La fiche reçue contient des saisons illisibles.");

// The season number of an entry for sorting: its "season" truncated, 0 when
// absent or null.
std::int64_t seasonKey(const json::object &entry)
{
    const json::value *season = entry.if_contains("season");
    if (!season || season->is_null())
        return 0;
    // A value jsonWhole cannot make whole sorts at 0, with the unnumbered entries.
    return jsonWhole(*season).value_or(0);
}

} // namespace

void sortSeasons(json::object &record)
{
    json::array seasons;
    if (const json::value *list = record.if_contains("seasons"); list && list->is_array())
        seasons = list->get_array();
    // Every entry is validated before sorting, so the comparator's get_object never meets a
    // non-object.
    for (const json::value &entry : seasons) {
        if (!entry.is_object())
            throw AppError(kMalformedSeasons);
        const json::value *season = entry.get_object().if_contains("season");
        if (season && !season->is_null() && !jsonNumber(*season))
            throw AppError(kMalformedSeasons);
    }
    // stable_sort keeps the server's order among equal keys, for example several unnumbered
    // entries all at 0.
    std::stable_sort(seasons.begin(), seasons.end(), [](const json::value &a, const json::value &b) {
        return seasonKey(a.get_object()) < seasonKey(b.get_object());
    });
    record["seasons"] = std::move(seasons);
}

DetailRecord::DetailRecord(QObject *parent) : QObject(parent) {}

void DetailRecord::start(AppData *store, const WorkRef &work)
{
    m_store = store;
    m_work = work;
    const TitleGroup &group = *m_work.group();
    std::optional<QString> preferred;
    if (const json::value *value = store->preferences().if_contains("preferredQuality"); value && !value->is_null())
        preferred = jsonText(*value);
    const TitleItem &variant = group.preferredVariant(preferred);
    m_selected = variant;
    // The selected index is the variant's position within items(); anything out of range falls
    // back to 0.
    m_selectedIndex = int(&variant - group.items().data());
    if (m_selectedIndex < 0 || m_selectedIndex >= int(group.items().size()))
        m_selectedIndex = 0;
    load();
}

void DetailRecord::notify()
{
    emit replaced();
    emit recordChanged();
}

QCoro::Task<> DetailRecord::load()
{
    QPointer<DetailRecord> self(this);
    // Taking the next generation makes any load still in flight stale.
    const int generation = ++m_loadGeneration;
    const QString requested = m_selected.id();
    m_loading = true;
    m_error.reset();
    m_detail.reset();
    // The old record is cleared and announced at once, so the screen shows loading instead of the
    // previous version's record.
    notify();

    QPointer<AppData> store(m_store);
    try {
        if (!store)
            throw AppError(QStringLiteral("La fiche de ce titre est indisponible."));
        json::object answer = co_await store->bridge().request(paths::catalogEntry(requested));
        // By now the object may be gone or a newer load may have started; either way this result
        // is dropped silently.
        if (!self || self->m_loadGeneration != generation)
            co_return;
        // A reply for another id is treated as a failure rather than shown under the chosen
        // version.
        if (textOf(answer, "id") != requested)
            throw AppError(kMismatch);
        // sortSeasons may throw on malformed seasons, which ends in the catch like a network
        // error.
        sortSeasons(answer);
        m_detail = std::move(answer);
        m_loading = false;
        emit arrived();
        notify();
    } catch (...) {
        if (!self || self->m_loadGeneration != generation)
            co_return;
        m_error = velunaris::errorMessage(std::current_exception());
        m_loading = false;
        m_detail.reset();
        notify();
    }
}

void DetailRecord::select(TitleItem item)
{
    if (!m_work.valid())
        return;
    const std::vector<TitleItem> &items = m_work.group()->items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The last item with a matching id sets the index. If none matches, the old index stays
        // while m_selected still changes.
        if (items[i].id() == item.id())
            m_selectedIndex = int(i);
    }
    m_selected = std::move(item);
    notify();
}

QStringList DetailRecord::versionLabels() const
{
    QStringList labels;
    if (m_work.valid()) {
        for (const TitleItem &item : m_work.group()->items())
            labels.append(item.versionLabel());
    }
    return labels;
}

bool DetailRecord::current() const
{
    // The id check is needed because select changes the version without loading, which leaves the
    // old record in place.
    return !m_loading && !m_error && m_detail && textOf(*m_detail, "id") == m_selected.id();
}

void DetailRecord::retry()
{
    load();
}

void DetailRecord::chooseVersion(int index)
{
    if (!m_work.valid() || index < 0 || index >= int(m_work.group()->items().size()))
        return;
    m_selected = m_work.group()->items()[std::size_t(index)];
    m_selectedIndex = index;
    load();
}

} // namespace velunaris
