// The HTTP side of the service: API routes, web pages, images and streams.
#pragma once

#include "accounts.h"
#include "config.h"
#include "db.h"
#include "http.h"
#include "media.h"
#include "rate_limit.h"

#include <boost/json.hpp>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velunaris::server {

inline const std::string kSessionCookie = "velunaris_session";

// Newer-than test of dotted versions: numeric parts compared in order, and a version with a
// suffix ("0.6.0-beta") comes before the same version without one.
int compareVersions(std::string_view a, std::string_view b);

class Service {
public:
    Service(Config config, Db &db);
    // Registers every route, the error pages, the response headers and the request log.
    void install(Router &router);

private:
    using Req = Request;
    using Res = Response;

    // Plumbing.
    void api(const Req &req, Res &res);
    void sendJson(Res &res, int status, const boost::json::value &value) const;
    std::optional<std::string> sessionToken(const Req &req) const;
    std::optional<Session> session(const Req &req); // caller holds mutex_
    Session requireSession(const Req &req);         // 401 when signed out
    std::int64_t requireProfile(const Session &session, std::string_view publicId);
    void setSessionCookie(Res &res, const std::string &token) const;
    void clearSessionCookie(Res &res) const;
    std::string absolute(const std::string &address) const;

    // API actions.
    void auth(const std::string &action, const Req &req, Res &res);
    void userSync(const std::string &action, const Req &req, Res &res);
    // The tracks chosen per series and profile (series_tracks.cpp); false for another action.
    bool seriesTracks(const std::string &action, const Req &req, Res &res);
    void discovery(const std::string &action, const Req &req, Res &res);
    void experience(const std::string &action, const Req &req, Res &res);
    void admin(const std::string &action, const Req &req, Res &res);
    void mediaTracksApi(const Req &req, Res &res);
    void mediaSegmentsApi(const Req &req, Res &res);
    void updateApi(const Req &req, Res &res);
    void catalogApi(const Req &req, Res &res);
    void catalogRecordApi(const Req &req, Res &res);
    void stream(const Req &req, Res &res);
    void image(const Req &req, Res &res);

    // Signs in with a name and password; nullopt on refusal (reason in `refusal`). Attempts are
    // counted per account and client address before the slow hash runs.
    std::optional<std::pair<User, std::string>> signIn(const std::string &username, const std::string &password,
                                                       const std::string &address, std::string &refusal);
    // Writes anyone may make without signing in (reports, pairing codes, registrations): 429 past
    // the rate of the client's address.
    void limitAnonymousWrite(const Req &req);
    // API writes: a JSON body, and no Origin other than the service's own.
    void checkApiWrite(const Req &req) const;
    boost::json::object progressJson(const Stmt &row) const;
    boost::json::array progressList(std::int64_t profile);
    void upsertProgress(std::int64_t profile, const VersionInfo &version, std::optional<std::int64_t> season,
                        std::optional<std::int64_t> episode, const std::string &title, const std::string &cover,
                        const std::string &episodeTitle, double position, double duration, double percentage,
                        bool completed);

    // Web pages (pages.cpp).
    void pageHome(const Req &req, Res &res);
    void pageSignIn(const Req &req, Res &res);
    void pageSignInPost(const Req &req, Res &res);
    void pageSignOut(const Req &req, Res &res);
    void pagePair(const Req &req, Res &res);
    void pagePairPost(const Req &req, Res &res);
    void pageProposals(const Req &req, Res &res);
    void pageProposalsPost(const Req &req, Res &res);
    void pageUploads(const Req &req, Res &res);
    void pageApplications(const Req &req, Res &res);
    void pageAdmin(const Req &req, Res &res);
    void pageAdminPost(const Req &req, Res &res);
    std::string layout(const std::string &title, const std::string &body, const std::optional<Session> &session) const;
    void sendHtml(Res &res, int status, const std::string &html) const;
    bool sameOrigin(const Req &req) const;
    bool checkCsrf(const Req &req, const Session &session, const std::map<std::string, std::string> &form) const;
    void redirectToSignIn(const Req &req, Res &res) const;

    Config config_;
    Db &db_;
    MediaStore media_;
    std::mutex mutex_;
    const std::string &dummyHash();
    std::once_flag dummyOnce_;
    std::string dummyHash_; // verified against for unknown names, so both refusals take as long
    AttemptCounter loginAttempts_;                                      // name and address
    TokenBuckets anonymousWrites_;                                       // client address
    std::map<std::string, std::deque<std::int64_t>> pendingPairings_;   // client address -> expiries (mutex_)
    std::map<std::int64_t, std::pair<int, std::int64_t>> pairFailures_; // user -> count, window start
    std::uint64_t catalogGeneration_ = 0; // bumped by every catalog change (mutex_)
    std::string catalogText_;             // the catalog list as last sent, with its second and generation
    std::int64_t catalogTextSecond_ = 0;
    std::uint64_t catalogTextGeneration_ = 0;
};

// Form fields of an application/x-www-form-urlencoded body (or query text).
std::map<std::string, std::string> parseForm(std::string_view body);
std::string htmlEscape(std::string_view text);
std::string urlEncode(std::string_view text);

} // namespace velunaris::server
