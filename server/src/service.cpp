/*
 * Serves the HTTP side of the program: pages and API routes registered in install, per-script
 * dispatch in api, sessions from a cookie, per-profile data, administrator actions, and file
 * streaming with byte ranges. The Service holds one mutex_ that guards the database handle, the
 * cached catalog text and the pending-pairing map; handlers validate input first, then take the
 * lock, check session and profile, and do their writes inside a Transaction that is committed
 * last. Slow work such as password hashing runs outside the lock. Errors are thrown as ApiError
 * and turned into JSON replies with their status by api or by the router's handlers.
 */
#include "service.h"

#include "catalog.h"
#include "crypto.h"
#include "json_util.h"
#include "segments.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <sys/stat.h>

namespace velunaris::server {

namespace {

// Passed to the sign-in limiter as its attempt count and window; signIn keys it by name and
// address.
constexpr std::int64_t kLoginWindow = 300;
constexpr int kLoginAttempts = 10;
constexpr std::size_t kTextMax = 512;
constexpr std::size_t kIdMax = 200;
// A report holds the play context and the player's measurements: a few hundred bytes.
constexpr std::size_t kReportMax = 8 * 1024;
// A cap across every address on pairing codes not yet expired; pair_create answers 503 when it is
// reached.
constexpr std::int64_t kPendingPairingsMax = 1000;

// The only values accepted for a report's "issue".
const std::set<std::string> kIssues = {"startup", "buffering", "audio", "subtitles", "navigation", "other"};

std::string lower(std::string text)
{
    // Lowers byte by byte through unsigned char, so only ASCII letters change and bytes above 0x7F
    // are passed safely.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

ApiError unknownAction()
{
    return ApiError(400, "Action inconnue.");
}

void requirePost(const Request &req)
{
    if (req.method != "POST")
        throw ApiError(405, "Cette action attend une requête POST avec un corps JSON.");
}

// Refuses non-POST requests with 405 before parsing, so every action that calls this also requires
// POST.
boost::json::object body(const Request &req)
{
    requirePost(req);
    return parseObject(req.body);
}

boost::json::object ok()
{
    boost::json::object out;
    out["ok"] = true;
    return out;
}

std::string profileParam(const Request &req)
{
    if (!req.has_param("profileId") || req.get_param_value("profileId").empty() ||
        req.get_param_value("profileId").size() > kIdMax)
        throw ApiError(400, "Paramètre « profileId » manquant ou invalide.");
    // Read from the query string, 1 to 200 bytes; ownership is checked later by requireProfile.
    return req.get_param_value("profileId");
}

std::string progressKey(const VersionInfo &version, std::optional<std::int64_t> season,
                        std::optional<std::int64_t> episode)
{
    // Only the kind "serie" gets a per-episode key, with missing numbers written as 0: season 1
    // episode 3 gives "series:ID:s1:e3". Every other kind shares one key per version, "film:ID".
    if (version.kind == "serie")
        return "series:" + version.id + ":s" + std::to_string(season.value_or(0)) + ":e" +
               std::to_string(episode.value_or(0));
    return "film:" + version.id;
}

// Type codes used by cleanPreferences: 't' text of at most 32 bytes, 'b' boolean, 'n' number from
// 0.1 to 10, 'i' whole number with magnitude at most 600000.
const std::map<std::string, char> kPreferenceTypes = {
    {"animeAudio", 't'},      {"animeSubtitles", 't'}, {"standardAudio", 't'},    {"standardSubtitles", 't'},
    {"preferredQuality", 't'}, {"subtitlePosition", 't'}, {"playbackSpeed", 'n'},  {"subtitleSize", 'n'},
    {"subtitleOutline", 'i'},  {"subtitleDelayMs", 'i'}, {"autoplayNext", 'b'},    {"reduceMotion", 'b'},
    {"skipSegments", 't'},
};

// Known preference keys with values of the right type; unknown keys are left out.
boost::json::object cleanPreferences(const boost::json::object &input)
{
    boost::json::object out;
    for (const auto &entry : input) {
        const auto type = kPreferenceTypes.find(std::string(entry.key()));
        // Unknown keys are skipped silently, but a known key with a wrong value fails the whole
        // request, so nothing is half saved.
        if (type == kPreferenceTypes.end())
            continue;
        const boost::json::value &v = entry.value();
        const auto invalid = [&] {
            return ApiError(400, "Préférence « " + std::string(entry.key()) + " » invalide.");
        };
        switch (type->second) {
        case 't':
            if (!v.is_string() || v.get_string().size() > 32)
                throw invalid();
            out[entry.key()] = v;
            break;
        case 'b':
            if (!v.is_bool())
                throw invalid();
            out[entry.key()] = v;
            break;
        case 'n': {
            if (!v.is_number())
                throw invalid();
            const double d = v.to_number<double>();
            if (!std::isfinite(d) || d < 0.1 || d > 10)
                throw invalid();
            out[entry.key()] = v;
            break;
        }
        case 'i': {
            if (!v.is_number())
                throw invalid();
            const double d = v.to_number<double>();
            // Integers may arrive as doubles: 1500.0 is accepted and stored as 1500, while 1.5 is
            // refused.
            if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 600000)
                throw invalid();
            out[entry.key()] = static_cast<std::int64_t>(d);
            break;
        }
        }
    }
    return out;
}

std::optional<std::string> textOrNumber(const boost::json::object &obj, std::string_view key)
{
    const auto *v = obj.if_contains(key);
    if (!v)
        return std::nullopt;
    // Strings over 200 bytes, doubles, booleans and objects all give nullopt, which is stored as
    // null rather than refused.
    if (v->is_string() && v->get_string().size() <= kIdMax)
        return std::string(v->get_string());
    if (v->is_int64())
        return std::to_string(v->get_int64());
    return std::nullopt;
}

} // namespace

// Compares versions like "1.10.2-beta": returns -1, 0 or 1. The part before the first dash is
// compared as dotted numbers, the rest as a suffix.
int compareVersions(std::string_view a, std::string_view b)
{
    const auto split = [](std::string_view v) {
        const auto dash = v.find('-');
        std::vector<long> parts;
        std::string_view numbers = v.substr(0, dash);
        while (!numbers.empty()) {
            const auto dot = numbers.find('.');
            const std::string_view part = numbers.substr(0, dot);
            long value = 0;
            // Only leading digits of each component count, so "3rc" reads as 3 and an empty
            // component as 0; the value stops growing once past a million, so a long digit run
            // cannot overflow.
            for (const char c : part) {
                if (c < '0' || c > '9')
                    break;
                value = value * 10 + (c - '0');
                if (value > 1000000)
                    break;
            }
            parts.push_back(value);
            if (dot == std::string_view::npos)
                break;
            numbers.remove_prefix(dot + 1);
        }
        return std::make_pair(parts, dash == std::string_view::npos ? std::string() : std::string(v.substr(dash + 1)));
    };
    const auto [pa, sa] = split(a);
    const auto [pb, sb] = split(b);
    // Missing components count as zero, so "1.2" equals "1.2.0", and "1.10" is newer than "1.9"
    // because 10 > 9.
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const long x = i < pa.size() ? pa[i] : 0;
        const long y = i < pb.size() ? pb[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    // A version without suffix ranks above the same numbers with one: "1.3.0" is newer than
    // "1.3.0-beta". Two suffixes are compared byte by byte.
    if (sa.empty() != sb.empty())
        return sa.empty() ? 1 : -1;
    return sa == sb ? 0 : (sa < sb ? -1 : 1);
}

// A monotonic clock for the anonymous-write limiter, so changes to the wall clock do not refill or
// drain it.
static double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The write allowance is at least 1 even when configured as 0 or less; the second argument is that
// allowance spread over seconds.
Service::Service(Config config, Db &db)
    : config_(std::move(config)), db_(db), media_(config_.mediaDir), loginAttempts_(kLoginAttempts, kLoginWindow),
      anonymousWrites_(std::max(1, config_.anonymousWritesPerMinute), std::max(1, config_.anonymousWritesPerMinute) / 60.0)
{
}

void Service::limitAnonymousWrite(const Req &req)
{
    // Keyed by the client's address through clientKey, so every anonymous caller from one address
    // shares one allowance.
    if (!anonymousWrites_.take(clientKey(req.remote_addr), steadySeconds()))
        throw ApiError(429, "Trop de requêtes depuis cette adresse. Réessaie dans une minute.");
}

void Service::checkApiWrite(const Req &req) const
{
    // A browser on another site can post text/plain or a form without asking first; only a
    // JSON body proves the request was made by a client of the API.
    if (!req.body.empty()) {
        // The media type is lowered and cut at ';' and trimmed, so "Application/JSON;
        // charset=utf-8" passes. A request with an empty body skips this test but still needs the
        // same-origin check.
        std::string type = lower(req.get_header_value("Content-Type"));
        type = trimmed(type.substr(0, type.find(';')));
        if (type != "application/json")
            throw ApiError(415, "Le corps de la requête doit être du JSON (application/json).");
    }
    if (!sameOrigin(req))
        throw ApiError(403, "Requête d’un autre site refusée.");
}

const std::string &Service::dummyHash()
{
    // Made on the first sign-in with an unknown name, so that starting stays quick.
    std::call_once(dummyOnce_, [this] { dummyHash_ = hashPassword(randomToken(16)); });
    return dummyHash_;
}

void Service::sendJson(Res &res, int status, const boost::json::value &value) const
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(toJson(value), "application/json; charset=utf-8");
}

std::string Service::absolute(const std::string &address) const
{
    // Only paths starting with '/' get the public base prefixed; full addresses and empty text are
    // returned unchanged.
    if (!address.empty() && address.front() == '/')
        return config_.publicUrl + address;
    return address;
}

std::optional<std::string> Service::sessionToken(const Req &req) const
{
    // Every Cookie header is scanned, pair by pair, and the first pair named like the session
    // cookie wins; leading spaces of a pair are dropped, its value is taken as written up to the
    // next ';'.
    const std::size_t count = req.get_header_value_count("Cookie");
    for (std::size_t n = 0; n < count; ++n) {
        const std::string value = req.get_header_value("Cookie", n);
        std::string_view header = value;
        while (!header.empty()) {
            const auto end = header.find(';');
            std::string_view pair = header.substr(0, end);
            while (!pair.empty() && pair.front() == ' ')
                pair.remove_prefix(1);
            const auto eq = pair.find('=');
            if (eq != std::string_view::npos && pair.substr(0, eq) == kSessionCookie)
                return std::string(pair.substr(eq + 1));
            if (end == std::string_view::npos)
                break;
            header.remove_prefix(end + 1);
        }
    }
    return std::nullopt;
}

std::optional<Session> Service::session(const Req &req)
{
    const auto token = sessionToken(req);
    if (!token)
        return std::nullopt;
    // Expiry is judged by findSession against the current time; a missing cookie never reaches the
    // database.
    return findSession(db_, *token, nowSeconds());
}

Session Service::requireSession(const Req &req)
{
    auto s = session(req);
    if (!s)
        throw ApiError(401, "Connecte-toi pour continuer.");
    return *s;
}

std::int64_t Service::requireProfile(const Session &s, std::string_view publicId)
{
    // Ids that are empty or too long are a 400; an id not found for this user is a 403, so one
    // account cannot act on another account's profile.
    if (publicId.empty() || publicId.size() > kIdMax)
        throw ApiError(400, "Champ « profileId » manquant ou invalide.");
    const auto row = profileRow(db_, s.user.id, publicId);
    if (!row)
        throw ApiError(403, "Ce profil n’appartient pas à ce compte.");
    return *row;
}

void Service::setSessionCookie(Res &res, const std::string &token) const
{
    // HttpOnly keeps scripts from reading the token, Secure limits it to HTTPS, and SameSite=Lax
    // keeps it off cross-site posts.
    res.set_header("Set-Cookie", kSessionCookie + "=" + token + "; Path=/; Max-Age=" + std::to_string(kSessionSeconds) +
                                     "; HttpOnly; Secure; SameSite=Lax");
}

void Service::clearSessionCookie(Res &res) const
{
    // Max-Age=0 with the same name and path makes the browser delete the cookie.
    res.set_header("Set-Cookie", kSessionCookie + "=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Lax");
}

void Service::install(Router &router)
{
    router.get(R"(/api/catalog)", [this](const Req &req, Res &res) { catalogApi(req, res); });
    router.get(R"(/api/catalog/(.+))", [this](const Req &req, Res &res) { catalogRecordApi(req, res); });
    // Every "/api/NAME.php" request goes to api with NAME as the first capture, for both GET and
    // POST; api decides per script what is allowed.
    router.get(R"(/api/([a-z_]+)\.php)", [this](const Req &req, Res &res) { api(req, res); });
    router.post(R"(/api/([a-z_]+)\.php)", [this](const Req &req, Res &res) { api(req, res); });
    // Captures the 24-hex-digit file id, with an optional "dl/" prefix for downloads and an
    // optional file name that is ignored.
    router.get(R"(/stream/(?:dl/)?([0-9a-fA-F]{24})(?:/[A-Za-z0-9._-]{1,100})?)",
               [this](const Req &req, Res &res) { stream(req, res); });
    router.get(R"(/images/([^/]+))", [this](const Req &req, Res &res) { image(req, res); });

    router.get("/", [this](const Req &req, Res &res) { pageHome(req, res); });
    router.get("/connexion", [this](const Req &req, Res &res) { pageSignIn(req, res); });
    router.post("/connexion", [this](const Req &req, Res &res) { pageSignInPost(req, res); });
    router.post("/deconnexion", [this](const Req &req, Res &res) { pageSignOut(req, res); });
    router.get("/associer", [this](const Req &req, Res &res) { pagePair(req, res); });
    router.post("/associer", [this](const Req &req, Res &res) { pagePairPost(req, res); });
    router.get("/propositions", [this](const Req &req, Res &res) { pageProposals(req, res); });
    router.post("/propositions", [this](const Req &req, Res &res) { pageProposalsPost(req, res); });
    router.get("/uploads", [this](const Req &req, Res &res) { pageUploads(req, res); });
    router.get("/applications", [this](const Req &req, Res &res) { pageApplications(req, res); });
    router.get("/admin", [this](const Req &req, Res &res) { pageAdmin(req, res); });
    router.post(R"(/admin/(episode|version|release))", [this](const Req &req, Res &res) { pageAdminPost(req, res); });

    // Runs for replies left with an error status and no body; the status chooses the message and
    // anything not listed reads as not found. API paths get JSON, pages get an HTML error page.
    router.setErrorHandler([this](const Req &req, Res &res) {
        std::string message = "Ressource introuvable.";
        if (res.status == 413)
            message = "Requête trop volumineuse.";
        else if (res.status == 414)
            message = "Adresse demandée trop longue.";
        else if (res.status == 415)
            message = "Format du corps de la requête non pris en charge (corps compressé ou encodage inconnu).";
        else if (res.status == 416)
            message = "Plage demandée invalide.";
        else if (res.status == 431)
            message = "En-têtes de la requête trop volumineux.";
        else if (res.status == 400)
            message = "Requête invalide.";
        else if (res.status == 405)
            message = "Méthode non autorisée.";
        else if (res.status >= 500)
            message = "Erreur interne du service.";
        if (req.path.rfind("/api/", 0) == 0) {
            boost::json::object error;
            error["error"] = message;
            sendJson(res, res.status, error);
        } else {
            sendHtml(res, res.status, layout("Erreur", "<p>" + htmlEscape(message) + "</p>", std::nullopt));
        }
    });
    // Any exception escaping a handler is logged with method and path and answered as a JSON 500,
    // with no detail sent to the client.
    router.setExceptionHandler([this](const Req &req, Res &res, std::exception_ptr error) {
        std::string what = "inconnue";
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        logLine("erreur interne sur " + req.method + " " + req.path + " : " + what);
        boost::json::object out;
        out["error"] = "Erreur interne du service.";
        sendJson(res, 500, out);
    });
    router.setPostRouting([](const Req &, Res &res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("X-Frame-Options", "DENY");
        // A handler that set its own caching, such as stream or image, keeps it; every other reply
        // is marked no-store.
        if (!res.has_header("Cache-Control"))
            res.set_header("Cache-Control", "no-store");
    });
    // Method and path only: queries (pairing codes), bodies and cookies stay out of the log.
    router.setLogger([](const Req &req, const Res &res) {
        logLine(req.method + " " + req.path + " " + std::to_string(res.status));
    });
}

void Service::api(const Req &req, Res &res)
{
    try {
        const std::string script = req.matches[1];
        const std::string action = req.has_param("action") ? req.get_param_value("action") : std::string();
        // Every POST is checked for a JSON body and same origin before any script runs, including
        // scripts that do not exist.
        if (req.method == "POST")
            checkApiWrite(req);
        // These scripts do nothing without an action: say so before asking for a method or a body.
        const bool byAction = script == "auth" || script == "user_sync" || script == "discovery" ||
                              script == "experience" || script == "admin";
        // Scripts dispatched by action refuse a missing action with 400 before any method or body
        // check.
        if (byAction && action.empty())
            throw ApiError(400, "Action manquante : le paramètre « action » est attendu.");
        if (script == "auth")
            auth(action, req, res);
        else if (script == "user_sync")
            userSync(action, req, res);
        else if (script == "discovery")
            discovery(action, req, res);
        else if (script == "experience")
            experience(action, req, res);
        else if (script == "admin")
            admin(action, req, res);
        else if (script == "media_tracks")
            mediaTracksApi(req, res);
        else if (script == "media_segments")
            mediaSegmentsApi(req, res);
        else if (script == "update")
            updateApi(req, res);
        else
            throw ApiError(404, "Ressource introuvable.");
    } catch (const ApiError &e) {
        // ApiError keeps its status and French message; any other exception becomes a logged 500
        // with a generic message.
        boost::json::object error;
        error["error"] = e.what();
        sendJson(res, e.status(), error);
    } catch (const std::exception &e) {
        logLine("erreur interne sur " + req.path + " : " + e.what());
        boost::json::object error;
        error["error"] = "Erreur interne du service.";
        sendJson(res, 500, error);
    }
}

// ---------------------------------------------------------------------------------------------
// Catalog, media and updates

void Service::catalogApi(const Req &, Res &res)
{
    std::string text;
    {
        std::lock_guard lock(mutex_);
        // The list changes with an administrator's additions and, through "isNew", with the
        // clock: one text per second serves every reader meanwhile.
        const std::int64_t now = nowSeconds();
        // The cached text is rebuilt when empty, when the second has changed, or when an
        // administrator action raised catalogGeneration_; within one second, every reader shares
        // the same text.
        if (catalogText_.empty() || catalogTextSecond_ != now || catalogTextGeneration_ != catalogGeneration_) {
            catalogText_ = toJson(catalogList(db_, config_, now));
            catalogTextSecond_ = now;
            catalogTextGeneration_ = catalogGeneration_;
        }
        // The text is copied under the lock and sent after releasing it, so a slow client never
        // holds the mutex.
        text = catalogText_;
    }
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(text), "application/json; charset=utf-8");
}

