/*
 * Turns the argument list of velunaris-server into an Options value or a French error message.
 * parseOptions walks the arguments once. Each known flag either sets a switch or takes the next
 * argument through the value lambda, and a helper of the anonymous namespace checks that value
 * before it is stored in Options. Parsing stops at the first bad argument with nullopt and a
 * message in error. A last check decides whether the certificate and key may be left out.
 */
#include "options.h"

#include <cctype>
#include <charconv>
#include <set>

namespace velunaris::server {

namespace {

// Accepts only a whole-string decimal integer in [minimum, maximum]. from_chars must consume every
// character, so "8443x", " 80" and an empty string fail, and it takes no leading '+'. On failure
// out keeps its previous value, so the default held in Config survives.
bool parseInt(const std::string &text, int minimum, int maximum, int &out)
{
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < minimum || value > maximum)
        return false;
    out = value;
    return true;
}

// Seconds with an optional fraction ("0.5"), between 0.05 s and one hour.
bool parseSeconds(const std::string &text, std::chrono::milliseconds &out)
{
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The negated range test also rejects NaN, since every comparison with NaN is false.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !(value >= 0.05 && value <= 3600))
        return false;
    // The fraction is truncated to whole milliseconds: "0.5" gives 500 ms and "0.0509" gives 50
    // ms.
    out = std::chrono::milliseconds(static_cast<std::int64_t>(value * 1000));
    return true;
}

bool parseListen(const std::string &text, std::string &host, int &port)
{
    std::string hostPart;
    std::string portPart;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string::npos)
            return false;
        hostPart = text.substr(1, close - 1);
        portPart = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        // rfind and find return the same position only when there is a single colon.
        if (colon == std::string::npos || text.find(':') != colon)
            return false;
        hostPart = text.substr(0, colon);
        portPart = text.substr(colon + 1);
    }
    if (hostPart.empty())
        return false;
    host = hostPart;
    return parseInt(portPart, 0, 65535, port);
}

