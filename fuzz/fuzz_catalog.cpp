// The catalog as the service or the host's cache sends it (first byte even),
// or a work's full record (first byte odd): everything the interface reads of
// them. Malformed documents fail with AppError; nothing else may happen.

#include "data.h"
#include "detail_page.h"
#include "discovery.h"
#include "errors.h"
#include "fuzz_util.h"
#include "play_flow.h"
#include "title_detail_widgets.h"

#include <QtGlobal>

using namespace velunaris;

namespace {

// Calls every reader of each item in the group and of the group itself, discarding the results:
// only a crash or an exception other than AppError counts. matchesBrowse is given one fixed set of
// filter values.
void readWork(const TitleGroup &group)
{
    for (const TitleItem &item : group.items()) {
        (void)item.id();
        (void)item.title();
        (void)item.year();
        (void)item.series();
        (void)item.genres();
        (void)item.quality();
        (void)item.versionLabel();
        (void)item.status();
        (void)item.groupKey();
        (void)item.sagaLabel();
        (void)item.releaseOrder();
        (void)durationMinutes(item.text("duration"));
        (void)TitleItem::stream(item.raw());
    }
    (void)group.isNew();
    (void)group.addedAt();
    (void)group.qualities();
    (void)group.cover();
    (void)group.backdrop();
    (void)group.sagaKey();
    (void)group.preferredVariant(QStringLiteral("4K"));
    (void)group.searchWords();
    (void)group.browseFacts();
    (void)group.facts();
    (void)matchesBrowse(group, QStringLiteral("fr"), QStringLiteral("120"), QStringLiteral("4K"),
                        QStringLiteral("2020"));
}

void readCatalog(std::string_view input)
{
    // A malformed document makes parseDocument or groupCatalog throw AppError, which the entry
    // point catches.
    const Catalog catalog = groupCatalog(parseDocument(input));
    (void)catalog.facts();
    (void)catalog.sagas();
    std::size_t n = 0;
    for (const TitleGroup &group : catalog) {
        readWork(group);
        // n++ < 4 is true while n is 0 to 3, so sagaTitles, which is given the whole catalog, runs
        // for the first four groups only.
        if (n++ < 4)
            (void)sagaTitles(catalog, group);
    }
}

void readRecord(std::string_view input)
{
    json::value parsed = parseJson(input);
    // A record that is not an object is not read any further.
    if (!parsed.is_object())
        return;
    // A modifiable copy of the object: its address goes to mergedRecord and castPersons, and
    // episodeInProgress reads it too.
    json::object record = parsed.get_object();
    const TitleItem item(record);
    // A group of this one item, for the readers that take a group: informationTiles and
    // seasonImage.
    const TitleGroup group({item});
    const json::object merged = mergedRecord(item, &record);
    (void)heroBadges(item, merged);
    (void)heroKicker(item);
    (void)heroOriginalTitle(item, merged);
    (void)heroSynopsis(merged);
    (void)heroImage(item);
    (void)informationTiles(item, group);
    (void)castPersons(&record);
    (void)TitleItem::stream(record);
    if (const json::value *seasons = record.if_contains("seasons"); seasons && seasons->is_array()) {
        // index counts object entries only, since skipped entries never reach ++index; for seasons
        // [1, {…}] the object gets index 0.
        int index = 0;
        for (const json::value &season : seasons->get_array()) {
            if (!season.is_object())
                continue;
            const json::object &entry = season.get_object();
            const int number = seasonNumberAt(entry, index);
            (void)seasonLabel(number);
            (void)seasonLine(entry, index);
            (void)seasonImage(entry, group);
            const int count = seasonEpisodeCount(entry);
            (void)seasonTileCount(count);
            (void)seasonAccessibleName(number, count);
            for (const json::object &episode : jsonObjects(entry.if_contains("episodes"))) {
                (void)episodeTitle(episode);
                (void)episodeNumberText(episode);
                (void)episodeInProgress(record, episode, entry.if_contains("season"));
            }
            ++index;
        }
    }
    // sortSeasons is given a copy, so record is left as parsed.
    json::object sorted = record;
    sortSeasons(sorted);
    // Each entry of the sequence is then looked up in that same sequence by its season and source.
    const std::vector<EpisodeEntry> sequence = episodeSequence(sorted);
    for (const EpisodeEntry &entry : sequence) {
        (void)episodePosition(sequence, entry.season, entry.source);
        (void)nextEpisodeLabel(entry);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view input = fuzz::text(data, size);
    // An empty input gives selector 0, so the catalog path runs on empty text.
    const std::uint8_t selector = fuzz::takeByte(input);
    // Only AppError is caught: any other exception escapes and is reported by the fuzzer.
    try {
        if (selector % 2 == 0)
            readCatalog(input);
        else
            readRecord(input);
    } catch (const AppError &) {
    }
    return 0;
}
