/*
 * Builds benchmark JSON from a small xorshift generator. Each function seeds its own Random, so
 * the same seed and size always give the same text. makeCatalogJson draws every field in a fixed
 * order for each work and version, so reordering or adding a draw changes every value after it.
 * Progress and favourites pick catalog ids as text from "1" to the work count. Those ids exist
 * because catalog ids count up from 1, with at least one per work.
 */
#include "fixtures.h"

#include <array>
#include <boost/json.hpp>

namespace velunaris::bench {

namespace json = boost::json;

namespace {

// Xorshift generator on a 64-bit state. The seed is XORed into a constant whose high bits are
// nonzero, so the state is never zero; a zero state would make every later draw zero.
struct Random {
    std::uint64_t state;
    explicit Random(std::uint32_t seed) : state(0x9E3779B97F4A7C15ULL ^ seed) {}
    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Returns bits 16 to 47 of the state rather than its low bits.
        return std::uint32_t(state >> 16);
    }
    // n must be positive; the result lies in 0..n-1, so below(4) gives 0 to 3.
    int below(int n) { return int(next() % std::uint32_t(n)); }
    template <typename T, std::size_t N>
    const T &pick(const std::array<T, N> &from) { return from[std::size_t(below(int(N)))]; }
};

const std::array<const char *, 40> kWords = {
    "nuit", "étoile", "dernier", "voyage", "secret", "ombre", "lumière", "été", "mer", "ville",
    "cœur", "silence", "retour", "chemin", "frères", "reine", "hiver", "feu", "rêve", "île",
    "mémoire", "fantôme", "château", "jardin", "orage", "vérité", "promesse", "liberté", "forêt", "montagne",
    "danseuse", "détective", "mission", "héritage", "tempête", "miroir", "horizon", "amour", "guerre", "paradis"};
const std::array<const char *, 14> kGenres = {
    "Drame", "Comédie", "Action", "Thriller", "Science-fiction", "Animation", "Documentaire",
    "Horreur", "Romance", "Aventure", "Crime", "Fantastique", "Famille", "Histoire"};
// Three of the six entries are 1080p, so it is picked three times as often as each other quality.
const std::array<const char *, 6> kQualities = {"1080p", "2160p", "720p", "4K HDR", "1080p", "1080p"};
// The empty entry gives an empty sourceFormat for about one version in six.
const std::array<const char *, 6> kSources = {"WEB-DL", "BluRay", "REMUX", "WEBRip", "HDTV", ""};
const std::array<const char *, 5> kAudio = {"VF", "VOSTFR", "VF, VOSTFR", "MULTI", "Français"};
const std::array<const char *, 5> kStatus = {"completed", "up_to_date", "in_progress", "to_verify", ""};
const std::array<const char *, 6> kSagas = {"Taxi", "Star Wars", "Harry Potter", "Mission Impossible", "Pokémon", "Dragon Ball"};

std::string title(Random &r)
{
    std::string t;
    const int words = 1 + r.below(4);
    for (int i = 0; i < words; ++i) {
        if (i)
            t += ' ';
        std::string w = r.pick(kWords);
        // Capitalises by subtracting 32 only when the first byte is ASCII a–z, so "nuit" becomes
        // "Nuit", while a word that starts with a multibyte UTF-8 letter, such as "été", stays
        // unchanged.
        if (i == 0 && !w.empty() && w[0] >= 'a' && w[0] <= 'z')
            w[0] = char(w[0] - 32);
        t += w;
    }
    return t;
}

std::string description(Random &r)
{
    std::string d;
    // Descriptions run from 40 to 99 words and end with a period.
    const int words = 40 + r.below(60);
    for (int i = 0; i < words; ++i) {
        if (i)
            d += ' ';
        d += r.pick(kWords);
    }
    return d + '.';
}

} // namespace

