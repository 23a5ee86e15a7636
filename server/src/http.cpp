/*
 * Provides the plain helpers behind the HTTP layer: case-insensitive header lookup on Request and
 * Response, byte-range parsing, percent-decoding of request targets, a serialized log writer and
 * the Router. parseTarget splits a target into a decoded path and query parameters. Router::handle
 * matches the path against the registered patterns in order and runs the first handler whose
 * method and pattern fit. It always ends in finish(), which lets the error and post-routing hooks
 * complete the response. Header names compare by ASCII case folding only.
 */
#include "http.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>
#include <unistd.h>

namespace velunaris::server {

namespace {

char lowerAscii(char c)
{
    // Only A to Z are folded; every other byte, including UTF-8 bytes, passes unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // -1 marks a character that is not a hex digit, and callers test for it before using the
    // value.
    return -1;
}

std::string_view trimmedView(std::string_view text)
{
    // Only spaces and tabs are trimmed.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Decimal digits only; values beyond what fits are held at the largest one.
std::optional<std::int64_t> parseCount(std::string_view text)
{
    // Empty text is not a count, so an item such as "-" is rejected.
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Saturates instead of overflowing. Once value exceeds (max - 9) / 10, another digit could
        // overflow, so value becomes the int64 maximum. It stays there for the remaining digits,
        // since the maximum is above the threshold. Twenty nines give the maximum.
        if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
            value = std::numeric_limits<std::int64_t>::max();
        else
            value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

bool Request::has_header(std::string_view name) const
{
    return get_header_value_count(name) > 0;
}

std::string Request::get_header_value(std::string_view name, std::size_t n) const
{
    for (const auto &[key, value] : headers) {
        // n counts matches from 0, and n-- is tested before it decrements, so n = 1 skips the
        // first matching header and returns the second. A missing header and an empty value both
        // give an empty string.
        if (equalsIgnoringCase(key, name) && n-- == 0)
            return value;
    }
    return {};
}

std::size_t Request::get_header_value_count(std::string_view name) const
{
    return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(),
                                                  [&](const auto &h) { return equalsIgnoringCase(h.first, name); }));
}

bool Request::has_param(const std::string &name) const
{
    return params.count(name) > 0;
}

std::string Request::get_param_value(const std::string &name) const
{
    const auto found = params.find(name);
    // With repeated keys, multimap::find returns one of them; a missing key gives an empty string.
    return found == params.end() ? std::string() : found->second;
}

std::int64_t FileBody::size() const
{
    // The bytes of a multi-part body: each part's data length plus its preamble, plus the closing
    // epilogue.
    std::int64_t total = static_cast<std::int64_t>(epilogue.size());
    for (const auto &part : parts)
        total += part.length + static_cast<std::int64_t>(part.preamble.size());
    return total;
}

bool Response::has_header(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return equalsIgnoringCase(h.first, name); });
}

