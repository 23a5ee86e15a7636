// HTTPS transport of the service: asynchronous reads and writes with deadlines on a few I/O
// threads, routes run on a small worker pool. Only http_server.cpp sees the network library.
#pragma once

#include "config.h"
#include "http.h"

#include <memory>
#include <string>

namespace velunaris::server {

class HttpServer {
public:
    explicit HttpServer(HttpSettings settings);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Loads the PEM certificate chain and its key; false with a reason when unreadable or not a pair.
    bool loadCertificate(const std::string &certFile, const std::string &keyFile, std::string &error);
    // Listens on host:port (port 0: any free port); returns the port, or 0 with a reason.
    int bind(const std::string &host, int port, std::string &error);
    // Serves until stop(); in-flight routes finish before it returns.
    void run(const Router &router);
    // Stops accepting and closes every connection; callable from any thread, once or more.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velunaris::server
