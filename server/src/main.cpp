// velunaris-server: the reference service over HTTPS.
#include "accounts.h"
#include "crypto.h"
#include "db.h"
#include "demo_commands.h"
#include "demo_seed.h"
#include "options.h"
#include "schema.h"
#include "service.h"

#include <httplib.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sys/socket.h>
#include <csignal>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

using namespace velunaris::server;

namespace {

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

// After the server stopped accepting, idle keep-alive connections would hold the workers until
// their timeout; shutting the remaining sockets down ends them at once. The process has no
// other sockets than the server's.
void closeConnections()
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        struct stat st {};
        if (fd > 2 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode))
            ::shutdown(fd, SHUT_RDWR);
    }
    ::closedir(dir);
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
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        Db db(config.dataDir + "/velunaris.sqlite3");
        migrate(db);
        for (const auto &name : options->promoteAdmins) {
            if (!setRole(db, name, "admin"))
                std::cerr << "velunaris-server : compte inconnu pour --admin : " << name << std::endl;
        }
        std::vector<DemoAccount> demoAccounts;
        if (config.demo)
            demoAccounts = seedDemo(db, nowSeconds());
        if (!options->offerUpdate.empty())
            offerUpdate(db, options->offerUpdate, nowSeconds());
        if (options->commandOnly()) {
            // Passwords of a database seeded just now are shown this once.
            for (const auto &account : demoAccounts)
                std::cout << (account.role == "admin" ? "compte administrateur : " : "compte de démonstration : ")
                          << account.username << " / " << account.password << "\n";
            for (const auto &id : options->addEpisodes)
                std::cout << addNextEpisode(db, id, nowSeconds()) << std::endl;
            return 0;
        }

        httplib::SSLServer server(config.certFile.c_str(), config.keyFile.c_str());
        if (!server.is_valid()) {
            std::cerr << "velunaris-server : certificat ou clé illisible ou incohérent (" << config.certFile << ", "
                      << config.keyFile << ")." << std::endl;
            return 1;
        }
        Service::prepare(server);
        if (!isLoopback(config.listenHost))
            std::cerr << "velunaris-server : attention, écoute hors de la boucle locale sur " << config.listenHost
                      << std::endl;
        int port = config.listenPort;
        if (port == 0) {
            port = server.bind_to_any_port(config.listenHost);
            if (port <= 0) {
                std::cerr << "velunaris-server : impossible d’écouter sur " << config.listenHost << std::endl;
                return 1;
            }
        } else if (!server.bind_to_port(config.listenHost, port)) {
            std::cerr << "velunaris-server : impossible d’écouter sur " << config.listenHost << ":" << port
                      << std::endl;
            return 1;
        }
        config.listenPort = port;
        if (!options->explicitPublicUrl)
            config.publicUrl = defaultPublicUrl(config.listenHost, port);

        Service service(config, db);
        service.install(server);

        std::thread signalThread([&server, signals] {
            int received = 0;
            sigwait(&signals, &received);
            server.stop();
            closeConnections();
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

        const bool listened = server.listen_after_bind();
        if (signalThread.joinable()) {
            // Wake the signal thread if the server stopped on its own.
            pthread_kill(signalThread.native_handle(), SIGTERM);
            signalThread.join();
        }
        return listened ? 0 : 1;
    } catch (const std::exception &e) {
        std::cerr << "velunaris-server : " << e.what() << std::endl;
        return 1;
    }
}
