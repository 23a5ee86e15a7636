/*
 * Locates the demo video and images in a media directory and describes the video's audio and
 * subtitle tracks. MediaStore reads the duration once from the MP4 mvhd box and caches it. It also
 * caches runProbe's ffprobe JSON under a key of file size and modification time, and one mutex
 * guards both caches. probedTracks turns that JSON into an object with id, duration, audio_tracks
 * and subtitle_tracks. mediaTracks builds an object of the same shape from a record's audio label
 * and original language, and durationSeconds reads running times written as text.
 */
#include "media.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so that ffprobe gets this process's environment, including the PATH it is
// looked up in.
extern char **environ;

namespace velunaris::server {

namespace {

bool isRegularFile(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads the bytes as a big-endian unsigned number, so 00 00 01 00 gives 256. A short read throws,
// and mp4Duration catches it.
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
    // Each box starts with a 32-bit size that counts its header, then a four-character type. For a
    // box at 0 of size 24, the scan moves on to 24. A size or range that does not fit ends the
    // search with nullopt instead of skipping ahead.
    std::uint64_t at = start;
    while (at + 8 <= end) {
        in.seekg(static_cast<std::streamoff>(at));
        std::uint64_t size = readBig(in, 4);
        char name[4];
        if (!in.read(name, 4))
            return std::nullopt;
        std::uint64_t header = 8;
        // Size 1 means a 64-bit size follows the type, making the header 16 bytes; size 0 means
        // the box runs to end.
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

// Order in kLanguages matters: index 0 is used as French and index 1 as the fallback of
// languageOf.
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
    // Unknown codes fall back to English.
    return kLanguages[1];
}

const Language *languageOfIso3(std::string_view code)
{
    for (const auto &language : kLanguages) {
        // Accepts either the three-letter track code or the two-letter one. "fra" is a second code
        // for French, and anything else, such as "und", gives nullptr.
        if (code == language.iso3 || code == language.code)
            return &language;
    }
    if (code == "fra")
        return &kLanguages[0];
    return nullptr;
}

std::string textAt(const boost::json::object &obj, std::string_view key)
{
    const auto *v = obj.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

bool flagAt(const boost::json::object &obj, std::string_view key)
{
    const auto *v = obj.if_contains(key);
    // Only a non-zero integer counts as set; a missing key, a boolean true or any other type reads
    // as false.
    return v && v->is_int64() && v->get_int64() != 0;
}

// Display name of a probed stream: its title, else the handler name unless it is one of the
// muxers' generic ones, else the language's name.
std::string streamLabel(const boost::json::object &tags, const Language *language, std::string_view languageCode)
{
    if (std::string title = textAt(tags, "title"); !title.empty())
        return title;
    // The last alternative is empty, so an empty or missing handler name also counts as generic.
    // For example, "SoundHandler" with tag "jpn" gives "Japonais", while "Commentary" is returned
    // as is. With no known language, the raw code such as "und" is used.
    static const std::regex generic(R"((Sound|Video|Subtitle|Text|Timed ?Text)\s*Handler|ISO Media file.*|)",
                                    std::regex::icase);
    const std::string handler = textAt(tags, "handler_name");
    if (!std::regex_match(handler, generic))
        return handler;
    if (language)
        return language->label;
    return std::string(languageCode);
}

} // namespace

MediaStore::MediaStore(std::string mediaDir) : dir_(std::move(mediaDir)) {}

std::optional<std::string> MediaStore::videoPath() const
{
    // Only demo.mp4 at the top of the directory is served, and an empty directory setting disables
    // it.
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
        // The flag is set before reading, so a file that is missing or unreadable on the first
        // call is not tried again. The cached value stays for the store's lifetime even if the
        // file changes.
        durationRead_ = true;
        if (const auto path = videoPath())
            duration_ = mp4Duration(*path);
    }
    return duration_;
}

std::optional<boost::json::value> MediaStore::videoProbe()
{
    const auto path = videoPath();
    if (!path)
        return std::nullopt;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0)
        return std::nullopt;
    // Size and modification time to the nanosecond identify the file, so replacing it triggers a
    // new probe on the next call.
    const std::string key = std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                            std::to_string(st.st_mtim.tv_nsec);
    // Held while probing, so that simultaneous first requests run ffprobe once.
    std::lock_guard lock(mutex_);
    if (key != probeKey_) {
        probeKey_ = key;
        // A failed probe is cached as nullopt under the same key and is not retried until the file
        // changes. runProbe can take up to its 15 s timeout while other callers wait on the mutex.
        probe_ = runProbe(*path);
    }
    return probe_;
}

std::optional<std::string> MediaStore::imagePath(std::string_view name) const
{
    // A name starts with a letter or digit, has at most 151 characters before .jpg or .png, and
    // admits no slash, so it stays a single component under images/.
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
        // The mvhd payload starts with a version byte and 3 flag bytes. Version 1 then has 8-byte
        // creation and modification times and an 8-byte duration; version 0 has 4-byte ones. The
        // 4-byte timescale sits between the times and the duration. For example, timescale 1000
        // and duration 5400000 give 5400 s.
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
        // A zero timescale would divide by zero, and a zero duration is treated as unknown.
        if (timescale == 0 || duration == 0)
            return std::nullopt;
        return static_cast<double>(duration) / static_cast<double>(timescale);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Hours take precedence: "1h30" gives (60 + 30) × 60 = 5400 and "2 h" gives 7200. Without an h,
// "95 min" gives 5700, and text with neither gives 0.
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
    // Upper-casing lets "vostfr" and "Multi" match the tags below.
    std::string audio = media.audio;
    for (auto &c : audio)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const Language &original = languageOf(media.originalLanguage.empty() ? "fr" : media.originalLanguage);
    const bool frenchOriginal = std::string_view(original.code) == "fr";
    const bool multi = audio.find("MULTI") != std::string::npos;
    const bool vostfr = audio.find("VOST") != std::string::npos;
    const bool vf = multi || audio.find("VF") != std::string::npos;
    // With original "ja", "MULTI" gives a default French track and then a Japanese one, "VOSTFR"
    // gives only a default Japanese track, and no tag gives only French. A French original never
    // gets a separate original track.
    const bool hasFrench = vf || frenchOriginal || !vostfr;
    const bool hasOriginal = !frenchOriginal && (multi || vostfr);

    boost::json::array audioTracks;
    // One counter numbers audio and subtitle tracks from 1, so with two audio tracks the subtitles
    // start at 3.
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
    // Forced and full French subtitles are listed only for a non-French original; the SDH bitmap
    // track is added in every case.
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

namespace velunaris::server {

std::optional<boost::json::object> probedTracks(const boost::json::value &probe, std::string_view fileId,
                                                double fallbackDuration)
{
    const auto *root = probe.if_object();
    const auto *streams = root ? root->if_contains("streams") : nullptr;
    if (!streams || !streams->is_array())
        return std::nullopt;
    boost::json::array audioTracks;
    boost::json::array subtitleTracks;
    std::int64_t nextIndex = 0;
    for (const auto &entry : streams->get_array()) {
        const auto *stream = entry.if_object();
        if (!stream)
            continue;
        const auto *index = stream->if_contains("index");
        if (!index || !index->is_int64())
            continue;
        // Computed over every stream with an integer index, video included, so the SDH entry added
        // below gets an index that no probed stream uses.
        nextIndex = std::max(nextIndex, index->get_int64() + 1);
        const std::string type = textAt(*stream, "codec_type");
        if (type != "audio" && type != "subtitle")
            continue;
        static const boost::json::object none;
        const auto *tagsValue = stream->if_contains("tags");
        const auto &tags = tagsValue && tagsValue->is_object() ? tagsValue->get_object() : none;
        const auto *dispositionValue = stream->if_contains("disposition");
        const auto &disposition =
            dispositionValue && dispositionValue->is_object() ? dispositionValue->get_object() : none;
        // Streams with no language tag are reported as "und".
        std::string languageCode = textAt(tags, "language");
        if (languageCode.empty())
            languageCode = "und";
        const Language *language = languageOfIso3(languageCode);
        const std::string label = streamLabel(tags, language, languageCode);
        const std::string codec = textAt(*stream, "codec_name");
        boost::json::object track;
        track["index"] = index->get_int64();
        track["language"] = languageCode;
        track["label"] = label;
        track["title"] = label;
        track["forced"] = flagAt(disposition, "forced");
        track["default"] = flagAt(disposition, "default");
        track["codec"] = codec;
        track["codec_name"] = codec;
        if (type == "audio") {
            if (const auto *channels = stream->if_contains("channels"); channels && channels->is_int64())
                track["channels"] = channels->get_int64();
            audioTracks.push_back(std::move(track));
        } else {
            subtitleTracks.push_back(std::move(track));
        }
    }
    // When there is no audio stream, the probe is not used and nullopt is returned.
    if (audioTracks.empty())
        return std::nullopt;
    boost::json::object bitmap;
    bitmap["index"] = nextIndex;
    bitmap["language"] = "fre";
    bitmap["label"] = "Français SDH";
    bitmap["title"] = "Français SDH";
    bitmap["forced"] = false;
    bitmap["default"] = false;
    bitmap["codec"] = "hdmv_pgs_subtitle";
    bitmap["codec_name"] = "hdmv_pgs_subtitle";
    subtitleTracks.push_back(std::move(bitmap));

    double duration = fallbackDuration;
    if (const auto *format = root->if_contains("format"); format && format->is_object()) {
        // ffprobe writes numbers of the format as texts.
        const std::string text = textAt(format->get_object(), "duration");
        char *end = nullptr;
        // The whole text must be consumed. "12.5" gives 12.5, while "N/A" leaves end on 'N' and
        // empty text leaves end null, so the fallback duration stays.
        const double value = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
        if (end && *end == '\0' && std::isfinite(value) && value > 0)
            duration = value;
    }
    boost::json::object out;
    out["id"] = std::string(fileId);
    out["duration"] = duration;
    out["audio_tracks"] = std::move(audioTracks);
    out["subtitle_tracks"] = std::move(subtitleTracks);
    return out;
}

std::optional<boost::json::value> runProbe(const std::string &path)
{
    constexpr std::size_t kAnswerMax = 1024 * 1024;
    constexpr int kTimeoutMs = 15000;
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child, except the write end that dup2 places on
    // its stdout, since dup2 leaves that copy inheritable.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin and stderr go to /dev/null, so ffprobe neither waits on input nor writes into the
    // server's output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"ffprobe", "-v", "error", "-show_entries",
                                     "format=duration:stream=index,codec_type,codec_name,channels:"
                                     "stream_tags=language,title,handler_name:stream_disposition=default,forced:"
                                     "chapter=start_time,end_time:chapter_tags=title",
                                     "-of", "json", "-i", path};
    std::vector<char *> argv;
    for (auto &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "ffprobe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end is closed just above, so read returns 0 once the child closes its
    // copy.
    if (spawned != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string answer;
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    // Reads until end of file, the 15 s deadline, or more than 1 MiB of output. The size check
    // runs before each read, so up to one buffer beyond kAnswerMax may be kept.
    while (answer.size() <= kAnswerMax) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd fd{out[0], POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[16384];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Only end of file marks the answer complete; a read error leaves it incomplete.
            complete = n == 0;
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // An unfinished child is killed, and waitpid then reaps it in every case so that no zombie is
    // left.
    if (!complete)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The output counts only when ffprobe ended normally with exit status 0 and the output parses
    // as a JSON object.
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(answer, ec);
    if (ec || !value.is_object())
        return std::nullopt;
    return value;
}

} // namespace velunaris::server
