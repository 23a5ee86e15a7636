// velunaris-server: the reference service over HTTPS.
#include "accounts.h"
#include "crypto.h"
#include "db.h"
#include "demo_commands.h"
#include "demo_seed.h"
#include "http_server.h"
#include "options.h"
#include "schema.h"
#include "segments.h"
#include "service.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <atomic>
#include <iostream>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

using namespace velunaris::server;

namespace {

// Creates each missing directory along path with mode 0700, as mkdir -p does. At every '/' and at
// the end, the prefix built so far is created, and EEXIST is ignored so existing parts pass. For
// "a/b" it creates "a", then "a/b"; a leading '/' gives an empty prefix, which is skipped. The
// final stat fails when path exists but is not a directory.
bool makeDirectories(const std::string &path)
{
    std::string partial;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
        if (i < path.size())
            partial += path[i];
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isLoopback(const std::string &host)
{
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = parseOptions(args, error);
    if (!options) {
        std::cerr << "velunaris-server : " << error << "\n\n" << usage();
        // Exit status 2 marks bad usage, 1 a startup failure and 0 success.
        return 2;
    }
    if (options->help) {
        std::cout << usage();
        return 0;
    }
    Config config = options->config;
    if (!initCrypto()) {
        std::cerr << "velunaris-server : libsodium ne démarre pas." << std::endl;
        return 1;
    }
    if (!makeDirectories(config.dataDir)) {
        std::cerr << "velunaris-server : impossible de créer le dossier de données " << config.dataDir << " : "
                  << std::strerror(errno) << std::endl;
        return 1;
    }

    // Signals are handled by one thread that stops the server; block them everywhere else.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The mask is set before any thread exists, and threads inherit it, so SIGINT and SIGTERM are
    // taken by sigwait in the signal thread.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // With SIGPIPE ignored, a write to a socket the peer has closed returns an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        Db db(config.dataDir + "/velunaris.sqlite3");
        // The schema must be migrated and the segment table present before the role, seed and
        // command steps below query them.
        migrate(db);
        ensureSegmentTable(db);
        for (const auto &name : options->promoteAdmins) {
            if (!setRole(db, name, "admin"))
                std::cerr << "velunaris-server : compte inconnu pour --admin : " << name << std::endl;
        }
        std::vector<DemoAccount> demoAccounts;
        if (config.demo)
            demoAccounts = seedDemo(db, nowSeconds());
        if (!options->offerUpdate.empty())
            offerUpdate(db, options->offerUpdate, nowSeconds());
        // Command mode applies the requested changes to the database and exits without loading a
        // certificate or listening.
        if (options->commandOnly()) {
            // Passwords of a database seeded just now are shown this once.
            for (const auto &account : demoAccounts)
                std::cout << (account.role == "admin" ? "compte administrateur : " : "compte de démonstration : ")
                          << account.username << " / " << account.password << "\n";
            for (const auto &id : options->addEpisodes)
                std::cout << addNextEpisode(db, id, nowSeconds()) << std::endl;
            for (const auto &[id, list] : options->setSegments) {
                std::string problem;
                // An empty list is passed on as an empty set of segments without parsing; a parse
                // failure ends the run with status 2.
                const auto segments = list.empty() ? std::vector<Segment>() : parseSegmentList(list, problem);
                if (!segments) {
                    std::cerr << "velunaris-server : " << problem << std::endl;
                    return 2;
                }
                std::cout << setMediaSegments(db, id, *segments, nowSeconds()) << std::endl;
            }
            for (const auto &id : options->clearSegments)
                std::cout << clearMediaSegments(db, id) << std::endl;
            return 0;
        }

        HttpServer server(config.http);
        std::string problem;
        if (!server.loadCertificate(config.certFile, config.keyFile, problem)) {
            std::cerr << "velunaris-server : " << problem << "." << std::endl;
            return 1;
        }
        if (!isLoopback(config.listenHost))
            std::cerr << "velunaris-server : attention, écoute hors de la boucle locale sur " << config.listenHost
                      << std::endl;
        // With port 0 the system picks the port. The returned value is stored in the config so
        // that the service and the default public URL see the real one.
        const int port = server.bind(config.listenHost, config.listenPort, problem);
        if (port <= 0) {
            std::cerr << "velunaris-server : " << problem << std::endl;
            return 1;
        }
        config.listenPort = port;
        if (!options->explicitPublicUrl)
            config.publicUrl = defaultPublicUrl(config.listenHost, port);

        Service service(config, db);
        Router router;
        service.install(router);

        std::atomic<bool> stopped{false};
        // The signal set is captured by copy. The stopped flag keeps the thread from calling
        // stop() once run has already returned.
        std::thread signalThread([&server, &stopped, signals] {
            int received = 0;
            sigwait(&signals, &received);
            if (!stopped)
                server.stop();
        });

        // One write, so that a reader seeing the first line also sees the accounts.
        std::string banner = "listening " + defaultPublicUrl(config.listenHost, port) + "\n";
        if (options->explicitPublicUrl)
            banner += "public " + config.publicUrl + "\n";
        for (const auto &account : demoAccounts) {
            banner += (account.role == "admin" ? "compte administrateur : " : "compte de démonstration : ") +
                      account.username + " / " + account.password + "\n";
        }
        std::cout << banner << std::flush;

        server.run(router);
        stopped = true;
        // Wake the signal thread if the server stopped on its own.
        pthread_kill(signalThread.native_handle(), SIGTERM);
        signalThread.join();
        return 0;
    } catch (const std::exception &e) {
        std::cerr << "velunaris-server : " << e.what() << std::endl;
        return 1;
    }
}