void Service::catalogRecordApi(const Req &req, Res &res)
{
    const std::string id = req.matches[1];
    std::lock_guard lock(mutex_);
    // An id over 200 bytes is answered 404 without a database lookup.
    const auto record = id.size() <= kIdMax ? fullRecord(db_, config_, id, nowSeconds()) : std::nullopt;
    if (!record) {
        boost::json::object error;
        error["error"] = "Titre introuvable.";
        sendJson(res, 404, error);
        return;
    }
    sendJson(res, 200, *record);
}

void Service::mediaTracksApi(const Req &req, Res &res)
{
    // The id is lowered before the check, so upper-case hex from a client still finds the media.
    std::string id = req.has_param("id") ? lower(req.get_param_value("id")) : std::string();
    if (id.size() != 24 || id.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw ApiError(400, "Paramètre « id » manquant ou invalide.");
    std::optional<MediaInfo> media;
    {
        std::lock_guard lock(mutex_);
        media = findMedia(db_, id);
    }
    if (!media)
        throw ApiError(404, "Média introuvable.");
    // The probed length of the video is preferred; the catalog's declared duration is the fallback
    // when the video has none.
    double duration = media_.videoDuration().value_or(0);
    if (duration <= 0)
        duration = durationSeconds(media->declaredDuration);
    // Every stream address serves the demo video: its real tracks, with ffprobe's indexes, are
    // the ones a player can select.
    if (const auto probe = media_.videoProbe()) {
        // Tracks from the probe win when they can be built; otherwise the catalog's own track list
        // is sent.
        if (auto tracks = probedTracks(*probe, id, duration)) {
            sendJson(res, 200, *tracks);
            return;
        }
    }
    sendJson(res, 200, mediaTracks(*media, id, duration));
}

// The parts of a file a viewer may skip: an administrator's list first, else the video's
// chapters named as such.
void Service::mediaSegmentsApi(const Req &req, Res &res)
{
    std::string id = req.has_param("id") ? lower(req.get_param_value("id")) : std::string();
    if (id.size() != 24 || id.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw ApiError(400, "Paramètre « id » manquant ou invalide.");
    std::optional<std::vector<Segment>> stored;
    {
        std::lock_guard lock(mutex_);
        // The media check and the read of stored segments happen under one lock; the probe and the
        // reply are done after it is released.
        if (!findMedia(db_, id))
            throw ApiError(404, "Média introuvable.");
        stored = storedSegments(db_, id);
    }
    // A stored list wins even when empty: an administrator can state that a file has no segments
    // whatever its chapters say.
    if (stored) {
        sendJson(res, 200, segmentsReply(id, *stored, "admin"));
        return;
    }
    // Every stream address serves the demo video: its chapters are every file's.
    std::vector<Segment> chapters;
    if (const auto probe = media_.videoProbe())
        chapters = segmentsFromChapters(*probe);
    // The source is "none" when no chapter names a segment kind, so clients can tell "nothing
    // found" from "chapters found".
    sendJson(res, 200, segmentsReply(id, chapters, chapters.empty() ? "none" : "chapters"));
}

void Service::updateApi(const Req &req, Res &res)
{
    const std::string platform = req.has_param("platform") ? req.get_param_value("platform") : std::string();
    const std::string version = req.has_param("version") ? req.get_param_value("version") : std::string();
    // Both parameters must be 1 to 32 bytes; their content is not checked, since compareVersions
    // reads any text.
    if (platform.empty() || platform.size() > 32 || version.empty() || version.size() > 32)
        throw ApiError(400, "Paramètres « platform » et « version » attendus.");
    std::lock_guard lock(mutex_);
    // Rows for the client's platform and for '*' are both read; missing names, notes and links
    // become empty text or the version itself.
    auto stmt = db_.prepare("SELECT version, COALESCE(version_name, version), COALESCE(notes, ''), COALESCE(url, ''), "
                            "published_at FROM releases WHERE platform = ?1 OR platform = '*'");
    stmt.bind(1, platform);
    boost::json::object best;
    std::string bestVersion;
    while (stmt.step()) {
        const std::string candidate = stmt.text(0);
        // Keeps the newest release strictly newer than the client's: a client on 1.2.0 with rows
        // 1.2.0, 1.3.0-beta and 1.3.0 gets 1.3.0. Among releases that compare equal, the first row
        // read is kept.
        if (compareVersions(candidate, version) <= 0)
            continue;
        if (!bestVersion.empty() && compareVersions(candidate, bestVersion) <= 0)
            continue;
        bestVersion = candidate;
        best = boost::json::object();
        best["label"] = "Mettre à jour vers " + candidate;
        best["versionName"] = stmt.text(1);
        best["version"] = candidate;
        best["notes"] = stmt.text(2);
        if (!stmt.text(3).empty())
            best["url"] = absolute(stmt.text(3));
        best["publishedAt"] = stmt.integer(4);
    }
    // With no newer release the reply is an empty object.
    sendJson(res, 200, best);
}

void Service::stream(const Req &req, Res &res)
{
    const std::string fileId = lower(req.matches[1]);
    bool known = false;
    {
        std::lock_guard lock(mutex_);
        known = findMedia(db_, fileId).has_value();
    }
    // An unknown id gets a bare 404; the router's error handler then supplies its message.
    if (!known) {
        res.status = 404;
        return;
    }
    const auto path = media_.videoPath();
    if (!path) {
        res.status = 503;
        res.set_content("Vidéo de démonstration absente : lancez scripts/make-demo-media.\n",
                        "text/plain; charset=utf-8");
        return;
    }
    struct stat st {};
    // A video that disappears between lookup and stat gets 503 as well.
    if (::stat(path->c_str(), &st) != 0) {
        res.status = 503;
        return;
    }
    const auto size = static_cast<std::int64_t>(st.st_size);
    res.set_header("Accept-Ranges", "bytes");
    const RangeSet wanted = parseRanges(req.get_header_value("Range"), size);
    if (wanted.kind == RangeSet::Kind::Unsatisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        res.set_content("Plage demandée invalide.\n", "text/plain; charset=utf-8");
        return;
    }
    // Stream replies may be cached privately for an hour; the post-routing default of no-store
    // does not replace this header.
    res.set_header("Cache-Control", "private, max-age=3600");
    if (req.path.rfind("/stream/dl/", 0) == 0)
        res.set_header("Content-Disposition", "attachment; filename=\"velunaris-" + fileId + ".mp4\"");
    const std::string type = "video/mp4";
    FileBody body;
    body.path = *path;
    const auto contentRange = [&](const std::pair<std::int64_t, std::int64_t> &range) {
        return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.second) + "/" + std::to_string(size);
    };
    if (wanted.kind == RangeSet::Kind::None) {
        res.status = 200;
        body.parts.push_back({0, size, {}});
        res.set_header("Content-Type", type);
    } else if (wanted.ranges.size() == 1) {
        const auto &range = wanted.ranges.front();
        res.status = 206;
        // Range ends are inclusive: bytes 0-499 give a part of 500 bytes starting at 0.
        body.parts.push_back({range.first, range.second - range.first + 1, {}});
        res.set_header("Content-Type", type);
        res.set_header("Content-Range", contentRange(range));
    } else {
        // Disjoint ranges, merged and in order: one multipart reply.
        const std::string boundary = randomHex(24);
        res.status = 206;
        res.set_header("Content-Type", "multipart/byteranges; boundary=" + boundary);
        for (std::size_t i = 0; i < wanted.ranges.size(); ++i) {
            const auto &range = wanted.ranges[i];
            // Every part after the first is preceded by CRLF so each boundary line starts on its
            // own line; the epilogue closes the last part with the final boundary.
            body.parts.push_back({range.first, range.second - range.first + 1,
                                  std::string(i == 0 ? "" : "\r\n") + "--" + boundary + "\r\nContent-Type: " + type +
                                      "\r\nContent-Range: " + contentRange(range) + "\r\n\r\n"});
        }
        body.epilogue = "\r\n--" + boundary + "--\r\n";
    }
    res.file = std::move(body);
}

void Service::image(const Req &req, Res &res)
{
    const std::string name = req.matches[1];
    const auto path = media_.imagePath(name);
    if (!path) {
        res.status = 404;
        return;
    }
    struct stat st {};
    // Anything other than a regular file, such as a directory, answers 404 like a missing one.
    if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        res.status = 404;
        return;
    }
    // Sent from the file as the connection takes it, not read into memory first.
    res.status = 200;
    res.set_header("Cache-Control", "public, max-age=86400");
    // The ".png" test is case-sensitive; every other name is sent as JPEG.
    const bool png = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
    res.set_header("Content-Type", png ? "image/png" : "image/jpeg");
    res.file = FileBody{*path, {{0, static_cast<std::int64_t>(st.st_size), {}}}, {}};
}

