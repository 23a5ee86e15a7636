#include "json_util.h"
#include "json_document.h"

#include "errors.h"

#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <boost/json/basic_parser_impl.hpp>
#include <optional>
#include <simdjson.h>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace velunaris {

namespace {

QString doubleText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    if (ec != std::errc())
        return QString::number(d);
    std::string_view text(buffer, end - buffer);
    QString out = QString::fromLatin1(text.data(), qsizetype(text.size()));
    if (text.find_first_of(".e") == std::string_view::npos)
        out += QStringLiteral(".0");
    return out;
}

// Memory for large documents: blocks of at least 2 MiB mapped with
// transparent huge pages (first touches of fresh pages are what loading a
// large catalog costs most), handed out in order and never freed one by
// one. When a document goes, its blocks are kept for the next one, up to
// kKeptBytes, so that a catalog refresh reuses pages already touched; the
// system may still reclaim them under memory pressure.
class BlockPool {
public:
    static constexpr std::size_t kBlock = std::size_t(2) << 20;
    static constexpr std::size_t kKeptBytes = std::size_t(512) << 20;

    struct Block {
        void *data;
        std::size_t size;
    };

    static BlockPool &instance()
    {
        static BlockPool pool;
        return pool;
    }

    Block take(std::size_t atLeast)
    {
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
                if (it->size >= atLeast) {
                    const Block block = *it;
                    m_kept.erase(it);
                    m_keptBytes -= block.size;
                    return block;
                }
            }
        }
        const std::size_t size = (atLeast + kBlock - 1) / kBlock * kBlock;
        void *data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        madvise(data, size, MADV_HUGEPAGE);
#endif
        return {data, size};
    }

    void give(const Block &block)
    {
        std::lock_guard lock(m_mutex);
        if (m_keptBytes + block.size <= kKeptBytes) {
#ifdef MADV_FREE
            // The system may take the pages back when memory runs short.
            madvise(block.data, block.size, MADV_FREE);
#endif
            m_kept.push_back(block);
            m_keptBytes += block.size;
            return;
        }
        munmap(block.data, block.size);
    }

private:
    std::mutex m_mutex;
    std::vector<Block> m_kept;
    std::size_t m_keptBytes = 0;
};

// The keys of a document, each text kept once: a catalog repeats the same
// few dozen keys in every entry, and a copy of each would take a tenth of
// the document. Only short keys are kept, and only so many of them, so
// that a document of endless distinct keys costs nothing more.
class KeyTable {
public:
    static constexpr std::size_t kLongestKey = 48;

    // The copy of `key` already made, or null.
    char *find(std::string_view key, std::uint32_t hash) const
    {
        for (std::size_t slot = hash & kMask;; slot = (slot + 1) & kMask) {
            const Entry &e = m_slots[slot];
            if (!e.text)
                return nullptr;
            if (e.hash == hash && e.size == key.size() && std::memcmp(e.text, key.data(), key.size()) == 0)
                return e.text;
        }
    }
    // Remembers `text`, where `key` is about to be copied.
    void add(std::string_view key, std::uint32_t hash, char *text)
    {
        if (m_count >= kSlots / 2)
            return;
        std::size_t slot = hash & kMask;
        while (m_slots[slot].text)
            slot = (slot + 1) & kMask;
        m_slots[slot] = {text, std::uint32_t(key.size()), hash};
        ++m_count;
    }
    static std::uint32_t hashOf(std::string_view key)
    {
        std::uint32_t h = 2166136261u;
        for (const char c : key)
            h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h;
    }

private:
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::size_t kMask = kSlots - 1;
    struct Entry {
        char *text = nullptr;
        std::uint32_t size = 0;
        std::uint32_t hash = 0;
    };
    std::unique_ptr<Entry[]> m_slots = std::make_unique<Entry[]>(kSlots);
    std::size_t m_count = 0;
};

