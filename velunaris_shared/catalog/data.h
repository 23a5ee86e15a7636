#pragma once

#include "json_util.h"
#include "search_index.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <memory>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velunaris {

// Plain form of a text: lower case, accents folded, every run of other signs
// turned into one space, trimmed.
QString plain(const QString &text);

// A count with its noun in French: the singular for 0 and 1 ("0 titre",
// "1 titre"), the plural from 2 ("2 titres").
QString frenchCount(qint64 count, const QString &singular, const QString &plural);

// Quality label: "4K", "1080p", the text itself, or "HD" when empty.
QString qualityLabel(const QString &text);

// Built-in saga key of a title (the text of the first franchise pattern that
// matches its plain form), or "".
QString franchiseKey(const QString &title);

// One catalog entry: one version of a work. Cheap to copy; the record is
// shared and never changed.
class TitleItem {
public:
    TitleItem() = default;
    explicit TitleItem(json::object raw);
    // Shares an entry that lives inside a larger document (no copy).
    explicit TitleItem(std::shared_ptr<const json::object> raw) : m_raw(std::move(raw)) {}

    const json::object &raw() const { return *m_raw; }

    QString text(std::string_view key) const;
    QString id() const { return text("id"); }
    QString title() const { return text("title"); }
    QString kind() const { return text("kind"); }
    QString description() const { return text("description"); }
    QString cover() const { return text("cover"); }
    QString backdrop() const { return text("backdrop"); }
    std::int64_t year() const;
    bool series() const;
    QStringList genres() const;

    QString quality() const;
    QString versionLabel() const;
    QString status() const;
    QString groupKey() const;

    QString sagaKey() const;
    QString sagaLabel() const;
    QString releaseOrder() const;

    // The stream address of a play source (an episode record, or a film's
    // full record): its "streamUrl" when not empty, else the first
    // player's "embedUrl", else its own "embedUrl"; "" when none.
    static QString stream(const json::object &source);

private:
    std::shared_ptr<const json::object> m_raw = std::make_shared<const json::object>();
};

// What the discover page and the recommendations read of a work at every
// rebuild, derived once from its records and shared by every copy of it.
// Kept inline for the usual few versions and genres, so that a walk over
// the catalog's works reads them in sequence.
struct WorkFacts {
    // The text form (UTF-8) of each version's id, in group order.
    QVarLengthArray<std::string, 2> ids;
    // The first version's genres, as codes of genreCode().
    QVarLengthArray<std::uint32_t, 6> genres;
    // The first version's kind is "serie".
    bool series = false;
};

// What the recommendations read of a whole catalog at every call, laid out
// flat, worked out once with the catalog.
struct CatalogFacts {
    // The place of the work of each id (a later work wins for a repeated id).
    std::unordered_map<std::string_view, std::size_t> workOfId;
    // The genre codes of the first version of work i are
    // genreCodes[genreOffsets[i]] up to genreCodes[genreOffsets[i + 1]].
    std::vector<std::uint32_t> genreOffsets;
    std::vector<std::uint32_t> genreCodes;
    // Per work: its first version's kind is "serie".
    std::vector<char> series;
    // The first versions' genres without duplicates, in character-code
    // order (as QString compares them), and their years above 0 without
    // duplicates, newest first: the filters' choices.
    QStringList genres;
    std::vector<std::int64_t> years;
    // No id is held by two works (workOfId then knows every work of an id).
    bool idsUnique = true;
};

// The saga keys of a catalog in order of first appearance, each with the
// places of its works in catalog order.
struct SagaIndex {
    QStringList order;
    QHash<QString, std::vector<std::size_t>> places;
};

// The series states a record may hold ("seriesStatus") and their labels,
// in the order the filter offers them.
struct SeriesStatus {
    const char *key;
    const char *label;
};
const std::vector<SeriesStatus> &seriesStatuses();

// A small number standing for a genre's text, the same for the whole
// program run, so that genres are compared and counted without texts.
std::uint32_t genreCode(std::string_view genre);
// The genre of a code genreCode() gave.
QString genreOfCode(std::uint32_t code);

// All versions of one work; 4K versions come last (stable). A copy shares
// the versions and everything worked out from them.
class Catalog;

class TitleGroup {
public:
    explicit TitleGroup(std::vector<TitleItem> items);