// ---------------------------------------------------------------------------------------------
// Accounts

std::optional<std::pair<User, std::string>> Service::signIn(const std::string &username, const std::string &password,
                                                            const std::string &address, std::string &refusal)
{
    // The name is trimmed here and in register the same way, so " demo " signs in to "demo".
    const std::string name = trimmed(username);
    // Per account and address: a stranger failing on "demo" does not lock its owner out. The
    // attempt counts before the slow check, so parallel attempts cannot pass the limit.
    const std::string limiterKey = lower(name) + '\n' + clientKey(address);
    if (!loginAttempts_.tryCount(limiterKey, nowSeconds())) {
        refusal = "Trop de tentatives. Réessaie dans quelques minutes.";
        return std::nullopt;
    }
    std::optional<Credentials> credentials;
    {
        std::lock_guard lock(mutex_);
        credentials = findCredentials(db_, name);
    }
    // The slow check runs outside the lock; unknown names are checked against a dummy hash.
    const bool valid = verifyPassword(credentials ? credentials->passwordHash : dummyHash(), password) && credentials;
    if (!valid) {
        refusal = "Pseudo ou mot de passe incorrect.";
        return std::nullopt;
    }
    // A successful sign-in resets the counter for this name and address only.
    loginAttempts_.clear(limiterKey);
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    // The session is created in its own transaction under the lock, after the slow check has
    // finished without it.
    const std::string token = createSession(db_, credentials->user.id, nowSeconds());
    tx.commit();
    return std::make_pair(credentials->user, token);
}

