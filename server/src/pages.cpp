// Web pages of the service: sign-in, device pairing, proposals, uploads, applications and
// administration. Every value from the database or the request is escaped.
#include "service.h"

#include "catalog.h"
#include "crypto.h"
#include "json_util.h"

#include <cctype>
#include <iostream>

namespace velunaris::server {

namespace {

// Pairing attempts are counted per user over a window of 600 seconds. Once 10 have failed inside
// the window, further codes are refused with 429 until it ends.
constexpr std::int64_t kPairWindow = 600;
constexpr int kPairAttempts = 10;

// Inlined into every page by layout, which is why sendHtml's Content-Security-Policy allows
// 'unsafe-inline' for styles and nothing else.
const char *kStyle = R"CSS(
:root { color-scheme: dark; }
* { box-sizing: border-box; }
body { margin: 0; font-family: Inter, system-ui, sans-serif; background: #0b0b0f; color: #f2f2f7; line-height: 1.5; }
header { display: flex; flex-wrap: wrap; gap: 12px 24px; align-items: center; padding: 16px 24px; background: #15151b;
  border-bottom: 1px solid #26262e; }
header .brand { font-weight: 800; font-size: 20px; color: #64a8ff; text-decoration: none; letter-spacing: 1px; }
header nav { display: flex; flex-wrap: wrap; gap: 16px; align-items: center; flex: 1; }
header nav a { color: #d1d1d6; text-decoration: none; }
header .who { margin-left: auto; color: #a1a1a6; display: flex; gap: 12px; align-items: center; }
main { max-width: 760px; margin: 0 auto; padding: 24px; }
h1 { font-size: 28px; margin: 8px 0 16px; }
h2 { font-size: 20px; margin: 28px 0 12px; }
p.muted, .muted { color: #a1a1a6; }
form.card, .card { background: #1c1c1e; border-radius: 14px; padding: 18px; margin: 12px 0; }
label { display: block; margin: 10px 0 4px; color: #d1d1d6; }
input, select, textarea { width: 100%; padding: 10px 12px; border-radius: 10px; border: 1px solid #3a3a40;
  background: #0f0f13; color: #f2f2f7; font: inherit; }
textarea { min-height: 90px; }
button { margin-top: 14px; padding: 10px 18px; border: 0; border-radius: 10px; background: #64a8ff; color: #06121f;
  font: inherit; font-weight: 700; cursor: pointer; }
button.link { background: none; color: #a1a1a6; padding: 0; margin: 0; font-weight: 400; }
.notice { padding: 12px 16px; border-radius: 10px; margin: 12px 0; background: #1f3324; color: #b6f0c1; }
.error { padding: 12px 16px; border-radius: 10px; margin: 12px 0; background: #3a1d1d; color: #ffb4b4; }
.code { font-size: 28px; font-weight: 700; letter-spacing: 4px; }
table { width: 100%; border-collapse: collapse; font-size: 14px; }
th, td { text-align: left; padding: 6px 8px; border-bottom: 1px solid #26262e; vertical-align: top; }
ul { padding-left: 20px; }
)CSS";

// Both name and value are escaped, so a quote in a csrf token or a redirect target cannot close
// the attribute.
std::string hidden(const std::string &name, const std::string &value)
{
    return "<input type=\"hidden\" name=\"" + htmlEscape(name) + "\" value=\"" + htmlEscape(value) + "\">";
}

// Accepts only a path on this server as the target after sign-in. It must start with exactly one
// slash, since a browser reads "//name" as another host. It may not contain control characters,
// DEL or a backslash, and it is limited to 512 bytes. Callers fall back to "/" for anything else.
bool safeLocalPath(const std::string &path)
{
    if (path.empty() || path.size() > 512 || path.front() != '/' || path.rfind("//", 0) == 0)
        return false;
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == 0x7f)
            return false;
    }
    return true;
}

std::string dateText(std::int64_t seconds)
{
    // isoTime is given milliseconds, hence the factor 1000. The first 16 characters are kept and
    // character 10 becomes a space; for an ISO 8601 date-time that character is the 'T' between
    // date and minutes-precision time.
    return isoTime(seconds * 1000).substr(0, 16).replace(10, 1, " ");
}

// A missing field reads as an empty string, so checks such as title.empty() also cover an absent
// field.
std::string field(const std::map<std::string, std::string> &form, const std::string &name)
{
    const auto found = form.find(name);
    return found == form.end() ? std::string() : found->second;
}

} // namespace

// Escapes the five characters that matter in element text and in quoted attribute values, one byte
// at a time. Other bytes, including UTF-8 sequences, pass unchanged. Example: a<b & "c" becomes
// a&lt;b &amp; &quot;c&quot;.
std::string htmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Keeps letters, digits and "-_.~" and writes every other byte as '%' plus two uppercase hex
// digits, high nibble first. '/' (0x2F) becomes "%2F" and a space becomes "%20". Each byte of a
// multi-byte UTF-8 character is encoded on its own.
std::string urlEncode(std::string_view text)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

std::map<std::string, std::string> parseForm(std::string_view body)
{
    // Decodes one form-encoded token: '+' becomes a space, and "%XX" with two hex digits becomes
    // that byte. A malformed escape such as "%zz" is kept as written. Because '+' is handled
    // first, "%2B" still yields a literal '+'.
    const auto decode = [](std::string_view s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (c == '+') {
                out += ' ';
            } else if (c == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                out += c;
            }
        }
        return out;
    };
    std::map<std::string, std::string> form;
    // Splits the body on '&', then each pair on its first '='. Empty pairs, as in "a=1&&b=2", are
    // skipped, and a name without '=' gets an empty value. Because emplace never replaces an
    // entry, the first of duplicate names wins: "x=1&x=2" yields x = "1".
    while (!body.empty()) {
        const auto end = body.find('&');
        const std::string_view pair = body.substr(0, end);
        const auto eq = pair.find('=');
        if (!pair.empty())
            form.emplace(decode(pair.substr(0, eq)), eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1)));
        if (end == std::string_view::npos)
            break;
        body.remove_prefix(end + 1);
    }
    return form;
}

// Wraps a page body in the shared head, style and navigation. Only the title and the username are
// escaped here; body goes in as given, so each caller escapes its own values before building it.
// The Administration link depends on the role, but pageAdmin and pageAdminPost check the role
// again themselves.
std::string Service::layout(const std::string &title, const std::string &body, const std::optional<Session> &s) const
{
    std::string html = "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<title>" +
                       htmlEscape(title) + " · Velunaris</title><style>" + kStyle +
                       "</style></head><body><header><a class=\"brand\" href=\"/\">VELUNARIS</a><nav>"
                       "<a href=\"/propositions\">Propositions</a><a href=\"/uploads\">Envois</a>"
                       "<a href=\"/applications\">Applications</a><a href=\"/associer\">Associer un appareil</a>";
    if (s && s->user.role == "admin")
        html += "<a href=\"/admin\">Administration</a>";
    html += "<span class=\"who\">";
    if (s) {
        // The sign-out form carries the session's csrf token because pageSignOut deletes the
        // session only when checkCsrf passes.
        html += "<span>" + htmlEscape(s->user.username) + "</span><form method=\"post\" action=\"/deconnexion\">" +
                hidden("csrf", s->csrf) + "<button class=\"link\" type=\"submit\">Se déconnecter</button></form>";
    } else {
        html += "<a href=\"/connexion\">Se connecter</a>";
    }
    html += "</span></nav></header><main><h1>" + htmlEscape(title) + "</h1>" + body + "</main></body></html>";
    return html;
}

void Service::sendHtml(Res &res, int status, const std::string &html) const
{
    // no-store keeps pages that embed a session's csrf token out of caches. The policy blocks
    // scripts and framing. It allows only the inline style of kStyle, images from this origin and
    // form posts to this origin.
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; form-action 'self'; "
                   "frame-ancestors 'none'; base-uri 'none'");
    res.set_content(html, "text/html; charset=utf-8");
}

bool Service::sameOrigin(const Req &req) const
{
    // A request without an Origin header passes this test, which leaves the decision to the csrf
    // field where checkCsrf is used.
    if (!req.has_header("Origin"))
        return true;
    const std::string origin = req.get_header_value("Origin");
    return origin == "https://" + req.get_header_value("Host") || origin == config_.publicUrl;
}

bool Service::checkCsrf(const Req &req, const Session &s, const std::map<std::string, std::string> &form) const
{
    // A form without a csrf field is compared as an empty string. constantTimeEquals keeps the
    // comparison time independent of how many leading characters match.
    return sameOrigin(req) && constantTimeEquals(field(form, "csrf"), s.csrf);
}

void Service::redirectToSignIn(const Req &req, Res &res) const
{
    // Remembers the page to return to after sign-in, carrying the pairing code from the query.
    // Example: with a code normalized to AB12, the target is "/associer?code=AB12" and the
    // redirect is "/connexion?suite=%2Fassocier%3Fcode%3DAB12". Status 303 makes the browser
    // follow it with a GET.
    std::string target = req.path;
    if (req.path == "/associer" && req.has_param("code"))
        target += "?code=" + urlEncode(normalizePairCode(req.get_param_value("code")));
    res.set_redirect("/connexion?suite=" + urlEncode(target), 303);
}

void Service::pageHome(const Req &req, Res &res)
{
    std::optional<Session> s;
    {
        // The shared mutex is held only for the session lookup; the static page is built and sent
        // without it.
        std::lock_guard lock(mutex_);
        s = session(req);
    }
    const std::string body =
        "<p class=\"muted\">Service de référence de Velunaris : catalogue, comptes, profils et lecture.</p>"
        "<div class=\"card\"><ul>"
        "<li><a href=\"/associer\">Associer une TV ou un autre appareil</a></li>"
        "<li><a href=\"/propositions\">Proposer un film ou une série</a></li>"
        "<li><a href=\"/uploads\">Envoyer mes fichiers</a></li>"
        "<li><a href=\"/applications\">Applications Velunaris</a></li></ul></div>";
    sendHtml(res, 200, layout("Bienvenue", body, s));
}

void Service::pageSignIn(const Req &req, Res &res)
{
    std::optional<Session> s;
    {
        std::lock_guard lock(mutex_);
        s = session(req);
    }
    // suite comes from the query string and is replaced by "/" unless safeLocalPath accepts it. A
    // visitor who is already signed in is sent straight there.
    std::string next = req.has_param("suite") ? req.get_param_value("suite") : std::string("/");
    if (!safeLocalPath(next))
        next = "/";
    if (s) {
        res.set_redirect(next, 303);
        return;
    }
    const std::string body = "<form class=\"card\" method=\"post\" action=\"/connexion\">" + hidden("suite", next) +
                             "<label for=\"username\">Pseudo</label>"
                             "<input id=\"username\" name=\"username\" autocomplete=\"username\" required>"
                             "<label for=\"password\">Mot de passe</label>"
                             "<input id=\"password\" name=\"password\" type=\"password\" "
                             "autocomplete=\"current-password\" required>"
                             "<button type=\"submit\">Se connecter</button></form>";
    sendHtml(res, 200, layout("Connexion", body, std::nullopt));
}

void Service::pageSignInPost(const Req &req, Res &res)
{
    const auto form = parseForm(req.body);
    std::string next = field(form, "suite");
    if (!safeLocalPath(next))
        next = "/";
    const std::string username = field(form, "username");
    const std::string password = field(form, "password");
    // There is no session yet, so no csrf token can be checked. Instead the Origin test and the
    // size limits (256 bytes of username, 1024 of password) run before signIn is called.
    if (!sameOrigin(req) || !isCleanUtf8(username, false) || username.size() > 256 || password.size() > 1024) {
        sendHtml(res, 400, layout("Connexion", "<p class=\"error\">Requête invalide.</p>", std::nullopt));
        return;
    }
    std::string refusal;
    // On refusal signIn fills refusal with the message shown to the user. On success, the second
    // member of its pair is what setSessionCookie stores.
    const auto signedIn = signIn(username, password, req.remote_addr, refusal);
    if (!signedIn) {
        // The form shown after a refusal keeps the typed username, escaped, but never the
        // password.
        const std::string body = "<p class=\"error\">" + htmlEscape(refusal) +
                                 "</p><form class=\"card\" method=\"post\" action=\"/connexion\">" +
                                 hidden("suite", next) +
                                 "<label for=\"username\">Pseudo</label><input id=\"username\" name=\"username\" "
                                 "autocomplete=\"username\" required value=\"" +
                                 htmlEscape(username) +
                                 "\"><label for=\"password\">Mot de passe</label><input id=\"password\" "
                                 "name=\"password\" type=\"password\" autocomplete=\"current-password\" required>"
                                 "<button type=\"submit\">Se connecter</button></form>";
        sendHtml(res, 401, layout("Connexion", body, std::nullopt));
        return;
    }
    setSessionCookie(res, signedIn->second);
    res.set_redirect(next, 303);
}

void Service::pageSignOut(const Req &req, Res &res)
{
    const auto form = parseForm(req.body);
    // The lock is held through both the lookup and the deletion. Without a valid session and csrf
    // token nothing is deleted and the cookie stays, but the visitor is still sent home.
    std::lock_guard lock(mutex_);
    const auto s = session(req);
    if (s && checkCsrf(req, *s, form)) {
        Transaction tx(db_);
        deleteSession(db_, *sessionToken(req));
        tx.commit();
        clearSessionCookie(res);
    }
    res.set_redirect("/", 303);
}

void Service::pagePair(const Req &req, Res &res)
{
    std::optional<Session> s;
    {
        std::lock_guard lock(mutex_);
        s = session(req);
    }
    if (!s) {
        redirectToSignIn(req, res);
        return;
    }
    // A code in the address, as redirectToSignIn keeps it, pre-fills the field after
    // normalizePairCode.
    const std::string code = req.has_param("code") ? normalizePairCode(req.get_param_value("code")) : std::string();
    const std::string body =
        "<p>Saisis le code affiché sur la TV ou l’appareil à connecter. Il sera relié au compte <strong>" +
        htmlEscape(s->user.username) +
        "</strong>.</p><form class=\"card\" method=\"post\" action=\"/associer\">" + hidden("csrf", s->csrf) +
        "<label for=\"code\">Code de l’appareil</label><input id=\"code\" name=\"code\" class=\"code\" "
        "autocomplete=\"off\" maxlength=\"12\" required value=\"" +
        htmlEscape(code) + "\"><button type=\"submit\">Confirmer cet appareil</button></form>"
                           "<p class=\"muted\">Un code reste valable 5 minutes. Aucun mot de passe n’est saisi sur la TV.</p>";
    sendHtml(res, 200, layout("Associer un appareil", body, s));
}

void Service::pagePairPost(const Req &req, Res &res)
{
    const auto form = parseForm(req.body);
    // Unlike the GET pages, the lock is held for the whole request, because pairFailures_ and the
    // database are both read and changed.
    std::lock_guard lock(mutex_);
    const auto s = session(req);
    if (!s) {
        redirectToSignIn(req, res);
        return;
    }
    if (!checkCsrf(req, *s, form)) {
        sendHtml(res, 403, layout("Associer un appareil", "<p class=\"error\">Formulaire expiré. Recharge la page.</p>", s));
        return;
    }
    const std::int64_t now = nowSeconds();
    // The entry for this user is created on first use: first counts the failed attempts and second
    // holds the start of the current window. Example: failures counted from t = 1000 keep adding
    // up until a post at t = 1601 or later resets the pair to {0, 1601}.
    auto &failures = pairFailures_[s->user.id];
    if (now - failures.second > kPairWindow)
        failures = {0, now};
    const auto retry = [&](int status, const std::string &message) {
        const std::string body = "<p class=\"error\">" + htmlEscape(message) +
                                 "</p><form class=\"card\" method=\"post\" action=\"/associer\">" +
                                 hidden("csrf", s->csrf) +
                                 "<label for=\"code\">Code de l’appareil</label><input id=\"code\" name=\"code\" "
                                 "class=\"code\" autocomplete=\"off\" maxlength=\"12\" required>"
                                 "<button type=\"submit\">Confirmer cet appareil</button></form>";
        sendHtml(res, status, layout("Associer un appareil", body, s));
    };
    // The limit is checked before the code is looked at, so an eleventh attempt inside the window
    // gets 429 even with a valid code.
    if (failures.first >= kPairAttempts) {
        retry(429, "Trop d’essais. Réessaie dans quelques minutes.");
        return;
    }
    const std::string code = field(form, "code");
    // A code longer than 32 bytes is turned away before the database is queried.
    if (code.size() > 32) {
        retry(400, "Code inconnu. Vérifie le code affiché sur l’appareil.");
        return;
    }
    // confirmPairing runs in its own transaction, which is committed whatever the result before
    // the outcome is shown.
    Transaction tx(db_);
    const ConfirmResult result = confirmPairing(db_, code, s->user.id, now);
    tx.commit();
    if (result == ConfirmResult::Confirmed) {
        // A success clears the count and restarts the window.
        failures = {0, now};
        sendHtml(res, 200, layout("Appareil associé",
                                  "<p class=\"notice\">Appareil associé. Il se connecte à ton compte dans quelques "
                                  "secondes ; tu peux fermer cette page.</p>",
                                  s));
        return;
    }
    // Expired and unknown codes both count toward the limit; only the status (410 or 404) and the
    // message differ.
    ++failures.first;
    if (result == ConfirmResult::Expired)
        retry(410, "Code expiré. Relance l’association sur l’appareil pour obtenir un nouveau code.");
    else
        retry(404, "Code inconnu. Vérifie le code affiché sur l’appareil.");
}

void Service::pageProposals(const Req &req, Res &res)
{
    std::lock_guard lock(mutex_);
    const auto s = session(req);
    std::string body = "<p class=\"muted\">Un film ou une série manque au catalogue ? Propose-le : l’équipe étudie "
                       "chaque demande.</p>";
    // envoye is set by pageProposalsPost's redirect after a proposal is saved.
    if (req.has_param("envoye"))
        body += "<p class=\"notice\">Merci ! Ta proposition a bien été enregistrée.</p>";
    if (!s) {
        body += "<p><a href=\"/connexion?suite=%2Fpropositions\">Connecte-toi</a> pour envoyer une proposition.</p>";
        sendHtml(res, 200, layout("Proposer un film ou une série", body, s));
        return;
    }
    body += "<form class=\"card\" method=\"post\" action=\"/propositions\">" + hidden("csrf", s->csrf) +
            "<label for=\"kind\">Type</label><select id=\"kind\" name=\"kind\"><option value=\"film\">Film</option>"
            "<option value=\"serie\">Série</option></select>"
            "<label for=\"title\">Titre</label><input id=\"title\" name=\"title\" maxlength=\"200\" required>"
            "<label for=\"note\">Précisions (année, version souhaitée…)</label>"
            "<textarea id=\"note\" name=\"note\" maxlength=\"1000\"></textarea>"
            "<button type=\"submit\">Envoyer la proposition</button></form>";
    // Only this user's last 50 proposals, newest first, with id breaking ties between rows of the
    // same second. A kind of "serie" is shown as Série and any other value as Film.
    auto stmt = db_.prepare("SELECT kind, title, note, created_at FROM proposals WHERE user_id = ?1 "
                            "ORDER BY created_at DESC, id DESC LIMIT 50");
    stmt.bind(1, s->user.id);
    std::string rows;
    while (stmt.step()) {
        rows += "<tr><td>" + htmlEscape(stmt.text(0) == "serie" ? "Série" : "Film") + "</td><td>" +
                htmlEscape(stmt.text(1)) + "</td><td>" + htmlEscape(stmt.text(2)) + "</td><td>" +
                htmlEscape(dateText(stmt.integer(3))) + "</td></tr>";
    }
    if (!rows.empty())
        body += "<h2>Mes propositions</h2><table><tr><th>Type</th><th>Titre</th><th>Précisions</th><th>Date</th></tr>" +
                rows + "</table>";
    sendHtml(res, 200, layout("Proposer un film ou une série", body, s));
}

void Service::pageProposalsPost(const Req &req, Res &res)
{
    const auto form = parseForm(req.body);
    std::lock_guard lock(mutex_);
    const auto s = session(req);
    if (!s) {
        redirectToSignIn(req, res);
        return;
    }
    if (!checkCsrf(req, *s, form)) {
        sendHtml(res, 403, layout("Proposer un film ou une série",
                                  "<p class=\"error\">Formulaire expiré. Recharge la page.</p>", s));
        return;
    }
    // Any kind other than "serie" is stored as "film", so only these two values reach the table.
    const std::string kind = field(form, "kind") == "serie" ? "serie" : "film";
    const std::string title = trimmed(field(form, "title"));
    const std::string note = trimmed(field(form, "note"));
    // Lengths are counted in code points, not bytes, so a 200-character title of accented letters
    // still passes. The second argument of isCleanUtf8 is true only for the multi-line note.
    if (title.empty() || codePoints(title) > 200 || codePoints(note) > 1000 || !isCleanUtf8(title, false) ||
        !isCleanUtf8(note, true)) {
        sendHtml(res, 400, layout("Proposer un film ou une série",
                                  "<p class=\"error\">Indique un titre de 1 à 200 caractères et des précisions de "
                                  "1000 caractères au plus.</p><p><a href=\"/propositions\">Revenir au formulaire</a></p>",
                                  s));
        return;
    }
    Transaction tx(db_);
    auto insert = db_.prepare("INSERT INTO proposals (user_id, kind, title, note, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.bind(1, s->user.id).bind(2, kind).bind(3, title).bind(4, note).bind(5, nowSeconds());
    insert.run();
    tx.commit();
    // Redirecting with 303 after the insert means that reloading the result page repeats a GET,
    // not the post.
    res.set_redirect("/propositions?envoye=1", 303);
}

void Service::pageUploads(const Req &req, Res &res)
{
    std::optional<Session> s;
    {
        std::lock_guard lock(mutex_);
        s = session(req);
    }
    const std::string body =
        "<p>Tu as tes propres films ou séries à partager avec ton cercle ? Le service de référence ne reçoit pas de "
        "fichiers : il sert un catalogue de démonstration.</p>"
        "<div class=\"card\"><h2>Sur un service complet</h2><ul>"
        "<li>Formats acceptés : MKV et MP4 (H.264, H.265), sous-titres SRT ou ASS.</li>"
        "<li>Nomme tes fichiers avec le titre et l’année, par exemple <em>Le Dîner (2012).mkv</em>.</li>"
        "<li>Les séries se rangent par saison : <em>S01E03</em>.</li></ul></div>"
        "<p class=\"muted\">Pour demander un titre, passe plutôt par les <a href=\"/propositions\">propositions</a>.</p>";
    sendHtml(res, 200, layout("Envoyer mes fichiers", body, s));
}

void Service::pageApplications(const Req &req, Res &res)
{
    std::lock_guard lock(mutex_);
    const auto s = session(req);
    std::string body = "<p>Velunaris existe sur ordinateur, sur TV et sur mobile. Toutes les applications partagent "
                       "ton compte, tes profils et ta progression.</p><div class=\"card\"><ul>"
                       "<li><strong>Ordinateur</strong> : Linux et Windows, avec lecteur intégré.</li>"
                       "<li><strong>TV</strong> : navigation à la télécommande, connexion par code.</li>"
                       "<li><strong>Mobile</strong> : Android et iOS, avec diffusion Chromecast.</li></ul></div>";
    // Rows for platform "*" are shown as Toutes. A null version_name falls back to the version,
    // and null notes to an empty string.
    auto stmt = db_.prepare("SELECT platform, version, COALESCE(version_name, version), COALESCE(notes, ''), "
                            "published_at FROM releases ORDER BY published_at DESC, id DESC LIMIT 20");
    std::string rows;
    while (stmt.step()) {
        const std::string platform = stmt.text(0) == "*" ? std::string("Toutes") : stmt.text(0);
        rows += "<tr><td>" + htmlEscape(stmt.text(2)) + "</td><td>" + htmlEscape(platform) + "</td><td>" +
                htmlEscape(stmt.text(3)) + "</td><td>" + htmlEscape(dateText(stmt.integer(4))) + "</td></tr>";
    }
    if (!rows.empty())
        body += "<h2>Dernières versions</h2><table><tr><th>Version</th><th>Plateformes</th><th>Nouveautés</th>"
                "<th>Date</th></tr>" +
                rows + "</table>";
    sendHtml(res, 200, layout("Applications Velunaris", body, s));
}

void Service::pageAdmin(const Req &req, Res &res)
{
    std::lock_guard lock(mutex_);
    const auto s = session(req);
    if (!s) {
        redirectToSignIn(req, res);
        return;
    }
    if (s->user.role != "admin") {
        sendHtml(res, 403, layout("Administration", "<p class=\"error\">Cette page est réservée aux administrateurs.</p>", s));
        return;
    }
    std::string body;
    if (req.has_param("ok"))
        body += "<p class=\"notice\">Modification enregistrée.</p>";
    // COUNT(*) always returns exactly one row, so a single step is enough.
    const auto count = [&](const char *sql) {
        auto stmt = db_.prepare(sql);
        stmt.step();
        return std::to_string(stmt.integer(0));
    };
    body += "<div class=\"card\"><ul><li>" + count("SELECT COUNT(*) FROM works") + " œuvres, " +
            count("SELECT COUNT(*) FROM versions") + " versions, " + count("SELECT COUNT(*) FROM episodes") +
            " épisodes</li><li>" + count("SELECT COUNT(*) FROM users") + " comptes, " +
            count("SELECT COUNT(*) FROM profiles") + " profils</li><li>" + count("SELECT COUNT(*) FROM reports") +
            " rapports, " + count("SELECT COUNT(*) FROM proposals") + " propositions</li></ul></div>";

    std::string seriesOptions;
    // The list built with true feeds the episode form and the one built with false feeds the
    // version form. Ids and labels are both escaped into the option elements.
    for (const auto &[id, label] : versionChoices(db_, true))
        seriesOptions += "<option value=\"" + htmlEscape(id) + "\">" + htmlEscape(label) + "</option>";
    std::string allOptions;
    for (const auto &[id, label] : versionChoices(db_, false))
        allOptions += "<option value=\"" + htmlEscape(id) + "\">" + htmlEscape(label) + "</option>";
    body += "<h2>Ajouter un épisode</h2><form class=\"card\" method=\"post\" action=\"/admin/episode\">" +
            hidden("csrf", s->csrf) + "<label for=\"ep-version\">Série et version</label><select id=\"ep-version\" "
            "name=\"catalogId\">" + seriesOptions +
            "</select><label for=\"ep-season\">Saison</label><input id=\"ep-season\" name=\"season\" type=\"number\" "
            "min=\"0\" value=\"1\" required><label for=\"ep-episode\">Épisode</label><input id=\"ep-episode\" "
            "name=\"episode\" type=\"number\" min=\"1\" required><label for=\"ep-title\">Titre</label>"
            "<input id=\"ep-title\" name=\"title\" maxlength=\"200\"><button type=\"submit\">Ajouter l’épisode</button>"
            "</form>";
    body += "<h2>Ajouter une version</h2><form class=\"card\" method=\"post\" action=\"/admin/version\">" +
            hidden("csrf", s->csrf) + "<label for=\"v-ref\">Œuvre (version de référence)</label><select id=\"v-ref\" "
            "name=\"catalogId\">" + allOptions +
            "</select><label for=\"v-quality\">Qualité</label><input id=\"v-quality\" name=\"quality\" "
            "placeholder=\"2160p\" maxlength=\"64\" required><label for=\"v-source\">Source</label>"
            "<input id=\"v-source\" name=\"sourceFormat\" placeholder=\"REMUX\" maxlength=\"64\">"
            "<label for=\"v-audio\">Audio</label><input id=\"v-audio\" name=\"audio\" placeholder=\"MULTI\" "
            "maxlength=\"64\"><button type=\"submit\">Ajouter la version</button></form>";
    body += "<h2>Publier une version de l’application</h2><form class=\"card\" method=\"post\" "
            "action=\"/admin/release\">" +
            hidden("csrf", s->csrf) +
            "<label for=\"r-platform\">Plateforme (* pour toutes)</label><input id=\"r-platform\" name=\"platform\" "
            "value=\"*\" maxlength=\"32\" required><label for=\"r-version\">Version</label><input id=\"r-version\" "
            "name=\"version\" placeholder=\"0.8.0\" maxlength=\"32\" required><label for=\"r-name\">Nom affiché</label>"
            "<input id=\"r-name\" name=\"versionName\" maxlength=\"64\"><label for=\"r-notes\">Nouveautés</label>"
            "<textarea id=\"r-notes\" name=\"notes\" maxlength=\"2000\"></textarea>"
            "<button type=\"submit\">Publier</button></form>";

    std::string reports;
    // COALESCE turns a missing platform, version or catalog id into an empty cell. Only the newest
    // 50 reports are listed.
    auto r = db_.prepare("SELECT reference, issue, COALESCE(platform, ''), COALESCE(version, ''), "
                         "COALESCE(catalog_id, ''), created_at FROM reports ORDER BY created_at DESC, id DESC LIMIT 50");
    while (r.step()) {
        reports += "<tr><td>" + htmlEscape(r.text(0)) + "</td><td>" + htmlEscape(r.text(1)) + "</td><td>" +
                   htmlEscape(r.text(2)) + " " + htmlEscape(r.text(3)) + "</td><td>" + htmlEscape(r.text(4)) +
                   "</td><td>" + htmlEscape(dateText(r.integer(5))) + "</td></tr>";
    }
    body += "<h2>Derniers rapports</h2>";
    body += reports.empty() ? "<p class=\"muted\">Aucun rapport.</p>"
                            : "<table><tr><th>Référence</th><th>Problème</th><th>Application</th><th>Titre</th>"
                              "<th>Date</th></tr>" + reports + "</table>";
    std::string proposals;
    // The join adds the author's username, so only proposals with a matching users row are listed,
    // newest 50 first.
    auto p = db_.prepare("SELECT u.username, p.kind, p.title, p.note, p.created_at FROM proposals p "
                         "JOIN users u ON u.id = p.user_id ORDER BY p.created_at DESC, p.id DESC LIMIT 50");
    while (p.step()) {
        proposals += "<tr><td>" + htmlEscape(p.text(0)) + "</td><td>" +
                     htmlEscape(p.text(1) == "serie" ? "Série" : "Film") + "</td><td>" + htmlEscape(p.text(2)) +
                     "</td><td>" + htmlEscape(p.text(3)) + "</td><td>" + htmlEscape(dateText(p.integer(4))) +
                     "</td></tr>";
    }
    body += "<h2>Propositions</h2>";
    body += proposals.empty() ? "<p class=\"muted\">Aucune proposition.</p>"
                              : "<table><tr><th>Compte</th><th>Type</th><th>Titre</th><th>Précisions</th><th>Date</th>"
                                "</tr>" + proposals + "</table>";
    sendHtml(res, 200, layout("Administration", body, s));
}

void Service::pageAdminPost(const Req &req, Res &res)
{
    const auto form = parseForm(req.body);
    // what is the first capture of the route that reached this handler. "episode" and "version"
    // have their own branches, and any other value is handled as a release.
    const std::string what = req.matches[1];
    std::lock_guard lock(mutex_);
    const auto s = session(req);
    if (!s) {
        redirectToSignIn(req, res);
        return;
    }
    if (s->user.role != "admin") {
        sendHtml(res, 403, layout("Administration", "<p class=\"error\">Cette page est réservée aux administrateurs.</p>", s));
        return;
    }
    if (!checkCsrf(req, *s, form)) {
        sendHtml(res, 403, layout("Administration", "<p class=\"error\">Formulaire expiré. Recharge la page.</p>", s));
        return;
    }
    // Every field, whatever its name, must be valid text of at most 2000 bytes before any branch
    // runs.
    for (const auto &[name, value] : form) {
        if (!isCleanUtf8(value, true) || value.size() > 2000) {
            sendHtml(res, 400, layout("Administration", "<p class=\"error\">Formulaire invalide.</p>", s));
            return;
        }
    }
    // At most six digits, so std::stoi cannot overflow: the largest accepted value is 999999. A
    // bad number throws ApiError, which the catch below turns into an error page like any other
    // ApiError from the branches.
    const auto number = [&](const std::string &name) -> int {
        const std::string text = trimmed(field(form, name));
        if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
            throw ApiError(400, "Numéro de saison ou d’épisode invalide.");
        return std::stoi(text);
    };
    try {
        Transaction tx(db_);
        const std::int64_t now = nowSeconds();
        if (what == "episode") {
            addEpisode(db_, field(form, "catalogId"), number("season"), number("episode"), trimmed(field(form, "title")),
                       now);
        } else if (what == "version") {
            addVersion(db_, field(form, "catalogId"), trimmed(field(form, "quality")),
                       trimmed(field(form, "sourceFormat")), trimmed(field(form, "audio")), now);
        } else {
            const std::string platform = trimmed(field(form, "platform"));
            const std::string version = trimmed(field(form, "version"));
            // The platform may be any text of 1 to 32 bytes. The version must be 1 to 32
            // characters of digits, lowercase letters, '.' and '-', so "0.8.0" and "1.0-rc1" pass
            // but "V1" does not.
            if (platform.empty() || platform.size() > 32 || version.empty() || version.size() > 32 ||
                version.find_first_not_of("0123456789.-abcdefghijklmnopqrstuvwxyz") != std::string::npos)
                throw ApiError(400, "Plateforme ou version invalide.");
            const std::string name = trimmed(field(form, "versionName"));
            // Publishing the same platform and version again updates the name, notes and date
            // instead of failing. An empty display name is stored as the version itself.
            auto insert = db_.prepare("INSERT INTO releases (platform, version, version_name, notes, url, published_at) "
                                      "VALUES (?1, ?2, ?3, ?4, '/applications', ?5) ON CONFLICT (platform, version) "
                                      "DO UPDATE SET version_name = excluded.version_name, notes = excluded.notes, "
                                      "published_at = excluded.published_at");
            insert.bind(1, platform)
                .bind(2, version)
                .bind(3, name.empty() ? version : name)
                .bind(4, trimmed(field(form, "notes")))
                .bind(5, now);
            insert.run();
        }
        tx.commit();
        // catalogGeneration_ rises only after a successful commit. An ApiError leaves the
        // transaction uncommitted and the counter unchanged.
        ++catalogGeneration_;
    } catch (const ApiError &e) {
        sendHtml(res, e.status(), layout("Administration", "<p class=\"error\">" + htmlEscape(e.what()) +
                                                               "</p><p><a href=\"/admin\">Revenir</a></p>", s));
        return;
    }
    // On success the admin page is reloaded with ok=1, which makes it show its notice.
    res.set_redirect("/admin?ok=1", 303);
}

} // namespace velunaris::server
