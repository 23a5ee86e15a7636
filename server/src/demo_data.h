// The demo catalog: works, versions, seasons and cast. Shared by the service (which seeds
// its database from it) and by the art tool (which paints the matching images).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velunaris::demo {

struct Version {
    std::string tag;        // appended to the work's slug to form the catalog id
    std::string quality;    // as the service names it ("1080p", "2160p", "4K HDR"...)
    std::string source;     // "WEB-DL", "BluRay", "REMUX"...; may be empty
    std::string audio;      // "VF", "VOSTFR", "MULTI"...
    int addedDaysAgo = 0;   // how long before the seeding the version was added
    std::string streamKey = "streamUrl"; // which record key carries the address
    bool partial = false;   // only the first season of a series
    // A film whose stream lives on another host: clients refuse to play it
    // ("Ce titre ne possède pas de flux disponible.").
    bool elsewhere = false;
};

struct Season {
    int number = 1;         // 0 holds the specials
    int episodes = 0;
    bool cover = false;     // a season poster of its own is painted
    int newEpisodes = 0;    // the last n episodes were added recently
};

struct CastMember {
    std::string name;
    std::string role;
    std::string portrait; // image file name, e.g. person-mark-hamill.jpg
};

struct Work {
    std::string slug;
    std::string kind; // "film" or "serie"
    std::string title;
    std::string originalTitle;
    int year = 0;
    std::string releaseDate; // YYYY-MM-DD or empty
    std::string description;
    std::vector<std::string> genres;
    std::string duration;
    std::string originalLanguage;
    double rating = 0;
    std::string seriesStatus;
    bool anime = false;
    bool hasFranchise = false; // a "franchise" object is sent
    std::string franchiseKey;  // empty with hasFranchise: an object without "key"
    std::string franchiseLabel;
    std::vector<Version> versions;
    std::vector<Season> seasons;
    std::string castSpec; // "Name|Role;Name|Role", empty for a generated cast
};

const std::vector<Work> &works();

// Cast of a work: from its castSpec, or generated from fixed name pools.
std::vector<CastMember> castOf(const Work &work);

// Title of an episode; empty for the few episodes that have none.
std::string episodeTitle(const Work &work, int season, int episode);

// Lower-case ASCII slug of a French text (accents folded, other symbols become hyphens).
std::string slugify(std::string_view text);

// Image file names.
std::string posterName(const Work &work);
std::string backdropName(const Work &work);
std::string seasonCoverName(const Work &work, int season);

} // namespace velunaris::demo