void Service::auth(const std::string &action, const Req &req, Res &res)
{
    // Answers for any method without a body; a missing or expired session gives authenticated
    // false and user null.
    if (action == "check_session") {
        std::lock_guard lock(mutex_);
        const auto s = session(req);
        boost::json::object out;
        out["authenticated"] = s.has_value();
        out["user"] = s ? boost::json::value(userJson(s->user)) : boost::json::value(nullptr);
        sendJson(res, 200, out);
        return;
    }
    if (action == "login" || action == "register") {
        const auto input = body(req);
        const std::string username = requireText(input, "username", 256);
        const std::string password = requireText(input, "password", 1024);
        boost::json::object out;
        out["authenticated"] = false;
        if (action == "login") {
            std::string refusal;
            const auto signedIn = signIn(username, password, req.remote_addr, refusal);
            // Refusals come back as status 200 with authenticated false and an "error" text; only
            // malformed input and server faults use error statuses.
            if (!signedIn) {
                out["error"] = refusal;
                sendJson(res, 200, out);
                return;
            }
            setSessionCookie(res, signedIn->second);
            out["authenticated"] = true;
            out["user"] = userJson(signedIn->first);
            sendJson(res, 200, out);
            return;
        }
        const std::string name = trimmed(username);
        // Account creation is rate-limited per address before any check, so probing names costs
        // allowance too.
        limitAnonymousWrite(req);
        auto problem = usernameProblem(name);
        if (!problem)
            problem = passwordProblem(password);
        if (problem) {
            out["error"] = *problem;
            sendJson(res, 200, out);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            // An early duplicate check spares the hash for a taken name; createUser checks again
            // below, since another request may take the name while the lock is released for
            // hashing.
            if (findCredentials(db_, name)) {
                out["error"] = "Ce pseudo est déjà utilisé.";
                sendJson(res, 200, out);
                return;
            }
        }
        const std::string hash = hashPassword(password);
        if (hash.empty())
            throw std::runtime_error("hachage du mot de passe impossible");
        std::lock_guard lock(mutex_);
        Transaction tx(db_);
        const auto user = createUser(db_, name, hash, "user", nowSeconds());
        if (!user) {
            out["error"] = "Ce pseudo est déjà utilisé.";
            sendJson(res, 200, out);
            return;
        }
        const std::string token = createSession(db_, user->id, nowSeconds());
        tx.commit();
        setSessionCookie(res, token);
        out["authenticated"] = true;
        out["user"] = userJson(*user);
        sendJson(res, 200, out);
        return;
    }
    if (action == "logout") {
        // Called only to require a POST with a parseable body; its content is not used.
        body(req);
        std::lock_guard lock(mutex_);
        if (const auto token = sessionToken(req)) {
            Transaction tx(db_);
            deleteSession(db_, *token);
            tx.commit();
        }
        // The cookie is cleared even when no session matched, so the client always ends signed
        // out.
        clearSessionCookie(res);
        sendJson(res, 200, ok());
        return;
    }
    throw unknownAction();
}