class DocumentArena final : public json::memory_resource {
public:
    explicit DocumentArena(std::size_t expected) : m_next(std::max(expected, BlockPool::kBlock)) {}
    ~DocumentArena() override
    {
        for (const auto &block : m_blocks)
            BlockPool::instance().give(block);
    }

    // The parser is about to make the key `key`: its copy is the next
    // allocation with an alignment of one (Boost.JSON copies a key's text
    // into such an allocation, and allocates nothing else so). A key seen
    // before is given the copy already made, which receives the same bytes
    // again. Keys are never changed nor freed one by one. The parser and
    // its arena work on one thread: the word goes through that thread.
    static void nextKey(std::string_view key)
    {
        t_key = key;
        t_keyPending = key.size() <= KeyTable::kLongestKey;
    }

private:
    void *do_allocate(std::size_t n, std::size_t align) override
    {
        if (align == 1 && t_keyPending) {
            t_keyPending = false;
            if (n == t_key.size() + 1) {
                const std::uint32_t hash = KeyTable::hashOf(t_key);
                if (char *known = m_keys.find(t_key, hash))
                    return known;
                auto *text = static_cast<char *>(take(n, align));
                m_keys.add(t_key, hash, text);
                return text;
            }
        }
        return take(n, align);
    }
    void *take(std::size_t n, std::size_t align)
    {
        std::size_t offset = (m_used + align - 1) & ~(align - 1);
        if (m_blocks.empty() || offset + n > m_blocks.back().size) {
            m_blocks.push_back(BlockPool::instance().take(std::max(n + align, m_next)));
            m_next = BlockPool::kBlock * 4;
            offset = 0;
        }
        m_used = offset + n;
        return static_cast<char *>(m_blocks.back().data) + offset;
    }
    void do_deallocate(void *, std::size_t, std::size_t) override {}
    bool do_is_equal(const json::memory_resource &other) const noexcept override { return this == &other; }

    std::vector<BlockPool::Block> m_blocks;
    std::size_t m_used = 0;
    std::size_t m_next;
    KeyTable m_keys;
    static thread_local std::string_view t_key;
    static thread_local bool t_keyPending;
};

thread_local std::string_view DocumentArena::t_key;
thread_local bool DocumentArena::t_keyPending = false;

} // namespace
} // namespace velunaris

// Values in a document arena are released with the arena: destroying a
// document need not visit each of them.
template <>
struct boost::json::is_deallocate_trivial<velunaris::DocumentArena> : std::true_type {};

namespace velunaris {
namespace {

// What the parser does with what it reads: Boost.JSON's own value stack,
// telling the arena of each key before the key is made.
struct DocumentHandler {
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    json::value_stack st;
    std::string keyStart; // a key's start, when it comes in parts