    const std::vector<TitleItem> &items() const { return m_work->items; }
    const TitleItem &primary() const { return m_work->items.front(); }
    bool isNew() const;
    std::int64_t addedAt() const;
    QString qualities() const;
    QString cover() const;
    QString backdrop() const;
    const TitleItem &sagaItem() const;
    // The saga key of sagaItem(); worked out on first use and shared by all
    // copies of the group (the records never change).
    const QString &sagaKey() const;
    const TitleItem &preferredVariant(const std::optional<QString> &preferredQuality) const;

    // What the search and the browse filters read of the work: each part is
    // worked out on first use and shared by all copies of the group. For a
    // catalog's works, both are worked out by Catalog::prepareSearch (on a
    // worker).
    const TitleSearchIndex &searchWords() const;
    const TitleSearchIndex &browseFacts() const;
    // Worked out on first use, then shared by all copies of the group.
    const WorkFacts &facts() const;

    // Both are copies of one group.
    bool sameWork(const TitleGroup &other) const { return m_work == other.m_work; }

private:
    friend Catalog groupCatalog(std::shared_ptr<const json::value> catalog);

    struct SagaFacts {
        bool known = false;
        std::size_t item = 0;
        QString key;
    };
    // Aligned on a cache line, the search index first: see TitleSearchIndex.
    struct alignas(64) Work {
        TitleSearchIndex searchIndex;
        std::vector<TitleItem> items;
        SagaFacts saga;
        std::optional<WorkFacts> facts;
        std::optional<QString> titleSaga;
    };
    const SagaFacts &sagaFacts() const;
    explicit TitleGroup(std::shared_ptr<Work> work) : m_work(std::move(work)) {}
    std::shared_ptr<Work> m_work;
};

// A catalog as the interface reads it: its works in display order, what is
// worked out of the whole list once (the works of each id, the genres, the
// sagas), and a revision that tells it apart from every other catalog of the
// run. Immutable and cheap to copy: copies share everything.
class Catalog {
public:
    // An empty catalog.
    Catalog();
    // The catalog of these works, in this order.
    explicit Catalog(std::vector<TitleGroup> works);

    const std::vector<TitleGroup> &works() const { return m_data->works; }
    std::size_t size() const { return works().size(); }
    bool empty() const { return works().empty(); }
    const TitleGroup &operator[](std::size_t i) const { return works()[i]; }
    const TitleGroup &at(std::size_t i) const { return works().at(i); }
    const TitleGroup &front() const { return works().front(); }
    const TitleGroup &back() const { return works().back(); }
    std::vector<TitleGroup>::const_iterator begin() const { return works().begin(); }
    std::vector<TitleGroup>::const_iterator end() const { return works().end(); }
    operator const std::vector<TitleGroup> &() const { return works(); }

    // Changes with every catalog made (never 0 but for the empty one).
    std::uint64_t revision() const { return m_data->revision; }
    // Worked out once, on first use from any thread (the store does it on
    // the worker that groups the catalog), then shared by every copy.
    const CatalogFacts &facts() const;
    const SagaIndex &sagas() const;
    // Works out the search's words and the filters' facts of every work
    // (TitleGroup::searchWords, browseFacts) once, from any thread; they are
    // then shared by every copy. The store has a worker do it as soon as the
    // catalog shows, off the way to the first frame; a search or a filtering
    // over the catalog calls it first, and so waits for that worker or, when
    // none has started, does it itself. Nothing else may read the works'
    // words or facts from two threads.
    void prepareSearch() const;

private:
    friend Catalog groupCatalog(std::shared_ptr<const json::value> catalog);
    struct Data {
        std::vector<TitleGroup> works;
        std::uint64_t revision = 0;
        mutable std::once_flag indexed;
        mutable std::once_flag searchPrepared;
        mutable CatalogFacts facts;
        mutable SagaIndex sagas;
    };
    explicit Catalog(std::shared_ptr<Data> data);
    const Data &indexed() const;
    static void index(const Data &data);
    std::shared_ptr<const Data> m_data;
};

// Groups catalog entries into works and orders them (newest first, then
// works marked new, then catalog order). Throws AppError on a malformed
// catalog; nothing is returned then. The items share the catalog document
// instead of copying each entry.
Catalog groupCatalog(std::shared_ptr<const json::value> catalog);
Catalog groupCatalog(json::value catalog);

// The works of `catalog` in the saga of `work`, in release order; empty when
// the work has no saga or is alone in it.
std::vector<TitleGroup> sagaTitles(const Catalog &catalog, const TitleGroup &work);

} // namespace velunaris