// ---------------------------------------------------------------------------------------------
// Per-profile data

boost::json::object Service::progressJson(const Stmt &row) const
{
    // Column numbers follow the SELECT in progressList, including the work's cover at 13.
    boost::json::object p;
    const std::string type = row.text(2);
    p["key"] = row.text(0);
    p["catalogId"] = row.text(1);
    p["type"] = type;
    p["title"] = row.text(3);
    // Covers the service filled in itself are kept as image names and given as addresses.
    p["cover"] = row.text(4).empty() ? imageAddress(config_, row.text(13)) : row.text(4);
    // Season, episode and episode title are sent only for series; null season or episode stays
    // null.
    if (type == "serie") {
        p["season"] = row.isNull(5) ? boost::json::value(nullptr) : boost::json::value(row.integer(5));
        p["episode"] = row.isNull(6) ? boost::json::value(nullptr) : boost::json::value(row.integer(6));
        p["episodeTitle"] = row.text(7);
    }
    p["currentTime"] = row.real(8);
    p["duration"] = row.real(9);
    p["percentage"] = row.real(10);
    p["isCompleted"] = row.integer(11) != 0;
    p["updatedAt"] = row.text(12);
    return p;
}

boost::json::array Service::progressList(std::int64_t profile)
{
    boost::json::array list;
    // Newest entries first, at most 500, with the key as tie-break so equal times keep a fixed
    // order.
    auto stmt = db_.prepare("SELECT p.progress_key, p.catalog_id, p.type, p.title, p.cover, p.season, p.episode, "
                            "p.episode_title, p.position_s, p.duration_s, p.percentage, p.is_completed, p.updated_at, "
                            "COALESCE(w.cover, '') FROM progress p LEFT JOIN versions v ON v.id = p.catalog_id "
                            "LEFT JOIN works w ON w.id = v.work_id "
                            "WHERE p.profile_id = ?1 ORDER BY p.updated_at DESC, p.progress_key LIMIT 500");
    stmt.bind(1, profile);
    while (stmt.step())
        list.push_back(progressJson(stmt));
    return list;
}

void Service::upsertProgress(std::int64_t profile, const VersionInfo &version, std::optional<std::int64_t> season,
                             std::optional<std::int64_t> episode, const std::string &title, const std::string &cover,
                             const std::string &episodeTitle, double position, double duration, double percentage,
                             bool completed)
{
    const bool series = version.kind == "serie";
    // One row per profile and progress key: saving again replaces every field, so the last write
    // wins.
    auto stmt = db_.prepare(
        "INSERT INTO progress (profile_id, progress_key, catalog_id, type, title, cover, season, episode, "
        "episode_title, position_s, duration_s, percentage, is_completed, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
        "ON CONFLICT (profile_id, progress_key) DO UPDATE SET catalog_id = excluded.catalog_id, type = excluded.type, "
        "title = excluded.title, cover = excluded.cover, season = excluded.season, episode = excluded.episode, "
        "episode_title = excluded.episode_title, position_s = excluded.position_s, duration_s = excluded.duration_s, "
        "percentage = excluded.percentage, is_completed = excluded.is_completed, updated_at = excluded.updated_at");
    stmt.bind(1, profile)
        .bind(2, progressKey(version, season, episode))
        .bind(3, version.id)
        .bind(4, version.kind)
        .bind(5, title.empty() ? version.title : title)
        .bind(6, cover)
        .bind(7, series ? season : std::nullopt)
        .bind(8, series ? episode : std::nullopt)
        .bind(9, series ? episodeTitle : std::string())
        .bind(10, position)
        .bind(11, duration)
        .bind(12, percentage)
        .bind(13, completed)
        .bind(14, isoNow());
    stmt.run();
}

