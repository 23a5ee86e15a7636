// The only translation unit that includes Boost.Beast and Boost.Asio: they compile slowly.
#include "http_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace velunaris::server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Stream = beast::ssl_stream<beast::tcp_stream>;

namespace {

// Each asynchronous step hands back its error code in a tuple instead of throwing, so every await
// below checks `ec` itself and decides between ending quietly and replying.
constexpr auto kTuple = net::as_tuple(net::use_awaitable);
// Targets longer than this are refused with 414. It also bounds how much of an unparsed request
// line partialRequest examines.
constexpr std::size_t kMaxTargetBytes = 8 * 1024;
// File bodies are read with pread and written in pieces of this size, so a reply holds at most
// this much file data in memory at once.
constexpr std::size_t kChunkBytes = 64 * 1024;
// After a refusal the rest of what the client sends is read and dropped for a short while,
// so that closing does not reset the connection before the client reads the reply.
constexpr std::size_t kLingerBytes = 1024 * 1024;
// The linger read stops at this deadline or after kLingerBytes have been dropped, whichever comes
// first.
constexpr std::chrono::milliseconds kLingerTime{2000};

// Any http::error value shares this category; header_limit only serves to obtain it. Parser errors
// earn a refusal reply, while transport errors such as timeouts, resets or TLS failures do not.
bool isHttpError(const beast::error_code &ec)
{
    return ec.category() == http::make_error_code(http::error::header_limit).category();
}

// Only spaces and tabs are stripped. The result views the same storage, so the argument must
// outlive it.
std::string_view trimmedView(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Every coding of a comma-separated list, in order.
std::vector<std::string_view> codings(std::string_view list)
{
    // Parameters after ';' are cut off and empty items skipped, e.g. "gzip, chunked;x=1 , " gives
    // "gzip" and "chunked". The views point into `list`, so the caller keeps that string alive
    // while using them.
    std::vector<std::string_view> out;
    while (true) {
        const auto comma = list.find(',');
        const auto item = trimmedView(list.substr(0, comma));
        if (!item.empty())
            out.push_back(item.substr(0, item.find(';')));
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return out;
}

// Names compared without regard to case. A transfer coding found here is refused with 415, any
// other non-chunked coding with 400.
bool isCompression(std::string_view coding)
{
    for (const char *known : {"gzip", "x-gzip", "deflate", "compress", "x-compress", "br", "zstd"}) {
        if (equalsIgnoringCase(coding, known))
            return true;
    }
    return false;
}

// Method and path of a request whose header could not be read whole, from its first bytes,
// so that the refusal answers in the form of the place asked for (JSON under /api/).
Request partialRequest(std::string_view raw, const std::string &address)
{
    Request req;
    req.remote_addr = address;
    // Only enough bytes for a method and a target at the limit are scanned, however large the
    // buffer is.
    raw = raw.substr(0, std::min<std::size_t>(raw.size(), kMaxTargetBytes + 32));
    const auto space = raw.find(' ');
    // The method must be 1 to 16 bytes followed by a space. Otherwise the request keeps an empty
    // method and path, which refuse later logs as "-".
    if (space == std::string_view::npos || space == 0 || space > 16)
        return req;
    const auto method = raw.substr(0, space);
    // Only upper case ASCII letters count as a method.
    if (!std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return req;
    req.method = std::string(method);
    auto target = raw.substr(space + 1);
    // The target ends at the first space or CR; npos compares as the largest value, so a missing
    // delimiter keeps the rest. Then the query and any newline are cut, e.g. "GET /api/x?y=1
    // HTTP/1.1" gives "/api/x".
    target = target.substr(0, std::min(target.find(' '), target.find('\r')));
    target = target.substr(0, std::min(target.find('?'), target.find('\n')));
    // Only an origin-form path is decoded, with '+' kept as is. Anything else leaves the path
    // empty.
    if (!target.empty() && target.front() == '/')
        req.path = percentDecode(target, false);
    return req;
}

// Raw tick count of the steady clock. It is only compared with other values from this function, so
// its unit does not matter.
std::int64_t steadyNow()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// Owned by its serve coroutine through a shared_ptr, and seen weakly from the live registry.
// `busy` and `waitingSince` are atomics because makeRoom reads them from the accept coroutine
// while the connection's own strand writes them.
struct Connection {
    Connection(tcp::socket socket, ssl::context &tls, std::string address)
        : stream(std::move(socket), tls), address(std::move(address))
    {
    }

    // Between a complete request and the end of its reply; otherwise the connection waits for a
    // request (idle, or still sending one) since `waitingSince`. Near the connection cap, waiting
    // connections give way to new ones, the longest waiting first.
    void serving() { busy = true; }
    // The timestamp is stored before `busy` is cleared. A reader that sees `busy` false therefore
    // also sees the new time.
    void waiting()
    {
        waitingSince = steadyNow();
        busy = false;
    }

    // Errors are ignored. Closing cancels pending reads and writes, so the connection's coroutine
    // fails its current await and ends, releasing its slot. Both callers post this onto the
    // connection's own executor.
    void close()
    {
        beast::error_code ec;
        auto &lowest = beast::get_lowest_layer(stream);
        lowest.socket().shutdown(tcp::socket::shutdown_both, ec);
        lowest.close();
    }

    Stream stream;
    std::string address;
    std::atomic<bool> busy{false};
    // Set at construction, so a connection that never sends a byte counts as waiting since it was
    // accepted.
    std::atomic<std::int64_t> waitingSince{steadyNow()};
};

// The weak_ptr keeps the registry from holding a connection alive. `closing` stops makeRoom from
// choosing the same connection twice, and lets the cap check discount it before it has ended.
struct LiveConnection {
    std::weak_ptr<Connection> connection;
    bool closing = false; // closed to make room; still counted until it ends
};

} // namespace

struct HttpServer::Impl {
    // The worker pool has at least one thread, even when settings ask for zero or fewer.
    explicit Impl(HttpSettings s) : settings(std::move(s)), workers(static_cast<std::size_t>(std::max(1, settings.workers)))
    {
        // With a finite descriptor limit, the connection cap is lowered to the soft limit minus
        // 64, but never below 8. For example, a soft limit of 1024 allows at most 960 connections.
        struct rlimit files {};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
            // Room for the database, the media files and the log.
            const auto allowed = std::max(8LL, static_cast<long long>(files.rlim_cur) - 64);
            settings.maxConnections = static_cast<int>(std::min<long long>(settings.maxConnections, allowed));
        }
    }

    HttpSettings settings;
    // The concurrency hint is the number of io threads, at least 1.
    net::io_context io{std::max(1, settings.ioThreads)};
    ssl::context tls{ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    net::thread_pool workers;
    // Set by run and read by serve and by the workers, so the router must outlive run.
    const Router *router = nullptr;

    std::mutex mutex; // guards what follows
    bool stopping = false;
    // Counts every admitted connection from admission until release, including those still in the
    // TLS handshake.
    int open = 0;
    int closing = 0; // of `open`, those closed to make room and not ended yet
    // An entry is erased once its count reaches zero, so only addresses with live connections
    // appear.
    std::map<std::string, int> perAddress;
    std::uint64_t nextId = 0;
    // Keyed by the id from nextId. A connection is registered only after it is constructed, so
    // `open` can briefly count one that is not here yet.
    std::map<std::uint64_t, LiveConnection> live;

    net::awaitable<void> accept();
    net::awaitable<void> serve(std::shared_ptr<Connection> connection, std::uint64_t id);
    net::awaitable<bool> write(Connection &c, const Request &req, Response &res, unsigned version, bool keepAlive);
    net::awaitable<void> refuse(Connection &c, beast::flat_buffer &buffer, Request req, int status, unsigned version,
                                std::uint64_t declaredBody);
    net::awaitable<bool> drain(Connection &c, beast::flat_buffer &buffer, std::uint64_t bytes);
    net::awaitable<void> linger(Connection &c);
    void release(std::uint64_t id, const std::string &address);
    bool makeRoom();
};

HttpServer::HttpServer(HttpSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

// Joining the workers first means no route is still running on the pool when Impl is destroyed.
HttpServer::~HttpServer()
{
    impl_->workers.join();
}

// Only TLS 1.2 and later remain once SSL 2/3 and TLS 1.0/1.1 are disabled. The chain is loaded,
// then the key, then OpenSSL checks that the key matches the certificate. Any failure returns
// false with a message in `error`.
bool HttpServer::loadCertificate(const std::string &certFile, const std::string &keyFile, std::string &error)
{
    auto &tls = impl_->tls;
    tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    // Renegotiation lets one client make the server redo handshakes at will.
    SSL_CTX_set_options(tls.native_handle(), SSL_OP_NO_RENEGOTIATION);
    beast::error_code ec;
    tls.use_certificate_chain_file(certFile, ec);
    if (!ec)
        tls.use_private_key_file(keyFile, ssl::context::pem, ec);
    if (ec || SSL_CTX_check_private_key(tls.native_handle()) != 1) {
        error = "certificat ou clé illisible ou incohérent (" + certFile + ", " + keyFile + ")";
        return false;
    }
    return true;
}

// Resolves for listening with a numeric service and uses only the first endpoint. It returns the
// port actually bound, so port 0 gives the one chosen by the system; 0 means failure, with the
// acceptor closed again.
int HttpServer::bind(const std::string &host, int port, std::string &error)
{
    auto &acceptor = impl_->acceptor;
    beast::error_code ec;
    tcp::resolver resolver(impl_->io);
    const auto endpoints = resolver.resolve(host, std::to_string(port),
                                            tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || endpoints.empty()) {
        error = "adresse d’écoute inconnue : " + host;
        return 0;
    }
    const tcp::endpoint endpoint = endpoints.begin()->endpoint();
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "impossible d’écouter sur " + host + ":" + std::to_string(port) + " (" + ec.message() + ")";
        beast::error_code ignored;
        acceptor.close(ignored);
        return 0;
    }
    return acceptor.local_endpoint().port();
}

// The calling thread is one of the ioThreads threads running the context. run returns once the
// context runs out of work, that is after the acceptor closes and every connection coroutine ends,
// and then waits for the workers.
void HttpServer::run(const Router &router)
{
    impl_->router = &router;
    auto *impl = impl_.get();
    net::co_spawn(impl->io, impl->accept(), net::detached);
    std::vector<std::thread> threads;
    for (int i = 1; i < impl->settings.ioThreads; ++i)
        threads.emplace_back([impl] { impl->io.run(); });
    impl->io.run();
    for (auto &thread : threads)
        thread.join();
    impl->workers.join();
}

// The work is posted onto the io context, so stop may be called from any thread. Under the mutex
// it sets `stopping`, which makes accept refuse and makes serve end keep-alive. It also takes
// strong references, then closes each connection on its own executor outside the lock.
void HttpServer::stop()
{
    auto *impl = impl_.get();
    net::post(impl->io, [impl] {
        std::vector<std::shared_ptr<Connection>> connections;
        {
            std::lock_guard lock(impl->mutex);
            impl->stopping = true;
            for (const auto &[id, entry] : impl->live) {
                if (auto connection = entry.connection.lock())
                    connections.push_back(std::move(connection));
            }
        }
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        for (auto &connection : connections)
            net::post(connection->stream.get_executor(), [connection] { connection->close(); });
    });
}

// Each accepted socket gets its own strand. One connection's coroutine thus runs serially, while
// different connections run in parallel on the io threads.
net::awaitable<void> HttpServer::Impl::accept()
{
    while (acceptor.is_open()) {
        auto [ec, socket] = co_await acceptor.async_accept(net::make_strand(io), kTuple);
        if (ec) {
            if (!acceptor.is_open())
                co_return;
            // Out of descriptors or a connection reset while queued: wait a little, go on.
            net::steady_timer pause(io, std::chrono::milliseconds(50));
            co_await pause.async_wait(kTuple);
            continue;
        }
        beast::error_code ignored;
        auto address = socket.remote_endpoint(ignored).address();
        if (address.is_v6() && address.to_v6().is_v4_mapped())
            address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
        std::string text = address.to_string();
        std::uint64_t id = 0;
        {
            std::lock_guard lock(mutex);
            // operator[] creates a zero entry for a new address. The cap test discounts
            // connections already being closed, e.g. with a cap of 100, 100 open and 1 closing, a
            // newcomer is admitted without evicting another.
            int &count = perAddress[text];
            // At the cap, a connection that waits for a request is closed to make room: idle
            // or slow connections from many addresses cannot lock a real client out.
            if (stopping || count >= settings.maxConnectionsPerAddress ||
                (open - closing >= settings.maxConnections && !makeRoom())) {
                // A refused first connection from an address leaves no empty entry behind.
                if (count == 0)
                    perAddress.erase(text);
                socket.close(ignored);
                continue;
            }
            // The counts rise before the Connection exists; the Release guard in serve lowers them
            // again.
            ++count;
            ++open;
            id = ++nextId;
        }
        // Replies go out in several writes (header, then file pieces), so Nagle's delay is turned
        // off.
        socket.set_option(tcp::no_delay(true), ignored);
        auto connection = std::make_shared<Connection>(std::move(socket), tls, std::move(text));
        {
            std::lock_guard lock(mutex);
            live[id].connection = connection;
        }
        // serve runs on the connection's strand. An exception escaping it is only logged; the slot
        // is still returned by the Release guard when the frame unwinds.
        net::co_spawn(connection->stream.get_executor(), serve(connection, id), [](std::exception_ptr error) {
            if (!error)
                return;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                logLine(std::string("erreur de connexion : ") + e.what());
            } catch (...) {
            }
        });
    }
}

// It returns false when every connection is busy or already closing, and the newcomer is then
// refused. A chosen connection stops counting against the cap at once, but `open` drops only when
// it ends. The close is posted rather than run here, because the mutex is held and the stream
// belongs to another strand.
bool HttpServer::Impl::makeRoom()
{
    // The caller holds the mutex. The connection that has waited longest for a request (a
    // complete one never came, or the last reply is long sent); one being served is never
    // chosen.
    std::shared_ptr<Connection> oldest;
    // Map nodes do not move and the mutex is held until it is used, so this pointer stays valid.
    LiveConnection *chosen = nullptr;
    for (auto &[id, entry] : live) {
        if (entry.closing)
            continue;
        auto connection = entry.connection.lock();
        if (!connection || connection->busy)
            continue;
        if (!oldest || connection->waitingSince < oldest->waitingSince) {
            oldest = std::move(connection);
            chosen = &entry;
        }
    }
    if (!chosen)
        return false;
    chosen->closing = true;
    ++closing;
    net::post(oldest->stream.get_executor(), [oldest] { oldest->close(); });
    return true;
}

// It copes with an id missing from `live`. A connection evicted by makeRoom also gives back its
// share of `closing`.
void HttpServer::Impl::release(std::uint64_t id, const std::string &address)
{
    std::lock_guard lock(mutex);
    if (const auto found = live.find(id); found != live.end()) {
        if (found->second.closing)
            --closing;
        live.erase(found);
    }
    --open;
    const auto found = perAddress.find(address);
    if (found != perAddress.end() && --found->second <= 0)
        perAddress.erase(found);
}

// Handshake, then per request: wait for a first byte, read and check the header, read the body,
// run the route on a worker, and write the reply. This repeats while keep-alive holds and the
// server is not stopping.
net::awaitable<void> HttpServer::Impl::serve(std::shared_ptr<Connection> connection, std::uint64_t id)
{
    // The destructor runs on every co_return and when the frame is destroyed after an exception,
    // so the counts are returned exactly once.
    struct Release {
        Impl *impl;
        std::uint64_t id;
        std::string address;
        ~Release() { impl->release(id, address); }
    } release{this, id, connection->address};

    Connection &c = *connection;
    auto &lowest = beast::get_lowest_layer(c.stream);
    // When a tcp_stream deadline expires, the socket is closed and the pending operation fails
    // with a timeout.
    lowest.expires_after(settings.handshakeTimeout);
    {
        auto [ec] = co_await c.stream.async_handshake(ssl::stream_base::server, kTuple);
        if (ec)
            co_return;
    }
    // The buffer's maximum size fits a whole header block and body plus 64 KiB of pipelined bytes.
    // Going past it is reported as buffer_overflow, which becomes 431 or 414.
    beast::flat_buffer buffer(settings.headerLimit + settings.bodyLimit + 64 * 1024);
    bool first = true;
    while (true) {
        // Between requests only the idle limit runs; the header deadline starts with its first byte.
        if (buffer.size() == 0) {
            // The first request must begin within the header timeout; later ones may wait the idle
            // timeout.
            lowest.expires_after(first ? settings.headerTimeout : settings.idleTimeout);
            // Bytes already buffered from a pipelined request skip this wait.
            auto [ec, n] = co_await c.stream.async_read_some(buffer.prepare(16 * 1024), kTuple);
            if (ec)
                co_return;
            buffer.commit(n);
        }
        first = false;

        // A fresh parser per request. Bytes past the end of a request stay in `buffer` and start
        // the next one.
        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(settings.headerLimit));
        // A declared length over the limit is refused below, once the header block is whole and
        // the length can be read; the limit itself applies while the body is read.
        parser.body_limit(boost::none);
        lowest.expires_after(settings.headerTimeout);
        {
            auto [ec, n] = co_await http::async_read_header(c.stream, buffer, parser, kTuple);
            if (ec) {
                // Transport errors and a client that closed mid-header end the connection
                // silently. Other parser errors get a refusal.
                if (!isHttpError(ec) || ec == http::error::end_of_stream || ec == http::error::partial_message)
                    co_return;
                // Once the request line is read the parser knows method and target; before, the
                // buffer still holds the line's first bytes.
                const auto &partial = parser.get();
                const bool lineRead = !partial.target().empty();
                Request req;
                if (lineRead) {
                    req.method = std::string(partial.method_string());
                    req.remote_addr = c.address;
                    std::multimap<std::string, std::string> ignored;
                    // Only the path is kept, to shape the error reply; the query is dropped and
                    // the target cut to kMaxTargetBytes.
                    parseTarget(std::string_view(partial.target()).substr(0, kMaxTargetBytes), req.path, ignored);
                } else {
                    req = partialRequest(std::string_view(static_cast<const char *>(buffer.data().data()),
                                                          buffer.size()),
                                         c.address);
                }
                int status = 400;
                if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
                    status = lineRead ? 431 : 414; // a request line past the limit is an overlong address
                else if (ec == http::error::body_limit)
                    status = 413;
                // The parser knows a length only once the header block is whole.
                const std::uint64_t declared =
                    status == 413 && parser.is_header_done() ? parser.content_length().value_or(0) : 0;
                // The version may not be known yet, so the refusal is written as HTTP/1.1.
                co_await refuse(c, buffer, std::move(req), status, 11, declared);
                co_return;
            }
        }

        const auto &header = parser.get();
        // Any version other than 1.0 is answered as 1.1.
        const unsigned version = header.version() == 10 ? 10 : 11;
        Request req;
        req.method = std::string(header.method_string());
        req.target = std::string(header.target());
        req.remote_addr = c.address;
        for (const auto &field : header)
            req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        int refusal = 0;
        if (req.target.size() > kMaxTargetBytes) {
            refusal = 414;
            // The path before '?' is still decoded, so the 414 reply takes the form of the place
            // asked for.
            parseTarget(std::string_view(req.target).substr(0, req.target.find('?')), req.path, req.params);
        } else if (!parseTarget(req.target, req.path, req.params)) {
            refusal = 400;
        }
        // Beast already refuses Content-Length with chunked and two different lengths. A
        // transfer coding other than chunked alone hides the body's length or compresses it.
        for (std::size_t i = 0; !refusal && i < req.get_header_value_count("Transfer-Encoding"); ++i) {
            const std::string value = req.get_header_value("Transfer-Encoding", i);
            for (const auto coding : codings(value)) {
                if (!equalsIgnoringCase(coding, "chunked"))
                    refusal = isCompression(coding) ? 415 : 400;
            }
        }
        // Two Transfer-Encoding fields are refused even when each one says chunked.
        if (!refusal && req.get_header_value_count("Transfer-Encoding") > 1)
            refusal = 400;
        // A declared length over the limit is refused before any body is read. The length is
        // passed on, so refuse may drain a small body.
        if (!refusal && parser.content_length().value_or(0) > settings.bodyLimit)
            refusal = 413;
        // Bodies are read as sent: a compressed one is refused, never expanded.
        for (std::size_t i = 0; !refusal && i < req.get_header_value_count("Content-Encoding"); ++i) {
            const std::string value = req.get_header_value("Content-Encoding", i);
            for (const auto coding : codings(value)) {
                if (!equalsIgnoringCase(coding, "identity"))
                    refusal = 415;
            }
        }
        if (refusal) {
            co_await refuse(c, buffer, std::move(req), refusal, version, parser.content_length().value_or(0));
            co_return;
        }

        // The real limit now applies, which catches chunked bodies that declared no length.
        parser.body_limit(settings.bodyLimit);
        if (!parser.is_done()) {
            // 100 Continue is sent only after every header check has passed and while body bytes
            // are still expected, so a refused request is never invited to send.
            if (equalsIgnoringCase(trimmedView(req.get_header_value("Expect")), "100-continue")) {
                static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                lowest.expires_after(settings.writeTimeout);
                auto [ec, n] = co_await net::async_write(c.stream, net::buffer(kContinue.data(), kContinue.size()),
                                                         kTuple);
                if (ec)
                    co_return;
            }
            // One deadline covers reading the whole body.
            lowest.expires_after(settings.bodyTimeout);
            auto [ec, n] = co_await http::async_read(c.stream, buffer, parser, kTuple);
            if (ec) {
                if (!isHttpError(ec) || ec == http::error::end_of_stream || ec == http::error::partial_message)
                    co_return;
                // Declared body 0: nothing more is drained before this reply.
                co_await refuse(c, buffer, std::move(req), ec == http::error::body_limit ? 413 : 400, version, 0);
                co_return;
            }
        }
        // Read before the body is moved out of the parser.
        const bool keepAlive = parser.get().keep_alive();
        req.body = std::move(parser.get().body());
        // From here until `waiting`, makeRoom never picks this connection.
        c.serving();

        // The route runs on a worker; this connection only waits, without a deadline.
        lowest.expires_never();
        const Router *routes = router;
        // `req` is captured by reference; it lives in this frame, which stays suspended until the
        // worker's result comes back.
        Response res = co_await net::co_spawn(
            workers,
            [routes, &req]() -> net::awaitable<Response> {
                Response out;
                routes->handle(req, out);
                co_return out;
            },
            net::use_awaitable);
        bool closing = false;
        {
            std::lock_guard lock(mutex);
            // Once stopping, the reply carries Connection: close and the loop ends after it.
            closing = stopping;
        }
        const bool written = co_await write(c, req, res, version, keepAlive && !closing);
        // Logged whether or not the write succeeded.
        router->log(req, res);
        if (!written || !keepAlive || closing)
            break;
        c.waiting();
    }
    beast::error_code ignored;
    // A normal end sends FIN before closing; refusals end through linger instead.
    lowest.socket().shutdown(tcp::socket::shutdown_send, ignored);
    lowest.close();
}

// Three forms: a string body; a header alone (HEAD, whose Content-Length is what GET would send);
// or a header followed by file parts streamed in pieces. It returns false when any write or read
// fails.
net::awaitable<bool> HttpServer::Impl::write(Connection &c, const Request &req, Response &res, unsigned version,
                                             bool keepAlive)
{
    auto &lowest = beast::get_lowest_layer(c.stream);
    const bool head = req.method == "HEAD";
    // Content-Length and keep-alive are set from the arguments after the route's headers are
    // copied.
    const auto fill = [&](auto &message, std::uint64_t length) {
        message.version(version);
        message.result(static_cast<unsigned>(res.status));
        for (const auto &[name, value] : res.headers)
            message.insert(name, value);
        message.content_length(length);
        message.keep_alive(keepAlive);
    };

    int file = -1;
    if (res.file) {
        // The file is opened only when sending. On failure the whole response is replaced by a 503
        // completed by the router, so the client still gets a normal error reply.
        file = ::open(res.file->path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            res = Response{};
            res.status = 503;
            router->finish(req, res);
        }
    }
    // The descriptor is closed on every exit path, including a failed write.
    struct Closer {
        int fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{file};

    lowest.expires_after(settings.writeTimeout);
    if (!res.file && !head) {
        http::response<http::string_body> message;
        fill(message, res.body.size());
        message.body() = std::move(res.body);
        auto [ec, n] = co_await http::async_write(c.stream, message, kTuple);
        co_return !ec;
    }
    http::response<http::empty_body> message;
    fill(message, res.file ? static_cast<std::uint64_t>(res.file->size()) : res.body.size());
    {
        auto [ec, n] = co_await http::async_write(c.stream, message, kTuple);
        if (ec)
            co_return false;
    }
    if (!res.file || head)
        co_return true;

    std::vector<char> chunk(kChunkBytes);
    // Each piece resets the write deadline, so a large file is bounded per piece rather than as a
    // whole.
    const auto send = [&](const char *data, std::size_t size) -> net::awaitable<bool> {
        lowest.expires_after(settings.writeTimeout);
        auto [ec, n] = co_await net::async_write(c.stream, net::buffer(data, size), kTuple);
        co_return !ec;
    };
    for (const auto &part : res.file->parts) {
        if (!part.preamble.empty() && !co_await send(part.preamble.data(), part.preamble.size()))
            co_return false;
        std::int64_t offset = part.offset;
        std::int64_t left = part.length;
        while (left > 0) {
            // For example, a part of 150000 bytes goes out as 65536, 65536 and 18928.
            const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(left, kChunkBytes));
            // pread with an explicit offset leaves the file position alone; short reads just loop
            // with the smaller count.
            const ssize_t got = ::pread(file, chunk.data(), wanted, offset);
            // A file that shrank while being sent: the reply cannot be completed.
            if (got <= 0)
                co_return false;
            if (!co_await send(chunk.data(), static_cast<std::size_t>(got)))
                co_return false;
            offset += got;
            left -= got;
        }
    }
    if (!res.file->epilogue.empty() && !co_await send(res.file->epilogue.data(), res.file->epilogue.size()))
        co_return false;
    co_return true;
}

// After an optional drain, the reply is finished by the router, written without keep-alive and
// logged, with "-" for an unknown method or path. The connection then lingers and closes. A
// declared body over kLingerBytes gets the reply without draining.
net::awaitable<void> HttpServer::Impl::refuse(Connection &c, beast::flat_buffer &buffer, Request req, int status,
                                              unsigned version, std::uint64_t declaredBody)
{
    // Many clients read no reply before their body is sent: a small declared body is read and
    // dropped first (never kept, never decompressed), a large one gets the reply at once.
    if (declaredBody > 0 && declaredBody <= kLingerBytes && !co_await drain(c, buffer, declaredBody))
        co_return;
    Response res;
    res.status = status;
    router->finish(req, res);
    // The write result is not checked; linger runs either way.
    co_await write(c, req, res, version, false);
    if (req.method.empty())
        req.method = "-";
    if (req.path.empty())
        req.path = "-";
    router->log(req, res);
    co_await linger(c);
}

// Body bytes already buffered are consumed first, then the rest is read into scratch and dropped
// under one body deadline. For example, 10000 declared with 4000 buffered reads 6000 more.
net::awaitable<bool> HttpServer::Impl::drain(Connection &c, beast::flat_buffer &buffer, std::uint64_t bytes)
{
    const auto buffered = std::min<std::uint64_t>(bytes, buffer.size());
    buffer.consume(static_cast<std::size_t>(buffered));
    bytes -= buffered;
    beast::get_lowest_layer(c.stream).expires_after(settings.bodyTimeout);
    std::array<char, 16 * 1024> scratch;
    while (bytes > 0) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, scratch.size()));
        auto [ec, n] = co_await c.stream.async_read_some(net::buffer(scratch.data(), wanted), kTuple);
        if (ec)
            co_return false;
        bytes -= n;
    }
    co_return true;
}

// FIN goes out first so the client sees the reply end. Then up to kLingerBytes are read raw from
// TCP, below TLS since they are only dropped, for at most kLingerTime before the socket closes.
net::awaitable<void> HttpServer::Impl::linger(Connection &c)
{
    auto &lowest = beast::get_lowest_layer(c.stream);
    beast::error_code ignored;
    lowest.socket().shutdown(tcp::socket::shutdown_send, ignored);
    lowest.expires_after(kLingerTime);
    std::array<char, 16 * 1024> scratch;
    std::size_t dropped = 0;
    while (dropped < kLingerBytes) {
        auto [ec, n] = co_await lowest.async_read_some(net::buffer(scratch), kTuple);
        if (ec)
            break;
        dropped += n;
    }
    lowest.close();
}

} // namespace velunaris::server
