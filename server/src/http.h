// The service's view of HTTP: one parsed request, one response to fill, and the table of
// routes. Nothing here knows the transport (http_server.cpp reads and writes the bytes), so
// route code and its tests build without the network library.
//
// The member names follow the ones the route code was first written against (has_param,
// set_header…), so that routes read the same whatever carries the bytes.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velunaris::server {

// ASCII case-insensitive equality (header names, tokens).
bool equalsIgnoringCase(std::string_view a, std::string_view b);

struct Request {
    std::string method;        // upper case as sent: GET, HEAD, POST…
    std::string target;        // as sent: path and query
    std::string path;          // percent-decoded path, without the query
    std::string remote_addr;   // client address without port ("127.0.0.1", "::1")
    std::vector<std::pair<std::string, std::string>> headers;
    std::multimap<std::string, std::string> params; // decoded query fields
    std::string body;
    std::vector<std::string> matches; // the route's whole match, then its groups

    bool has_header(std::string_view name) const;
    // The n-th value of a header (empty when absent).
    std::string get_header_value(std::string_view name, std::size_t n = 0) const;
    std::size_t get_header_value_count(std::string_view name) const;
    bool has_param(const std::string &name) const;
    std::string get_param_value(const std::string &name) const;
};

// A part of a file sent as the body (a range, or the whole file).
struct FilePart {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::string preamble; // bytes sent before this part (multipart headers)
};

struct FileBody {
    std::string path;
    std::vector<FilePart> parts;
    std::string epilogue; // bytes sent after the last part
    std::int64_t size() const;
};

struct Response {
    int status = -1; // -1: not set by the route (200 once routed)
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<FileBody> file; // when set, the body is read from this file while sending

    bool has_header(std::string_view name) const;
    std::string get_header_value(std::string_view name) const;
    // Replaces every earlier value of the header.
    void set_header(const std::string &name, const std::string &value);
    void set_content(std::string content, const std::string &contentType);
    void set_redirect(const std::string &location, int status = 302);
};

// Closed byte ranges of a representation, after merging.
struct RangeSet {
    enum class Kind { None, Satisfiable, Unsatisfiable };
    Kind kind = Kind::None; // None: no usable Range header, send the whole representation
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges; // first, last (inclusive), ascending, disjoint
};

inline constexpr std::size_t kMaxRangeParts = 16;

// Reads a `Range: bytes=…` value for a representation of `size` bytes. Ends past the last
// byte are clamped to it, overlapping and touching ranges are merged, and a header with more
// than kMaxRangeParts parts, or whose parts all start past the end, is unsatisfiable. A value
// that is not a byte range set is ignored (None), as HTTP asks.
RangeSet parseRanges(std::string_view header, std::int64_t size);

// Splits a request target into its decoded path and query fields; false when the target is
// not an origin-form path.
bool parseTarget(std::string_view target, std::string &path, std::multimap<std::string, std::string> &params);
std::string percentDecode(std::string_view text, bool plusIsSpace);

// Writes one line to standard error in a single call, so that lines from several threads
// never mix.
void logLine(std::string line);

class Router {
public:
    using Handler = std::function<void(const Request &, Response &)>;
    using ExceptionHandler = std::function<void(const Request &, Response &, std::exception_ptr)>;
    using Logger = std::function<void(const Request &, const Response &)>;

    // The pattern must match the whole decoded path (ECMAScript syntax). HEAD runs GET routes.
    void get(const std::string &pattern, Handler handler);
    void post(const std::string &pattern, Handler handler);
    // Fills the body of an error reply that has none (status 400 and above).
    void setErrorHandler(Handler handler) { errorHandler_ = std::move(handler); }
    void setExceptionHandler(ExceptionHandler handler) { exceptionHandler_ = std::move(handler); }
    // Runs on every reply before it leaves (common headers).
    void setPostRouting(Handler handler) { postRouting_ = std::move(handler); }
    void setLogger(Logger logger) { logger_ = std::move(logger); }

    // Runs the matching route, then finish(). 404 when no route matches.
    void handle(Request &req, Response &res) const;
    // Error body and common headers for a reply; the transport calls it for the refusals it
    // makes itself (431, 413…).
    void finish(const Request &req, Response &res) const;
    void log(const Request &req, const Response &res) const;

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    std::vector<Route> routes_;
    Handler errorHandler_;
    ExceptionHandler exceptionHandler_;
    Handler postRouting_;
    Logger logger_;
};

} // namespace velunaris::server