void Service::userSync(const std::string &action, const Req &req, Res &res)
{
    if (action == "get_data") {
        const std::string profileId = profileParam(req);
        std::lock_guard lock(mutex_);
        const Session s = requireSession(req);
        const std::int64_t profile = requireProfile(s, profileId);
        boost::json::array favorites;
        auto fav = db_.prepare("SELECT catalog_id FROM favorites WHERE profile_id = ?1 ORDER BY added_at, rowid");
        fav.bind(1, profile);
        while (fav.step())
            favorites.push_back(boost::json::value(fav.text(0)));
        auto prefs = db_.prepare("SELECT preferences FROM profiles WHERE id = ?1");
        prefs.bind(1, profile);
        prefs.step();
        boost::system::error_code ec;
        boost::json::value preferences = boost::json::parse(prefs.text(0), ec);
        boost::json::object out;
        out["favorites"] = std::move(favorites);
        out["progress"] = progressList(profile);
        // Unreadable or non-object stored preferences are sent as an empty object.
        out["preferences"] = (!ec && preferences.is_object()) ? preferences : boost::json::object();
        sendJson(res, 200, out);
        return;
    }
    // Series track actions are tried before body(req), since the read action among them is a GET
    // without a body.
    if (seriesTracks(action, req, res))
        return;
    const auto input = body(req);
    if (action == "toggle_favorite") {
        const std::string catalogId = requireIdText(input, "catalogId", kIdMax);
        const std::string profileId = requireText(input, "profileId", kIdMax);
        std::lock_guard lock(mutex_);
        const Session s = requireSession(req);
        const std::int64_t profile = requireProfile(s, profileId);
        const auto version = findVersion(db_, catalogId);
        if (!version)
            throw ApiError(404, "Titre introuvable.");
        Transaction tx(db_);
        // A work counts once: when any of its versions is listed, toggling removes them all.
        auto remove = db_.prepare("DELETE FROM favorites WHERE profile_id = ?1 AND catalog_id IN "
                                  "(SELECT id FROM versions WHERE work_id = ?2)");
        remove.bind(1, profile).bind(2, version->workId);
        remove.run();
        // When the delete removed nothing the work was not a favorite, so this version is added;
        // if it was listed under another version, toggling with this one removes it and reports
        // false.
        const bool added = db_.changes() == 0;
        if (added) {
            auto insert = db_.prepare("INSERT INTO favorites (profile_id, catalog_id, added_at) VALUES (?1, ?2, ?3)");
            insert.bind(1, profile).bind(2, catalogId).bind(3, nowSeconds());
            insert.run();
        }
        tx.commit();
        auto out = ok();
        out["favorite"] = added;
        sendJson(res, 200, out);
        return;
    }
    if (action == "update_preferences") {
        const auto &preferences = requireObject(input, "preferences");
        const std::string profileId = requireText(input, "profileId", kIdMax);
        // Cleaning happens before the lock, so a bad preference fails without touching the
        // database.
        const auto cleaned = cleanPreferences(preferences);
        std::lock_guard lock(mutex_);
        const Session s = requireSession(req);
        const std::int64_t profile = requireProfile(s, profileId);
        Transaction tx(db_);
        auto current = db_.prepare("SELECT preferences FROM profiles WHERE id = ?1");
        current.bind(1, profile);
        current.step();
        boost::system::error_code ec;
        boost::json::value stored = boost::json::parse(current.text(0), ec);
        // The read and the write share one transaction under the lock; unreadable stored
        // preferences are replaced by the new ones alone.
        boost::json::object merged = (!ec && stored.is_object()) ? stored.get_object() : boost::json::object();
        // Only keys sent now are replaced; keys stored earlier and not sent are kept.
        for (const auto &entry : cleaned)
            merged[entry.key()] = entry.value();
        auto update = db_.prepare("UPDATE profiles SET preferences = ?1 WHERE id = ?2");
        update.bind(1, toJson(merged)).bind(2, profile);
        update.run();
        tx.commit();
        auto out = ok();
        out["preferences"] = merged;
        sendJson(res, 200, out);
        return;
    }
    if (action == "mark_watched" || action == "save_progress") {
        const std::string profileId = requireText(input, "profileId", kIdMax);
        const auto &item = requireObject(input, "item");
        const std::string catalogId = requireIdText(item, "catalogId", kIdMax);
        const std::string title = optionalText(item, "title", kTextMax).value_or("");
        const std::string cover = optionalText(item, "cover", 2048).value_or("");
        const std::string episodeTitle = optionalText(item, "episodeTitle", kTextMax).value_or("");
        const auto season = optionalInt(item, "season");
        const auto episode = optionalInt(item, "episode");
        if ((season && (*season < 0 || *season > 1000)) || (episode && (*episode < 0 || *episode > 100000)))
            throw ApiError(400, "Numéro de saison ou d’épisode invalide.");
        const bool watched = action == "mark_watched";
        std::optional<double> position;
        std::optional<double> duration;
        std::optional<double> percentage;
        std::optional<bool> completed;
        if (!watched) {
            position = optionalNumber(item, "currentTime");
            duration = optionalNumber(item, "duration");
            percentage = optionalNumber(item, "percentage");
            completed = optionalBool(item, "isCompleted");
            // save_progress requires a position from 0 to 604800 seconds; duration and percentage
            // are optional but ranged when given.
            if (!position || *position < 0 || *position > 604800)
                throw ApiError(400, "Champ « currentTime » manquant ou invalide.");
            if (duration && (*duration < 0 || *duration > 604800))
                throw ApiError(400, "Champ « duration » manquant ou invalide.");
            if (percentage && (*percentage < 0 || *percentage > 100))
                throw ApiError(400, "Champ « percentage » manquant ou invalide.");
        }
        std::lock_guard lock(mutex_);
        const Session s = requireSession(req);
        const std::int64_t profile = requireProfile(s, profileId);
        const auto version = findVersion(db_, catalogId);
        if (!version)
            throw ApiError(404, "Titre introuvable.");
        const bool series = version->kind == "serie";
        Transaction tx(db_);
        if (watched) {
            // For a series, season and episode come together or not at all.
            if (series && season.has_value() != episode.has_value())
                throw ApiError(400, "Précise la saison et l’épisode, ou aucun des deux.");
            // With neither given, every episode of this version is written as watched: position
            // and duration both take the episode's declared duration, at 100 percent.
            if (series && !season) {
                // The whole series: every episode of this version becomes watched.
                std::vector<std::tuple<std::int64_t, std::int64_t, std::string, std::string>> episodes;
                auto list = db_.prepare("SELECT season, episode, COALESCE(title, ''), COALESCE(duration, '') "
                                        "FROM episodes WHERE version_id = ?1 ORDER BY season, episode");
                list.bind(1, version->id);
                while (list.step())
                    episodes.emplace_back(list.integer(0), list.integer(1), list.text(2), list.text(3));
                for (const auto &[se, ep, epTitle, epDuration] : episodes) {
                    const double d = durationSeconds(epDuration);
                    upsertProgress(profile, *version, se, ep, title, cover, epTitle, d, d, 100.0, true);
                }
            } else {
                const double d = durationSeconds(version->duration);
                upsertProgress(profile, *version, season, episode, title, cover, episodeTitle, d, d, 100.0, true);
            }
        } else {
            if (series && (!season || !episode))
                throw ApiError(400, "Champs « season » et « episode » attendus pour une série.");
            double pct = percentage.value_or(0);
            // A missing percentage is derived from position and duration: 600 of 1200 seconds
            // gives 50; without a positive duration it stays 0.
            if (!percentage && duration && *duration > 0)
                pct = std::min(100.0, *position * 100.0 / *duration);
            upsertProgress(profile, *version, season, episode, title, cover, episodeTitle, *position,
                           duration.value_or(0), pct, completed.value_or(pct >= 95.0));
        }
        tx.commit();
        auto out = ok();
        out["progress"] = progressList(profile);
        sendJson(res, 200, out);
        return;
    }
    if (action == "remove_progress") {
        const std::string key = requireText(input, "key", kTextMax);
        const std::string profileId = requireText(input, "profileId", kIdMax);
        std::lock_guard lock(mutex_);
        const Session s = requireSession(req);
        const std::int64_t profile = requireProfile(s, profileId);
        Transaction tx(db_);
        auto remove = db_.prepare("DELETE FROM progress WHERE profile_id = ?1 AND progress_key = ?2");
        remove.bind(1, profile).bind(2, key);
        remove.run();
        // 0 when the key was not stored for this profile, 1 when its row was removed.
        const int removed = db_.changes();
        tx.commit();
        auto out = ok();
        out["removed"] = removed;
        sendJson(res, 200, out);
        return;
    }
    throw unknownAction();
}

