#pragma once

// The receiver's side of the cast protocol: one JSON object per WebSocket
// text frame. Incoming messages are checked here, without a window or a
// socket, before anything acts on them.

#include "json_util.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace velunaris::receiver {

// Largest frame and message a sender may send, in bytes.
constexpr std::int64_t kMaxMessageBytes = 64 * 1024;
constexpr quint16 kDefaultPort = 47810;
inline constexpr char kServiceType[] = "_velunaris-cast._tcp";
inline constexpr char kDefaultName[] = "Velunaris TV";
constexpr int kProtocolVersion = 1;

// A refused message. `replyable` is true when the message was a well-formed
// command whose fields are wrong: it is then answered with a failed reply
// (echoing its "id"), otherwise with an "error" message.
class ProtocolError : public std::exception {
public:
    ProtocolError(QString message, bool replyable = false, std::optional<std::int64_t> id = std::nullopt);
    const QString &message() const { return m_message; }
    bool replyable() const { return m_replyable; }
    const std::optional<std::int64_t> &id() const { return m_id; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    bool m_replyable;
    std::optional<std::int64_t> m_id;
    std::string m_what;
};

enum class Command { Hello, Load, Play, Pause, Stop, Disconnect, Skip };

// What a "load" asks for, checked.
struct LoadRequest {
    json::object data;     // the cast payload, as received
    QString fileId;        // 24 hexadecimal digits, lower case
    double offset = 0;     // start position in seconds, finite and >= 0
    std::int64_t audio = 0;     // ffprobe stream index of the audio track
    std::int64_t subtitle = -1; // ffprobe stream index of the subtitles; negative for none
    bool autoplay = false;
};

struct ReceiverMessage {
    Command command = Command::Hello;
    std::optional<std::int64_t> id;
    QString sender; // hello only
    LoadRequest load; // load only
};

// Checks one text frame; throws ProtocolError with a French message.
ReceiverMessage parseReceiverMessage(std::string_view text);

// True for exactly 24 hexadecimal digits.
bool validFileId(std::string_view text);

// The only address the receiver plays: the service's stream of a file id.
QUrl streamAddress(const QUrl &service, const QString &fileId);

// {"type":"reply","id":N,"ok":true} (no "id" when the request had none).
json::object okReply(const std::optional<std::int64_t> &id);
// {"type":"reply","id":N,"ok":false,"error":message}.
json::object failedReply(const std::optional<std::int64_t> &id, const QString &message);
// {"type":"error","message":message}.
json::object errorMessage(const QString &message);

// The program's own arguments, recovered from what the windowing system
// left of them: `original` is the command line as started, `remaining` what
// the toolkit kept once it took its own options out (Qt's X11 platform takes
// "-name NAME" and "--name NAME" as the window's class name). Options the
// toolkit consumed are dropped, except "--name"/"-name" with their value,
// which are given back as "--name" so that every documented form reaches
// the program.
QStringList programArguments(const QStringList &original, const QStringList &remaining);

// Texts of the refusals that do not come from parsing.
QString binaryRefusal();
QString oversizeRefusal();

} // namespace velunaris::receiver
