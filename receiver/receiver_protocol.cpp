/*
 * Turns one sender's text frame into a checked ReceiverMessage, or refuses it with a ProtocolError
 * whose French text and replyable flag decide how it is answered. parseReceiverMessage checks the
 * size, the JSON shape, "type" and "id" in that order, then passes a "load" to parseLoad, which
 * checks each payload field with wholeNumber, validFileId and jsonNumber. The reply builders,
 * streamAddress and programArguments are free functions sharing no state with the parsing.
 */
#include "receiver_protocol.h"

#include <cmath>
#include <limits>

namespace velunaris::receiver {

namespace {

const json::value *field(const json::object &obj, std::string_view key)
{
    return obj.if_contains(key);
}

// A whole number: a JSON integer, or a double without a fractional part in
// the range of 64-bit integers.
std::optional<std::int64_t> wholeNumber(const json::value &value)
{
    if (value.is_int64())
        return value.get_int64();
    // An unsigned value above the int64 maximum is refused rather than cast, which would wrap it
    // negative.
    if (value.is_uint64()) {
        if (value.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value.get_uint64());
    }
    if (value.is_double()) {
        const double d = value.get_double();
        // 9.0e15 is just under 2^53, so every whole double below it is exact and fits an int64:
        // 3.0 gives 3, while 3.5 and 1e16 give nullopt.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// A short, printable excerpt of a text given by a sender, for messages.
QString excerpt(json::string_view text)
{
    QString out = fromJson(text);
    // The text is cut at 40 UTF-16 units plus an ellipsis. Non-printable characters such as
    // newlines or control codes become '?', so the quoted text stays on one printable line.
    if (out.size() > 40)
        out = out.left(40) + QStringLiteral("…");
    for (QChar &c : out) {
        if (!c.isPrint())
            c = QLatin1Char('?');
    }
    return out;
}

LoadRequest parseLoad(const json::object &message, const std::optional<std::int64_t> &id)
{
    // Every refusal here is replyable and carries the message's id, because the "load" command
    // itself was recognised.
    const auto refuse = [&](const QString &text) {
        return ProtocolError(QStringLiteral("Chargement refusé : ") + text, true, id);
    };
    LoadRequest load;
    const json::value *data = field(message, "data");
    if (!data || !data->is_object())
        throw refuse(QStringLiteral("« data » doit être un objet."));
    load.data = data->get_object();
    const json::value *fileId = field(load.data, "fileId");
    if (!fileId || !fileId->is_string() || !validFileId(fileId->get_string()))
        throw refuse(QStringLiteral("« fileId » doit compter exactement 24 chiffres hexadécimaux."));
    // validFileId accepts either case. Lowering gives one form, so "AB…" and "ab…" name the same
    // stream.
    load.fileId = fromJson(fileId->get_string()).toLower();

    const json::value *offset = field(load.data, "offset");
    const std::optional<double> offsetValue = offset ? jsonNumber(*offset) : std::nullopt;
    // A missing or non-numeric offset reaches this test as nullopt. Zero is accepted; negative,
    // infinite and NaN values are refused.
    if (!offsetValue || !std::isfinite(*offsetValue) || *offsetValue < 0)
        throw refuse(QStringLiteral("« offset » doit être un nombre positif ou nul."));
    load.offset = *offsetValue;

    const json::value *audio = field(load.data, "audio");
    const std::optional<std::int64_t> audioValue = audio ? wholeNumber(*audio) : std::nullopt;
    if (!audioValue)
        throw refuse(QStringLiteral("« audio » doit être un entier."));
    load.audio = *audioValue;

    const json::value *subtitle = field(load.data, "subtitle");
    const std::optional<std::int64_t> subtitleValue = subtitle ? wholeNumber(*subtitle) : std::nullopt;
    // Any whole number passes; a negative one later means subtitles off.
    if (!subtitleValue)
        throw refuse(QStringLiteral("« subtitle » doit être un entier (−1 pour aucun)."));
    load.subtitle = *subtitleValue;

    // "autoplay" is read from the message itself, not from "data"; when absent, the default false
    // stays.
    if (const json::value *autoplay = field(message, "autoplay")) {
        if (!autoplay->is_bool())
            throw refuse(QStringLiteral("« autoplay » doit valoir true ou false."));
        load.autoplay = autoplay->get_bool();
    }
    return load;
}

} // namespace

ProtocolError::ProtocolError(QString message, bool replyable, std::optional<std::int64_t> id)
    : m_message(std::move(message)), m_replyable(replyable), m_id(id), m_what(m_message.toStdString())
{
}

bool validFileId(std::string_view text)
{
    if (text.size() != 24)
        return false;
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

ReceiverMessage parseReceiverMessage(std::string_view text)
{
    // The size is checked before parsing, so a text over 65536 bytes never reaches the JSON
    // parser.
    if (static_cast<std::int64_t>(text.size()) > kMaxMessageBytes)
        throw ProtocolError(oversizeRefusal());
    json::value value;
    try {
        value = parseJson(text);
    } catch (const std::exception &) {
        throw ProtocolError(QStringLiteral("Message illisible : un texte JSON est attendu."));
    }
    if (!value.is_object())
        throw ProtocolError(QStringLiteral("Message refusé : un objet JSON est attendu."));
    const json::object &message = value.get_object();
    const json::value *type = field(message, "type");
    if (!type || !type->is_string())
        throw ProtocolError(QStringLiteral("Message refusé : le champ « type » (texte) manque."));

    ReceiverMessage out;
    // The id is checked before the type, so later replyable refusals can echo it. An id such as
    // 2.5 refuses the whole message with an unreplyable error.
    if (const json::value *id = field(message, "id")) {
        out.id = wholeNumber(*id);
        if (!out.id)
            throw ProtocolError(QStringLiteral("Message refusé : « id » doit être un entier."));
    }
    const json::string_view name = type->get_string();
    if (name == "hello") {
        out.command = Command::Hello;
        if (const json::value *sender = field(message, "sender"); sender && sender->is_string())
            out.sender = excerpt(sender->get_string());
        // "version" is only required to be whole; its value is never compared with
        // kProtocolVersion.
        if (const json::value *version = field(message, "version"); version && !wholeNumber(*version))
            throw ProtocolError(QStringLiteral("Message refusé : « version » doit être un entier."), true, out.id);
    } else if (name == "load") {
        out.command = Command::Load;
        out.load = parseLoad(message, out.id);
    } else if (name == "play") {
        out.command = Command::Play;
    } else if (name == "pause") {
        out.command = Command::Pause;
    } else if (name == "stop") {
        out.command = Command::Stop;
    } else if (name == "disconnect") {
        out.command = Command::Disconnect;
    } else if (name == "skip") {
        out.command = Command::Skip;
    } else {
        // An unknown type is not replyable, even when its id was valid.
        throw ProtocolError(QStringLiteral("Type de message inconnu : « %1 ».").arg(excerpt(name)));
    }
    return out;
}

QUrl streamAddress(const QUrl &service, const QString &fileId)
{
    QUrl address = service;
    QString base = address.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    address.setPath(base + QStringLiteral("/stream/") + fileId);
    address.setQuery(QString());
    address.setFragment(QString());
    return address;
}

json::object okReply(const std::optional<std::int64_t> &id)
{
    json::object out;
    out["type"] = "reply";
    if (id)
        out["id"] = *id;
    out["ok"] = true;
    return out;
}

json::object failedReply(const std::optional<std::int64_t> &id, const QString &message)
{
    json::object out;
    out["type"] = "reply";
    if (id)
        out["id"] = *id;
    out["ok"] = false;
    out["error"] = toJson(message);
    return out;
}

json::object errorMessage(const QString &message)
{
    json::object out;
    out["type"] = "error";
    out["message"] = toJson(message);
    return out;
}

QStringList programArguments(const QStringList &original, const QStringList &remaining)
{
    // The toolkit removes what it takes without reordering the rest: walk
    // both lists side by side; what the remaining list lacks was consumed.
    // A name option and its value are taken or kept together.
    QStringList out;
    // Counts how many entries of `remaining` have been matched so far. Each original argument is
    // compared only with the next unmatched one.
    qsizetype kept = 0;
    for (qsizetype i = 0; i < original.size(); ++i) {
        const QString &argument = original.at(i);
        const bool isName = argument == QLatin1String("-name") || argument == QLatin1String("--name");
        const bool stays = kept < remaining.size() && remaining.at(kept) == argument;
        // For example, original [prog, -name, tv, --x] with remaining [prog, --x] gives [prog,
        // --name, tv, --x]. A trailing "-name" with no value falls through and is treated as an
        // ordinary argument.
        if (isName && i + 1 < original.size()) {
            out << QStringLiteral("--name") << original.at(i + 1);
            // When the toolkit left the pair in place, both of its entries in `remaining` are
            // stepped over.
            if (stays)
                kept += 2;
            ++i;
            continue;
        }
        if (stays) {
            out << argument;
            ++kept;
        }
    }
    return out;
}

QString binaryRefusal()
{
    return QStringLiteral("Message binaire refusé : un texte JSON est attendu.");
}

QString oversizeRefusal()
{
    return QStringLiteral("Message trop volumineux : 64 Kio au plus.");
}

} // namespace velunaris::receiver