void Service::discovery(const std::string &action, const Req &req, Res &res)
{
    if (action == "list") {
        const std::string profileId = profileParam(req);
        std::lock_guard lock(mutex_);
        const Session s = requireSession(req);
        const std::int64_t profile = requireProfile(s, profileId);
        boost::json::array follows;
        auto f = db_.prepare("SELECT catalog_id FROM follows WHERE profile_id = ?1 ORDER BY created_at, rowid");
        f.bind(1, profile);
        while (f.step())
            follows.push_back(boost::json::value(f.text(0)));
        boost::json::array notifications;
        auto n = db_.prepare("SELECT id, catalog_id, title, episodes, qualities, created_at, read_at FROM notifications "
                             "WHERE profile_id = ?1 ORDER BY created_at DESC, id DESC LIMIT 50");
        n.bind(1, profile);
        while (n.step()) {
            boost::json::object item;
            item["id"] = n.integer(0);
            item["catalogId"] = n.text(1);
            item["title"] = n.text(2);
            item["episodes"] = n.integer(3);
            boost::system::error_code ec;
            boost::json::value qualities = boost::json::parse(n.text(4), ec);
            // Unreadable qualities are sent as an empty list so the reply keeps its shape.
            item["qualities"] = (!ec && qualities.is_array()) ? qualities : boost::json::array();
            item["createdAt"] = n.text(5);
            item["readAt"] = n.isNull(6) ? boost::json::value(nullptr) : boost::json::value(n.text(6));
            notifications.push_back(std::move(item));
        }
        boost::json::object out;
        out["follows"] = std::move(follows);
        out["notifications"] = std::move(notifications);
        sendJson(res, 200, out);
        return;
    }
    const auto input = body(req);
    if (action == "read") {
        const std::string id = requireIdText(input, "id", 32);
        const std::string profileId = requireText(input, "profileId", kIdMax);
        std::lock_guard lock(mutex_);
        const Session s = requireSession(req);
        const std::int64_t profile = requireProfile(s, profileId);
        Transaction tx(db_);
        // COALESCE keeps the first read time when a notification is marked read twice.
        auto update = db_.prepare("UPDATE notifications SET read_at = COALESCE(read_at, ?1) "
                                  "WHERE id = ?2 AND profile_id = ?3");
        update.bind(1, isoNow()).bind(2, id).bind(3, profile);
        update.run();
        // No change means no notification with this id for this profile; the throw happens before
        // commit.
        if (db_.changes() == 0)
            throw ApiError(404, "Notification introuvable.");
        tx.commit();
        sendJson(res, 200, ok());
        return;
    }
    if (action == "follow" || action == "unfollow") {
        const std::string catalogId = requireIdText(input, "catalogId", kIdMax);
        const std::string profileId = requireText(input, "profileId", kIdMax);
        std::lock_guard lock(mutex_);
        const Session s = requireSession(req);
        const std::int64_t profile = requireProfile(s, profileId);
        const auto version = findVersion(db_, catalogId);
        if (!version)
            throw ApiError(404, "Titre introuvable.");
        Transaction tx(db_);
        if (action == "follow") {
            // INSERT OR IGNORE makes following twice a success with no duplicate row.
            auto insert = db_.prepare("INSERT OR IGNORE INTO follows (profile_id, catalog_id, created_at) "
                                      "VALUES (?1, ?2, ?3)");
            insert.bind(1, profile).bind(2, catalogId).bind(3, nowSeconds());
            insert.run();
        } else {
            // Unfollowing removes the follows of every version of the work, not only the one
            // named.
            auto remove = db_.prepare("DELETE FROM follows WHERE profile_id = ?1 AND catalog_id IN "
                                      "(SELECT id FROM versions WHERE work_id = ?2)");
            remove.bind(1, profile).bind(2, version->workId);
            remove.run();
        }
        tx.commit();
        auto out = ok();
        out["following"] = action == "follow";
        sendJson(res, 200, out);
        return;
    }
    throw unknownAction();
}

