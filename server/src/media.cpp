#include "media.h"

#include <array>
#include <cctype>
#include <fstream>
#include <regex>
#include <sys/stat.h>

namespace velunaris::server {

namespace {

bool isRegularFile(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::uint64_t readBig(std::istream &in, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        const int c = in.get();
        if (c == EOF)
            throw std::runtime_error("fin de fichier");
        value = (value << 8) | static_cast<std::uint64_t>(c);
    }
    return value;
}

// Looks for a box of the given type between start and end; returns its payload range.
std::optional<std::pair<std::uint64_t, std::uint64_t>> findBox(std::istream &in, std::uint64_t start, std::uint64_t end,
                                                               std::string_view type)
{
    std::uint64_t at = start;
    while (at + 8 <= end) {
        in.seekg(static_cast<std::streamoff>(at));
        std::uint64_t size = readBig(in, 4);
        char name[4];
        if (!in.read(name, 4))
            return std::nullopt;
        std::uint64_t header = 8;
        if (size == 1) {
            size = readBig(in, 8);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header || at + size > end)
            return std::nullopt;
        if (std::string_view(name, 4) == type)
            return std::make_pair(at + header, at + size);
        at += size;
    }
    return std::nullopt;
}

struct Language {
    const char *code;  // two-letter code of the records
    const char *iso3;  // code written in the tracks
    const char *label;
};

constexpr std::array<Language, 7> kLanguages = {{
    {"fr", "fre", "Français"},
    {"en", "eng", "Anglais"},
    {"ja", "jpn", "Japonais"},
    {"ko", "kor", "Coréen"},
    {"es", "spa", "Espagnol"},
    {"de", "ger", "Allemand"},
    {"it", "ita", "Italien"},
}};

const Language &languageOf(std::string_view code)
{
    for (const auto &language : kLanguages) {
        if (code == language.code)
            return language;
    }
    return kLanguages[1];
}

} // namespace

MediaStore::MediaStore(std::string mediaDir) : dir_(std::move(mediaDir)) {}

std::optional<std::string> MediaStore::videoPath() const
{
    if (dir_.empty())
        return std::nullopt;
    const std::string path = dir_ + "/demo.mp4";
    if (!isRegularFile(path))
        return std::nullopt;
    return path;
}

std::optional<double> MediaStore::videoDuration()
{
    std::lock_guard lock(mutex_);
    if (!durationRead_) {
        durationRead_ = true;
        if (const auto path = videoPath())
            duration_ = mp4Duration(*path);
    }
    return duration_;
}

std::optional<std::string> MediaStore::imagePath(std::string_view name) const
{
    static const std::regex allowed(R"([A-Za-z0-9][A-Za-z0-9._-]{0,150}\.(jpg|png))");
    if (dir_.empty() || !std::regex_match(name.begin(), name.end(), allowed))
        return std::nullopt;
    const std::string path = dir_ + "/images/" + std::string(name);
    if (!isRegularFile(path))
        return std::nullopt;
    return path;
}

std::optional<double> mp4Duration(const std::string &path)
{
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        in.seekg(0, std::ios::end);
        const auto size = static_cast<std::uint64_t>(in.tellg());
        const auto moov = findBox(in, 0, size, "moov");
        if (!moov)
            return std::nullopt;
        const auto mvhd = findBox(in, moov->first, moov->second, "mvhd");
        if (!mvhd)
            return std::nullopt;
        in.seekg(static_cast<std::streamoff>(mvhd->first));
        const auto version = readBig(in, 1);
        readBig(in, 3);
        std::uint64_t timescale = 0;
        std::uint64_t duration = 0;
        if (version == 1) {
            readBig(in, 16);
            timescale = readBig(in, 4);
            duration = readBig(in, 8);
        } else {
            readBig(in, 8);
            timescale = readBig(in, 4);
            duration = readBig(in, 4);
        }
        if (timescale == 0 || duration == 0)
            return std::nullopt;
        return static_cast<double>(duration) / static_cast<double>(timescale);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

double durationSeconds(std::string_view text)
{
    static const std::regex hours(R"((\d+)\s*h\s*(\d{1,2})?)", std::regex::icase);
    static const std::regex minutes(R"((\d+)\s*min)", std::regex::icase);
    const std::string s(text);
    std::smatch m;
    if (std::regex_search(s, m, hours)) {
        const double h = std::stod(m[1].str());
        const double min = m[2].matched ? std::stod(m[2].str()) : 0.0;
        return (h * 60 + min) * 60;
    }
    if (std::regex_search(s, m, minutes))
        return std::stod(m[1].str()) * 60;
    return 0;
}

boost::json::object mediaTracks(const MediaInfo &media, std::string_view fileId, double duration)
{
    std::string audio = media.audio;
    for (auto &c : audio)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const Language &original = languageOf(media.originalLanguage.empty() ? "fr" : media.originalLanguage);
    const bool frenchOriginal = std::string_view(original.code) == "fr";
    const bool multi = audio.find("MULTI") != std::string::npos;
    const bool vostfr = audio.find("VOST") != std::string::npos;
    const bool vf = multi || audio.find("VF") != std::string::npos;
    const bool hasFrench = vf || frenchOriginal || !vostfr;
    const bool hasOriginal = !frenchOriginal && (multi || vostfr);

    boost::json::array audioTracks;
    int index = 1;
    auto addAudio = [&](const Language &language, bool isDefault) {
        boost::json::object track;
        track["index"] = index++;
        track["language"] = language.iso3;
        track["label"] = std::string(language.label) + " 5.1";
        track["title"] = language.label;
        track["codec_name"] = "eac3";
        track["channels"] = 6;
        track["default"] = isDefault;
        audioTracks.push_back(std::move(track));
    };
    if (hasFrench)
        addAudio(kLanguages[0], true);
    if (hasOriginal)
        addAudio(original, !hasFrench);

    boost::json::array subtitleTracks;
    auto addSubtitle = [&](const char *label, bool forced, const char *codec) {
        boost::json::object track;
        track["index"] = index++;
        track["language"] = "fre";
        track["label"] = label;
        track["title"] = label;
        track["forced"] = forced;
        track["codec"] = codec;
        track["codec_name"] = codec;
        subtitleTracks.push_back(std::move(track));
    };
    if (!frenchOriginal) {
        addSubtitle("Français (forcés)", true, "subrip");
        addSubtitle("Français", false, "subrip");
    }
    addSubtitle("Français SDH", false, "hdmv_pgs_subtitle");

    boost::json::object out;
    out["id"] = std::string(fileId);
    out["duration"] = duration;
    out["audio_tracks"] = std::move(audioTracks);
    out["subtitle_tracks"] = std::move(subtitleTracks);
    return out;
}

} // namespace velunaris::server