bool validPublicUrl(const std::string &url)
{
    if (url.rfind("https://", 0) != 0 || url.size() <= 8 || url.size() > 200)
        return false;
    for (const char c : url.substr(8)) {
        const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' ||
                        c == ']';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

std::string defaultPublicUrl(const std::string &host, int port)
{
    std::string shown = host;
    if (host == "0.0.0.0" || host == "::")
        shown = "localhost";
    else if (host.find(':') != std::string::npos)
        shown = "[" + host + "]";
    return "https://" + shown + ":" + std::to_string(port);
}

std::string usage()
{
    return "Utilisation : velunaris-server --data DOSSIER --cert FICHIER --key FICHIER [options]\n"
           "\n"
           "  --data DOSSIER        dossier de la base SQLite (créé au premier démarrage)\n"
           "  --cert FICHIER        certificat TLS (PEM, chaîne complète)\n"
           "  --key FICHIER         clé privée du certificat (PEM)\n"
           "  --listen HÔTE:PORT    adresse d’écoute (défaut 127.0.0.1:8443 ; port 0 = port libre)\n"
           "  --public-url URL      adresse publique https://HÔTE:PORT (défaut : celle d’écoute)\n"
           "  --media DOSSIER       images (images/*.jpg) et vidéo de démonstration (demo.mp4)\n"
           "  --demo                remplit une base vide avec le catalogue et les comptes de démonstration\n"
           "  --admin PSEUDO        donne le rôle administrateur à ce compte (répétable)\n"
           "  --pair-lifetime SEC   validité d’un code d’association (défaut 300)\n"
           "\n"
           "Limites (les valeurs par défaut conviennent à un service exposé) :\n"
           "  --header-timeout SEC  délai pour recevoir les en-têtes d’une requête (défaut 10)\n"
           "  --body-timeout SEC    délai pour recevoir le corps d’une requête (défaut 20)\n"
           "  --idle-timeout SEC    attente d’une nouvelle requête sur une connexion ouverte (défaut 5)\n"
           "  --max-connections N   connexions simultanées en tout (défaut 4000, moins si la limite de\n"
           "                        fichiers ouverts est plus basse) ; près de ce plafond, les connexions\n"
           "                        inactives ou sans requête complète sont fermées, les plus anciennes d’abord\n"
           "  --max-connections-per-address N\n"
           "                        connexions simultanées d’une même adresse (défaut 64)\n"
           "  --anonymous-writes N  écritures sans connexion (rapports, codes d’association, inscriptions)\n"
           "                        par adresse et par minute (défaut 60)\n"
           "  --workers N           fils qui traitent les requêtes (défaut 4)\n"
           "  --offer-update VERSION  annonce cette version à toutes les plateformes dans le flux de mises à jour\n"
           "  --add-episode ID      ajoute l’épisode suivant à cette version de série (avertit ses abonnés),\n"
           "                        puis s’arrête sans servir (répétable ; --cert et --key inutiles)\n"
           "  --set-segments ID:LISTE  fixe les segments à passer d’un fichier (ID de 24 chiffres hexadécimaux),\n"
           "                        LISTE de TYPE=DÉBUT-FIN en secondes séparés par des virgules, TYPE parmi\n"
           "                        intro, recap, credits et preview (vide : aucun segment), puis s’arrête\n"
           "  --clear-segments ID   oublie les segments fixés : les chapitres de la vidéo s’appliquent\n"
           "  --help                affiche cette aide\n";
}

std::optional<Options> parseOptions(const std::vector<std::string> &args, std::string &error)
{
    Options options;
    // Returns the next argument and moves i past it, so the loop does not read the value as a
    // flag. A missing or empty next argument sets error and yields nullopt.
    auto value = [&](std::size_t &i, const std::string &name) -> std::optional<std::string> {
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            error = "Valeur manquante pour " + name + ".";
            return std::nullopt;
        }
        return args[++i];
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // Returns at once: later arguments are not examined and the check for required options is
        // skipped.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        }
        if (arg == "--demo") {
            options.config.demo = true;
            continue;
        }
        // Every option except --help and --demo takes a value. The match is exact, so
        // "--max-connections" never matches "--max-connections-per-address".
        static const std::set<std::string> kWithValue = {
            "--data",           "--cert",         "--key",          "--listen",
            "--public-url",     "--media",        "--admin",        "--pair-lifetime",
            "--header-timeout", "--body-timeout", "--idle-timeout", "--max-connections-per-address", "--max-connections",
            "--anonymous-writes", "--workers", "--add-episode", "--offer-update",
            "--set-segments", "--clear-segments"};
        if (!kWithValue.count(arg)) {
            error = "Option inconnue : " + arg + ".";
            return std::nullopt;
        }
        const auto v = value(i, arg);
        if (!v)
            return std::nullopt;
        // Repeating a single-value option keeps the last value. --admin, --add-episode,
        // --set-segments and --clear-segments add an entry each time instead.
        if (arg == "--data") {
            options.config.dataDir = *v;
        } else if (arg == "--cert") {
            options.config.certFile = *v;
        } else if (arg == "--key") {
            options.config.keyFile = *v;
        } else if (arg == "--media") {
            options.config.mediaDir = *v;
        } else if (arg == "--admin") {
            options.promoteAdmins.push_back(*v);
        } else if (arg == "--add-episode") {
            options.addEpisodes.push_back(*v);
        } else if (arg == "--offer-update") {
            options.offerUpdate = *v;
        } else if (arg == "--set-segments") {
            // Only the first colon separates the file id from its list. "ID:" therefore yields an
            // empty list, and any later colons stay inside the list.
            const auto colon = v->find(':');
            if (colon == std::string::npos) {
                error = "Valeur invalide pour --set-segments : " + *v + " (attendu ID:TYPE=DÉBUT-FIN,…).";
                return std::nullopt;
            }
            options.setSegments.emplace_back(v->substr(0, colon), v->substr(colon + 1));
        } else if (arg == "--clear-segments") {
            options.clearSegments.push_back(*v);
        } else if (arg == "--listen") {
            if (!parseListen(*v, options.config.listenHost, options.config.listenPort)) {
                error = "Adresse d’écoute invalide : " + *v + " (attendu HÔTE:PORT).";
                return std::nullopt;
            }
        } else if (arg == "--public-url") {
            std::string url = *v;
            while (!url.empty() && url.back() == '/')
                url.pop_back();
            if (!validPublicUrl(url)) {
                error = "Adresse publique invalide : " + *v + " (attendu https://HÔTE:PORT).";
                return std::nullopt;
            }
            options.config.publicUrl = url;
            options.explicitPublicUrl = true;
        } else if (arg == "--pair-lifetime") {
            if (!parseInt(*v, 1, 86400, options.config.pairLifetimeSeconds)) {
                error = "Durée de validité invalide : " + *v + ".";
                return std::nullopt;
            }
        } else if (arg == "--header-timeout" || arg == "--body-timeout" || arg == "--idle-timeout") {
            auto &http = options.config.http;
            // target is a reference into Config, so parseSeconds writes straight into the chosen
            // timeout.
            auto &target = arg == "--header-timeout" ? http.headerTimeout
                           : arg == "--body-timeout" ? http.bodyTimeout
                                                     : http.idleTimeout;
            if (!parseSeconds(*v, target)) {
                error = "Délai invalide pour " + arg + " : " + *v + " (attendu des secondes, de 0.05 à 3600).";
                return std::nullopt;
            }
        } else {
            // The flags of kWithValue not handled above all take an integer. Whatever is not one
            // of the first three names reaching this branch can only be --workers, which is why it
            // is the final fallback.
            int *target = arg == "--max-connections-per-address" ? &options.config.http.maxConnectionsPerAddress
                          : arg == "--max-connections"            ? &options.config.http.maxConnections
                          : arg == "--anonymous-writes"           ? &options.config.anonymousWritesPerMinute
                                                                  : &options.config.http.workers;
            // Workers are capped at 64 and the other counts at 1,000,000, all with a minimum of 1.
            const int maximum = arg == "--workers" ? 64 : 1000000;
            if (!parseInt(*v, 1, maximum, *target)) {
                error = "Valeur invalide pour " + arg + " : " + *v + ".";
                return std::nullopt;
            }
        }
    }
    // A command-only run (episodes or segments) needs only the database folder, so it returns
    // without a certificate and key. --offer-update alone is not command-only. A command-only run
    // without --data falls through to the error below.
    if (options.commandOnly() && !options.config.dataDir.empty())
        return options;
    if (options.config.dataDir.empty() || options.config.certFile.empty() || options.config.keyFile.empty()) {
        error = "Les options --data, --cert et --key sont obligatoires.";
        return std::nullopt;
    }
    return options;
}

} // namespace velunaris::server