void Service::experience(const std::string &action, const Req &req, Res &res)
{
    if (action == "profiles") {
        std::lock_guard lock(mutex_);
        const Session s = requireSession(req);
        boost::json::object out;
        out["profiles"] = listProfiles(db_, s.user.id);
        sendJson(res, 200, out);
        return;
    }
    const auto input = body(req);
    if (action == "profile_create") {
        const std::string name = trimmed(requireText(input, "name", 1024));
        // The name is trimmed and then measured in code points, so accented letters count once
        // toward the 40.
        if (name.empty() || codePoints(name) > 40 || !isCleanUtf8(name, false))
            throw ApiError(400, "Le nom du profil doit contenir de 1 à 40 caractères.");
        std::lock_guard lock(mutex_);
        const Session s = requireSession(req);
        Transaction tx(db_);
        auto profile = createProfile(db_, s.user.id, name, nowSeconds());
        tx.commit();
        auto out = ok();
        out["profile"] = std::move(profile);
        sendJson(res, 200, out);
        return;
    }
    if (action == "pair_create") {
        limitAnonymousWrite(req);
        std::lock_guard lock(mutex_);
        const std::int64_t now = nowSeconds();
        // Pending codes are capped per address first, so one client cannot use up the shared cap.
        auto &mine = pendingPairings_[clientKey(req.remote_addr)];
        while (!mine.empty() && mine.front() <= now)
            mine.pop_front();
        if (static_cast<int>(mine.size()) >= config_.pendingPairingsPerAddress)
            throw ApiError(429, "Trop d’associations en attente depuis cette adresse. Réessaie dans quelques minutes.");
        auto pending = db_.prepare("SELECT COUNT(*) FROM pairings WHERE expires_at > ?1");
        pending.bind(1, now);
        pending.step();
        // The shared cap is read from the database and counts codes from every address.
        if (pending.integer(0) >= kPendingPairingsMax)
            throw ApiError(503, "Trop d’associations en attente. Réessaie dans quelques minutes.");
        Transaction tx(db_);
        const auto created = createPairing(db_, now, config_.pairLifetimeSeconds);
        tx.commit();
        // The new code's expiry is recorded only after the transaction has committed.
        mine.push_back(now + config_.pairLifetimeSeconds);
        // When over 10000 addresses are tracked, entries whose codes have all expired are dropped,
        // bounding the map.
        if (pendingPairings_.size() > 10000)
            std::erase_if(pendingPairings_, [&](const auto &entry) {
                return entry.second.empty() || entry.second.back() <= now;
            });
        boost::json::object out;
        out["code"] = created.code;
        out["url"] = config_.publicUrl + "/associer?code=" + created.code;
        out["deviceSecret"] = created.secret;
        out["expiresIn"] = config_.pairLifetimeSeconds;
        sendJson(res, 200, out);
        return;
    }
    if (action == "pair_poll") {
        const std::string secret = requireText(input, "deviceSecret", 128);
        std::lock_guard lock(mutex_);
        const std::int64_t now = nowSeconds();
        Transaction tx(db_);
        const PairPoll poll = pollPairing(db_, secret, now);
        boost::json::object out;
        out["authenticated"] = false;
        // A confirmed pairing creates the session in the same transaction as the poll; if the
        // account is gone the 410 is thrown before commit.
        if (poll.state == PairState::Confirmed) {
            const std::string token = createSession(db_, poll.userId, now);
            auto user = db_.prepare("SELECT id, username, role FROM users WHERE id = ?1");
            user.bind(1, poll.userId);
            if (!user.step())
                throw ApiError(410, "Ce compte n’existe plus.");
            const User u{user.integer(0), user.text(1), user.text(2)};
            tx.commit();
            setSessionCookie(res, token);
            out["authenticated"] = true;
            out["user"] = userJson(u);
        } else {
            // Other states are committed as well, since the poll itself may have written to the
            // pairing.
            tx.commit();
            out["status"] = poll.state == PairState::Pending ? "pending"
                            : poll.state == PairState::Expired ? "expired"
                                                               : "unknown";
        }
        sendJson(res, 200, out);
        return;
    }
    if (action == "report") {
        const std::string issue = requireText(input, "issue", 32);
        if (!kIssues.count(issue))
            throw ApiError(400, "Champ « issue » manquant ou invalide.");
        const auto platform = textOrNumber(input, "platform");
        const auto version = textOrNumber(input, "version");
        const auto catalogId = textOrNumber(input, "catalogId");
        // The whole input object is stored as JSON text and its size is checked after
        // serialization.
        const std::string stored = toJson(input);
        if (stored.size() > kReportMax)
            throw ApiError(413, "Rapport trop volumineux.");
        std::lock_guard lock(mutex_);
        const auto s = session(req);
        // Signed-in users are not rate-limited; anonymous reports use the per-address allowance.
        if (!s)
            limitAnonymousWrite(req);
        // The reference joins "VEL-", the first ten characters of isoNow with the characters at
        // positions 4 and then 6 removed, and six characters from an alphabet without I, O, 0 or
        // 1.
        const std::string reference = "VEL-" + isoNow().substr(0, 10).erase(4, 1).erase(6, 1) + "-" +
                                      randomFrom("ABCDEFGHJKLMNPQRSTUVWXYZ23456789", 6);
        Transaction tx(db_);
        auto insert = db_.prepare("INSERT INTO reports (reference, user_id, issue, platform, version, catalog_id, body, "
                                  "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        insert.bind(1, reference)
            .bind(2, s ? std::optional<std::int64_t>(s->user.id) : std::nullopt)
            .bind(3, issue)
            .bind(4, platform)
            .bind(5, version)
            .bind(6, catalogId)
            .bind(7, stored)
            .bind(8, nowSeconds());
        insert.run();
        tx.commit();
        boost::json::object out;
        out["reference"] = reference;
        sendJson(res, 200, out);
        return;
    }
    throw unknownAction();
}

void Service::admin(const std::string &action, const Req &req, Res &res)
{
    // Every admin action needs POST with a JSON body, a session, and the admin role, checked in
    // that order and under the lock.
    const auto input = body(req);
    std::lock_guard lock(mutex_);
    const Session s = requireSession(req);
    if (s.user.role != "admin")
        throw ApiError(403, "Réservé aux administrateurs.");
    const std::int64_t now = nowSeconds();
    if (action == "add_episode") {
        const std::string catalogId = requireIdText(input, "catalogId", kIdMax);
        const auto season = optionalInt(input, "season");
        const auto episode = optionalInt(input, "episode");
        if (!season || !episode)
            throw ApiError(400, "Champs « season » et « episode » attendus.");
        const std::string title = trimmed(optionalText(input, "title", kTextMax).value_or(""));
        Transaction tx(db_);
        addEpisode(db_, catalogId, static_cast<int>(*season), static_cast<int>(*episode), title, now);
        tx.commit();
        // Raising the generation makes the next catalog read rebuild its cached text.
        ++catalogGeneration_;
        sendJson(res, 200, ok());
        return;
    }
    if (action == "set_segments") {
        // {"fileId", "segments": "intro=62-151,credits=1290-1380"}; null forgets them.
        const std::string fileId = requireIdText(input, "fileId", 64);
        const auto *list = input.if_contains("segments");
        // An explicit null forgets the stored list; empty text stores an empty list, meaning the
        // file has no segments.
        if (list && list->is_null()) {
            clearMediaSegments(db_, fileId);
        } else {
            const std::string text = requireText(input, "segments", 4096);
            std::string problem;
            const auto segments = text.empty() ? std::vector<Segment>() : parseSegmentList(text, problem);
            if (!segments)
                throw ApiError(400, problem);
            setMediaSegments(db_, fileId, *segments, now);
        }
        sendJson(res, 200, ok());
        return;
    }
    if (action == "add_version") {
        const std::string catalogId = requireIdText(input, "catalogId", kIdMax);
        const std::string quality = trimmed(requireText(input, "quality", 64));
        const std::string source = trimmed(optionalText(input, "sourceFormat", 64).value_or(""));
        const std::string audio = trimmed(optionalText(input, "audio", 64).value_or(""));
        Transaction tx(db_);
        const std::string id = addVersion(db_, catalogId, quality, source, audio, now);
        tx.commit();
        ++catalogGeneration_;
        auto out = ok();
        out["id"] = id;
        sendJson(res, 200, out);
        return;
    }
    if (action == "publish_release") {
        const std::string platform = trimmed(requireText(input, "platform", 32));
        const std::string version = trimmed(requireText(input, "version", 32));
        // Versions are limited to digits, dots, dashes and lower-case letters, the characters
        // compareVersions reads as numbers and suffixes.
        if (platform.empty() || version.empty() || version.find_first_not_of("0123456789.-abcdefghijklmnopqrstuvwxyz") !=
                                                       std::string::npos)
            throw ApiError(400, "Plateforme ou version invalide.");
        Transaction tx(db_);
        // Publishing the same platform and version again replaces its name, notes, link and time;
        // optional fields that are absent are stored as null.
        auto insert = db_.prepare("INSERT INTO releases (platform, version, version_name, notes, url, published_at) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (platform, version) DO UPDATE SET "
                                  "version_name = excluded.version_name, notes = excluded.notes, url = excluded.url, "
                                  "published_at = excluded.published_at");
        insert.bind(1, platform)
            .bind(2, version)
            .bind(3, optionalText(input, "versionName", 64))
            .bind(4, optionalText(input, "notes", 2000))
            .bind(5, optionalText(input, "url", 500))
            .bind(6, now);
        insert.run();
        tx.commit();
        sendJson(res, 200, ok());
        return;
    }
    throw unknownAction();
}

} // namespace velunaris::server