std::string makeCatalogJson(int works, std::uint32_t seed)
{
    Random r(seed);
    json::array items;
    // Leaves room for 30% extra items, matching the three works in ten that get two versions.
    items.reserve(std::size_t(works) * 13 / 10);
    int nextId = 1;
    for (int w = 0; w < works; ++w) {
        // One work in four is a series, and years span 1960 to 2025.
        const bool series = r.below(4) == 0;
        const int year = 1960 + r.below(66);
        std::string name = title(r);
        json::value franchise;
        std::string releaseDate;
        // One work in 25 takes a saga title such as "Taxi 3". Half of those also get a franchise
        // object, which all their versions share.
        if (r.below(25) == 0) {
            name = std::string(r.pick(kSagas)) + ' ' + std::to_string(1 + r.below(8));
            if (r.below(2)) {
                json::object f;
                f["key"] = "saga-" + std::to_string(r.below(200));
                f["label"] = name;
                franchise = std::move(f);
            }
        }
        if (r.below(2))
            releaseDate = std::to_string(year) + "-0" + std::to_string(1 + r.below(9)) + "-1" + std::to_string(r.below(10));
        json::array genres;
        const int genreCount = 1 + r.below(3);
        // Genres are drawn independently, so a work can list the same genre twice.
        for (int g = 0; g < genreCount; ++g)
            genres.emplace_back(r.pick(kGenres));
        const std::string desc = description(r);
        const std::int64_t addedAt = 1700000000 + std::int64_t(r.below(60000000));
        const int versions = r.below(10) < 3 ? 2 : 1;
        for (int v = 0; v < versions; ++v) {
            json::object e;
            // Ids rise across versions. One in three is a JSON number and the rest are strings, so
            // both id shapes appear.
            e["id"] = r.below(3) == 0 ? json::value(nextId) : json::value(std::to_string(nextId));
            ++nextId;
            e["kind"] = series ? "serie" : "film";
            e["title"] = name;
            e["originalTitle"] = name + " (original)";
            e["year"] = year;
            e["quality"] = r.pick(kQualities);
            e["sourceFormat"] = r.pick(kSources);
            // Images are named after the work index, so all versions of a work share them.
            e["cover"] = "https://service.example/images/c" + std::to_string(w) + ".jpg";
            e["backdrop"] = "https://service.example/images/b" + std::to_string(w) + ".jpg";
            e["description"] = desc;
            e["genres"] = genres;
            // The second version is dated 100 seconds earlier than the first.
            e["addedAt"] = addedAt - v * 100;
            e["isNew"] = r.below(20) == 0;
            e["audio"] = r.pick(kAudio);
            e["originalLanguage"] = r.below(2) ? "fr" : "en";
            e["duration"] = std::to_string(1 + r.below(2)) + "h " + std::to_string(r.below(60)) + "min";
            e["isAnime"] = r.below(15) == 0;
            if (!franchise.is_null())
                e["franchise"] = franchise;
            if (!releaseDate.empty())
                e["releaseDate"] = releaseDate;
            if (series) {
                e["seriesStatus"] = r.pick(kStatus);
                json::array episodes;
                const int count = 6 + r.below(10);
                for (int ep = 1; ep <= count; ++ep) {
                    json::object episode;
                    episode["season"] = 1;
                    episode["episode"] = ep;
                    // Stream addresses are fixed placeholders, identical for every episode of
                    // every series.
                    episode["streamUrl"] = "https://service.example/stream/" + std::string(24, 'a');
                    episodes.push_back(std::move(episode));
                }
                e["versionEpisodes"] = std::move(episodes);
            } else {
                e["streamUrl"] = "https://service.example/stream/" + std::string(24, 'b');
            }
            items.push_back(std::move(e));
        }
    }
    json::object catalog;
    catalog["items"] = std::move(items);
    return json::serialize(catalog);
}

std::string makeProgressJson(int works, int records, std::uint32_t seed)
{
    Random r(seed);
    json::array out;
    for (int i = 0; i < records; ++i) {
        json::object p;
        p["catalogId"] = std::to_string(1 + r.below(works));
        p["currentTime"] = r.below(7200);
        p["duration"] = 7200;
        p["percentage"] = r.below(100);
        p["isCompleted"] = r.below(5) == 0;
        p["updatedAt"] = 1700000000 + r.below(1000000);
        out.push_back(std::move(p));
    }
    return json::serialize(out);
}

std::string makeFavoritesJson(int works, int count, std::uint32_t seed)
{
    Random r(seed);
    json::array out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(std::to_string(1 + r.below(works)));
    return json::serialize(out);
}

} // namespace velunaris::bench