    using ec_t = boost::system::error_code;
    bool on_document_begin(ec_t &) { return true; }
    bool on_document_end(ec_t &) { return true; }
    bool on_object_begin(ec_t &) { return true; }
    bool on_object_end(std::size_t n, ec_t &) { st.push_object(n); return true; }
    bool on_array_begin(ec_t &) { return true; }
    bool on_array_end(std::size_t n, ec_t &) { st.push_array(n); return true; }
    bool on_key_part(json::string_view s, std::size_t, ec_t &)
    {
        if (keyStart.size() <= KeyTable::kLongestKey)
            keyStart.append(s.data(), s.size());
        st.push_chars(s);
        return true;
    }
    bool on_key(json::string_view s, std::size_t, ec_t &)
    {
        if (keyStart.empty()) {
            DocumentArena::nextKey({s.data(), s.size()});
        } else {
            keyStart.append(s.data(), s.size());
            DocumentArena::nextKey(keyStart);
        }
        st.push_key(s);
        keyStart.clear();
        return true;
    }
    bool on_string_part(json::string_view s, std::size_t, ec_t &) { st.push_chars(s); return true; }
    bool on_string(json::string_view s, std::size_t, ec_t &) { st.push_string(s); return true; }
    bool on_number_part(json::string_view, ec_t &) { return true; }
    bool on_int64(std::int64_t i, json::string_view, ec_t &) { st.push_int64(i); return true; }
    bool on_uint64(std::uint64_t u, json::string_view, ec_t &) { st.push_uint64(u); return true; }
    bool on_double(double d, json::string_view, ec_t &) { st.push_double(d); return true; }
    bool on_bool(bool b, ec_t &) { st.push_bool(b); return true; }
    bool on_null(ec_t &) { st.push_null(); return true; }
    bool on_comment_part(json::string_view, ec_t &) { return true; }
    bool on_comment(json::string_view, ec_t &) { return true; }
};

// A large document's parser: its values go to an arena sized for a text of
// `expectedSize` bytes, and its keys are kept once.
class DocumentParser {
public:
    explicit DocumentParser(std::size_t expectedSize) : m_parser(options())
    {
        m_parser.handler().st.reset(json::make_shared_resource<DocumentArena>(expectedSize * 3));
    }
    // Reads `size` more bytes of the text; false on bad text.
    bool write(const char *data, std::size_t size)
    {
        boost::system::error_code ec;
        const std::size_t used = m_parser.write_some(true, data, size, ec);
        return !ec && used == size;
    }
    // The document, or nothing when the text is bad or unfinished.
    std::optional<json::value> finish()
    {
        boost::system::error_code ec;
        m_parser.write_some(false, nullptr, 0, ec);
        if (ec || !m_parser.done())
            return std::nullopt;
        return m_parser.handler().st.release();
    }

private:
    static json::parse_options options()
    {
        json::parse_options options;
        options.allow_invalid_utf8 = true; // checked beforehand, in one fast pass
        return options;
    }
    json::basic_parser<DocumentHandler> m_parser;
};

json::value parseWith(std::string_view text, json::storage_ptr storage)
{
    // UTF-8 is checked in one fast pass, so the parser need not.
    if (!simdjson::validate_utf8(text.data(), text.size()))
        throw AppError(QStringLiteral("Réponse JSON invalide."));
    json::parse_options options;
    options.allow_invalid_utf8 = true;
    boost::system::error_code ec;
    json::value value = json::parse(json::string_view(text.data(), text.size()), ec, std::move(storage), options);
    if (ec)
        throw AppError(QStringLiteral("Réponse JSON invalide."));
    return value;
}

// The length of the start of `text` made of whole UTF-8 sequences: an
// unfinished sequence at the end (1 to 3 bytes) is left out. A malformed end
// is left in, for the check to turn down.
std::size_t wholeSequences(const char *text, std::size_t length)
{
    for (std::size_t back = 1; back <= 4 && back <= length; ++back) {
        const auto byte = static_cast<unsigned char>(text[length - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: the sequence starts further back
        const std::size_t needed = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 0;
        return needed > back ? length - back : length;
    }
    return length;
}

} // namespace

std::string_view jsonTextView(const json::value &value, std::string &buffer)
{
    if (value.is_string())
        return {value.get_string().data(), value.get_string().size()};
    if (value.is_int64()) {
        char digits[24];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value.get_int64());
        buffer.assign(digits, ec == std::errc() ? end : digits);
        return buffer;
    }
    buffer = jsonText(value).toStdString();
    return buffer;
}

QString jsonText(const json::value &value)
{
    switch (value.kind()) {
    case json::kind::string:
        return fromJson(value.get_string());
    case json::kind::int64:
        return QString::number(value.get_int64());
    case json::kind::uint64:
        return QString::number(value.get_uint64());
    case json::kind::double_:
        return doubleText(value.get_double());
    case json::kind::bool_:
        return value.get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    case json::kind::null:
        return QStringLiteral("null");
    default:
        return QString::fromUtf8(jsonBytes(value));
    }
}

QString textOf(const json::object &obj, std::string_view key)
{
    const json::value *v = obj.if_contains(key);
    if (!v || v->is_null())
        return {};
    return jsonText(*v);
}

std::optional<double> jsonNumber(const json::value &value)
{
    switch (value.kind()) {
    case json::kind::int64:
        return double(value.get_int64());
    case json::kind::uint64:
        return double(value.get_uint64());
    case json::kind::double_:
        return value.get_double();
    default:
        return std::nullopt;
    }
}

bool isTrue(const json::value *value)
{
    return value && value->is_bool() && value->get_bool();
}

bool isTrue(const json::object &obj, std::string_view key)
{
    return isTrue(obj.if_contains(key));
}

bool sameRecordValue(const json::value *a, const json::value *b)
{
    if (!a || !b)
        return false;
    const auto x = jsonNumber(*a);
    const auto y = jsonNumber(*b);
    if (x || y)
        return x && y && *x == *y;
    return jsonText(*a) == jsonText(*b);
}

std::optional<std::int64_t> jsonWhole(const json::value &value)
{
    switch (value.kind()) {
    case json::kind::int64:
        return value.get_int64();
    case json::kind::uint64:
        if (value.get_uint64() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(value.get_uint64());
    case json::kind::double_: {
        const double d = std::trunc(value.get_double());
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
            return std::nullopt;
        return std::int64_t(d);
    }
    default:
        return std::nullopt;
    }
}

QStringList jsonTexts(const json::value *value)
{
    QStringList out;
    if (!value || !value->is_array())
        return out;
    const auto &array = value->get_array();
    out.reserve(qsizetype(array.size()));
    for (const auto &element : array)
        out.append(jsonText(element));
    return out;
}

std::vector<json::object> jsonObjects(const json::value *value)
{
    std::vector<json::object> out;
    if (!value || !value->is_array())
        return out;
    for (const auto &element : value->get_array())
        if (element.is_object())
            out.push_back(element.get_object());
    return out;
}

json::string_view toJsonView(const QByteArray &utf8)
{
    return json::string_view(utf8.constData(), std::size_t(utf8.size()));
}

json::value toJson(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return json::string(toJsonView(utf8));
}

QString fromJson(json::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QByteArray jsonBytes(const json::value &value)
{
    const std::string text = json::serialize(value);
    return QByteArray(text.data(), qsizetype(text.size()));
}

json::value parseJson(std::string_view text)
{
    return parseWith(text, {});
}

json::value parseDocument(std::string_view text)
{
    // UTF-8 is checked in one fast pass, so the parser need not.
    if (!simdjson::validate_utf8(text.data(), text.size()))
        throw AppError(QStringLiteral("Réponse JSON invalide."));
    DocumentParser parser(text.size());
    std::optional<json::value> value;
    if (parser.write(text.data(), text.size()))
        value = parser.finish();
    if (!value)
        throw AppError(QStringLiteral("Réponse JSON invalide."));
    return std::move(*value);
}

json::value parseDocumentPieces(std::size_t expectedSize, const std::function<std::int64_t(char *, std::int64_t)> &read)
{
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    const auto invalid = [] { return AppError(QStringLiteral("Réponse JSON invalide.")); };
    // UTF-8 is checked piece by piece, below.
    DocumentParser parser(expectedSize);
    // Room for a piece and the unfinished UTF-8 sequence the piece before
    // ended with (at most 3 bytes).
    std::vector<char> buffer(kPiece + 4);
    std::size_t carried = 0;
    for (;;) {
        const std::int64_t got = read(buffer.data() + carried, std::int64_t(kPiece));
        if (got < 0 || std::uint64_t(got) > kPiece)
            throw invalid();
        const std::size_t length = carried + std::size_t(got);
        const std::size_t whole = got == 0 ? length : wholeSequences(buffer.data(), length);
        if (!simdjson::validate_utf8(buffer.data(), whole))
            throw invalid();
        if (!parser.write(buffer.data(), whole))
            throw invalid();
        carried = length - whole;
        std::memmove(buffer.data(), buffer.data() + whole, carried);
        if (got == 0)
            break;
    }
    std::optional<json::value> value = parser.finish();
    if (!value)
        throw invalid();
    return std::move(*value);
}

} // namespace velunaris
