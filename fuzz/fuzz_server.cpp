// What the service reads from a client: the request head (first byte even),
// read by the same parser and limits as the transport, then its address,
// query, headers and ranges; or a request body (first byte odd), as a JSON
// object with the typed reads of the routes (a choice of tracks among them),
// or as a form.

#include "fuzz_util.h"
#include "http.h"
#include "json_util.h"
#include "series_tracks.h"
#include "segments.h"
#include "service.h"

#include <boost/beast/http.hpp>

using namespace velunaris;
using namespace velunaris::server;
namespace http = boost::beast::http;

namespace {

constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kBodyLimit = 64 * 1024;

void readHead(std::string_view input)
{
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);
    boost::system::error_code ec;
    std::size_t used = 0;
    // Fed in two pieces when the input allows, as bytes arrive from a socket.
    const std::size_t cut = input.size() / 2;
    used = parser.put(boost::asio::buffer(input.data(), cut), ec);
    if (ec == http::error::need_more)
        ec = {};
    if (!ec) {
        std::string_view rest = input.substr(used);
        while (!ec && !rest.empty() && !parser.is_header_done()) {
            const std::size_t n = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
            if (n == 0)
                break;
            rest.remove_prefix(n);
        }
    }
    if (!parser.is_header_done())
        return;
    const auto &header = parser.get();
    Request req;
    req.method = std::string(header.method_string());
    req.target = std::string(header.target());
    for (const auto &field : header)
        req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    parseTarget(req.target, req.path, req.params);
    (void)parser.content_length();
    for (const char *name : {"Transfer-Encoding", "Content-Encoding", "Range", "Cookie", "Origin"}) {
        for (std::size_t i = 0; i < req.get_header_value_count(name); ++i)
            (void)req.get_header_value(name, i);
    }
    (void)parseRanges(req.get_header_value("Range"), 1 << 20);
    (void)parseRanges(req.get_header_value("Range"), 0);
    (void)req.get_param_value("action");
}

void readBody(std::string_view input)
{
    if (input.size() > kBodyLimit)
        return;
    (void)parseForm(input);
    (void)isCleanUtf8(input, true);
    (void)trimmed(input);
    try {
        const boost::json::object body = parseObject(input);
        for (const auto &field : body) {
            const std::string_view key = field.key();
            try { (void)requireText(body, key, 256); } catch (const ApiError &) {}
            try { (void)requireIdText(body, key, 64); } catch (const ApiError &) {}
            try { (void)requireObject(body, key); } catch (const ApiError &) {}
            try { (void)optionalText(body, key, 4096); } catch (const ApiError &) {}
            try { (void)optionalInt(body, key); } catch (const ApiError &) {}
            try { (void)optionalNumber(body, key); } catch (const ApiError &) {}
            try { (void)optionalBool(body, key); } catch (const ApiError &) {}
            try { (void)cleanTrackChoice(field.value()); } catch (const ApiError &) {}
        }
        (void)toJson(body);
        // ffprobe's answer about a video (its chapters) goes the same way.
        (void)segmentsFromChapters(boost::json::value(body));
    } catch (const ApiError &) {
    }
    // An administrator's list of segments.
    std::string error;
    (void)parseSegmentList(input, error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view input = fuzz::text(data, size);
    const std::uint8_t selector = fuzz::takeByte(input);
    if (selector % 2 == 0)
        readHead(input);
    else
        readBody(input);
    return 0;
}