std::string Response::get_header_value(std::string_view name) const
{
    for (const auto &[key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return {};
}

void Response::set_header(const std::string &name, const std::string &value)
{
    // Every header of that name, in any case, is removed before the new one is appended, so
    // exactly one remains, at the end.
    headers.erase(std::remove_if(headers.begin(), headers.end(),
                                 [&](const auto &h) { return equalsIgnoringCase(h.first, name); }),
                  headers.end());
    headers.emplace_back(name, value);
}

void Response::set_content(std::string content, const std::string &contentType)
{
    body = std::move(content);
    // Dropping the file makes the string body the one that is sent.
    file.reset();
    set_header("Content-Type", contentType);
}

void Response::set_redirect(const std::string &location, int code)
{
    // Only the status and Location are set; the body is left as it is.
    status = code;
    set_header("Location", location);
}

RangeSet parseRanges(std::string_view header, std::int64_t size)
{
    RangeSet out;
    // Anything but a bytes unit (trimmed, compared without case) returns the default RangeSet
    // untouched.
    header = trimmedView(header);
    const auto eq = header.find('=');
    if (eq == std::string_view::npos || !equalsIgnoringCase(trimmedView(header.substr(0, eq)), "bytes"))
        return out;
    std::string_view list = header.substr(eq + 1);
    std::vector<std::pair<std::int64_t, std::int64_t>> wanted;
    // Empty items between commas are skipped and not counted; with no items at all, the default
    // RangeSet comes back.
    std::size_t parts = 0;
    while (true) {
        const auto comma = list.find(',');
        const std::string_view spec = trimmedView(list.substr(0, comma));
        if (!spec.empty()) {
            // Too many parts make the whole header unsatisfiable rather than ignored.
            if (++parts > kMaxRangeParts) {
                out.kind = RangeSet::Kind::Unsatisfiable;
                out.ranges.clear();
                return out;
            }
            const auto dash = spec.find('-');
            // An item without a dash, or with a non-digit bound, invalidates the whole header,
            // which is then treated as if it were absent.
            if (dash == std::string_view::npos)
                return RangeSet{};
            const auto firstText = spec.substr(0, dash);
            const auto lastText = spec.substr(dash + 1);
            if (firstText.empty()) {
                const auto suffix = parseCount(lastText);
                if (!suffix)
                    return RangeSet{};
                // Suffix form: bytes=-500 on a 1000-byte file asks for 500..999, and a suffix
                // longer than the file starts at 0. A zero suffix or an empty file gives no part.
                if (*suffix > 0 && size > 0)
                    wanted.emplace_back(std::max<std::int64_t>(0, size - *suffix), size - 1);
            } else {
                const auto first = parseCount(firstText);
                // An open end means up to the last byte: bytes=100- on a 1000-byte file becomes
                // 100..999 through the min below.
                const auto last = lastText.empty() ? std::optional<std::int64_t>(std::numeric_limits<std::int64_t>::max())
                                                   : parseCount(lastText);
                if (!first || !last)
                    return RangeSet{};
                // A part ending before it starts cannot be served; one starting past the end neither.
                if (*last >= *first && *first < size)
                    wanted.emplace_back(*first, std::min(*last, size - 1));
            }
        }
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    if (parts == 0)
        return out;
    // Well-formed parts that all fall outside the file make the request unsatisfiable.
    if (wanted.empty()) {
        out.kind = RangeSet::Kind::Unsatisfiable;
        return out;
    }
    // After sorting by start, overlapping or touching parts are merged: 0-99 and 100-199 become
    // 0-199, while 0-50 and 20-30 become 0-50.
    std::sort(wanted.begin(), wanted.end());
    for (const auto &range : wanted) {
        if (!out.ranges.empty() && range.first <= out.ranges.back().second + 1)
            out.ranges.back().second = std::max(out.ranges.back().second, range.second);
        else
            out.ranges.push_back(range);
    }
    out.kind = RangeSet::Kind::Satisfiable;
    return out;
}

std::string percentDecode(std::string_view text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A percent sign not followed by two hex digits is kept as it is, and so are the
        // characters after it.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

bool parseTarget(std::string_view target, std::string &path, std::multimap<std::string, std::string> &params)
{
    // A target that does not start with a slash is refused, and path and params are then left
    // untouched.
    if (target.empty() || target.front() != '/')
        return false;
    const auto question = target.find('?');
    path = percentDecode(target.substr(0, question), false);
    params.clear();
    if (question == std::string_view::npos)
        return true;
    std::string_view query = target.substr(question + 1);
    // Anything from # onwards in the query is dropped.
    const auto hash = query.find('#');
    query = query.substr(0, hash);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Empty pairs, such as those from &&, are skipped. A key without = gets an empty value,
        // and repeated keys are all kept.
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            params.emplace(percentDecode(pair.substr(0, eq), true),
                           eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1), true));
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return true;
}

void logLine(std::string line)
{
    // One mutex shared by every caller keeps whole lines from interleaving on standard error.
    static std::mutex mutex;
    line += '\n';
    std::lock_guard lock(mutex);
    const char *data = line.data();
    std::size_t left = line.size();
    // write may take only part of the line, so the loop continues until all of it is written. An
    // interrupted call is retried; any other error drops the rest.
    while (left > 0) {
        const ssize_t written = ::write(2, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

void Router::get(const std::string &pattern, Handler handler)
{
    // The pattern is compiled at registration and must match the whole path, since handle uses
    // regex_match.
    routes_.push_back({"GET", std::regex(pattern), std::move(handler)});
}

void Router::post(const std::string &pattern, Handler handler)
{
    routes_.push_back({"POST", std::regex(pattern), std::move(handler)});
}

void Router::handle(Request &req, Response &res) const
{
    // HEAD requests are served by GET routes.
    const std::string_view method = req.method == "HEAD" ? std::string_view("GET") : std::string_view(req.method);
    bool routed = false;
    for (const auto &route : routes_) {
        std::smatch match;
        // The first route in registration order with the right method and a matching path wins. A
        // path that matches only under another method still ends in 404.
        if (route.method != method || !std::regex_match(req.path, match, route.pattern))
            continue;
        req.matches.clear();
        // matches[0] holds the whole path, followed by one entry per capture group.
        for (const auto &group : match)
            req.matches.push_back(group.str());
        routed = true;
        try {
            route.handler(req, res);
        } catch (...) {
            // A throwing handler's partial response is discarded, and the exception handler's
            // response, or a bare 500, replaces it.
            res = Response{};
            if (exceptionHandler_)
                exceptionHandler_(req, res, std::current_exception());
            else
                res.status = 500;
        }
        break;
    }
    if (!routed)
        res.status = 404;
    else if (res.status == -1)
        res.status = 200;
    finish(req, res);
}

void Router::finish(const Request &req, Response &res) const
{
    // The error handler fills in only error responses that have neither a body nor a file; the
    // post-routing hook then runs on every response.
    if (res.status >= 400 && res.body.empty() && !res.file && errorHandler_)
        errorHandler_(req, res);
    if (postRouting_)
        postRouting_(req, res);
}

void Router::log(const Request &req, const Response &res) const
{
    if (logger_)
        logger_(req, res);
}

} // namespace velunaris::server
