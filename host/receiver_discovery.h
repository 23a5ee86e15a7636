#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

namespace velunaris::host {

// The port a receiver listens on unless told otherwise.
inline constexpr quint16 kDefaultReceiverPort = 47810;
// The DNS-SD service type receivers announce.
inline constexpr const char kReceiverServiceType[] = "_velunaris-cast._tcp";

// One TV receiver: the name shown to the user and where it listens.
struct CastReceiver {
    QString name;
    QString host;
    quint16 port = 0;

    // "host:port", IPv6 addresses in brackets.
    QString address() const;
    // Its WebSocket address (plain ws:// on the local network).
    QUrl url() const;
    // The same receiver: same host and port (the name may differ).
    bool sameAddress(const CastReceiver &other) const;
};

// Reads "HOST:PORT" ("[v6]:PORT" for IPv6; the port defaults to 47810). The
// host is a name or an IP address, nothing else (no scheme, user, path or
// spaces). None when the text is anything else.
std::optional<CastReceiver> parseReceiverAddress(const QString &text);

// Asks the receiver at `receiver`'s address for its name: connects, says
// hello as `senderName`, reads the name of the answer and closes. None when
// it does not answer with a name within `timeout`, nor when `asker` (if any)
// is destroyed meanwhile: the question then ends at once. Never fails.
QCoro::Task<std::optional<QString>> askReceiverName(CastReceiver receiver, QString senderName,
                                                    std::chrono::milliseconds timeout, QObject *asker = nullptr);

class AvahiBrowse;

// The receivers the user can pick: those named in the options, then those
// announced on the local network (DNS-SD through Avahi, when its daemon
// runs; nothing otherwise). Each receiver appears once, by name.
class ReceiverDiscovery : public QObject {
    Q_OBJECT
public:
    explicit ReceiverDiscovery(QList<CastReceiver> configured, QObject *parent = nullptr);
    ~ReceiverDiscovery() override;

    // Starts browsing the network (once; later calls do nothing).
    void start();
    bool started() const { return m_started; }

    // Configured receivers first (in their order), then the announced ones
    // by name.
    QList<CastReceiver> receivers() const;

    // A receiver told its name (on connection): a configured receiver at
    // that address is shown under it from now on.
    void nameReceiver(const CastReceiver &receiver, const QString &name);
    // Configured receivers still shown by their address.
    QList<CastReceiver> unnamed() const;
    // Asks every configured receiver still shown by its address for its
    // name, all at once, and names those that answer. Completes when all
    // have answered or `timeout` has passed; a call while one runs waits
    // for that one.
    QCoro::Task<> askNames(QString senderName, std::chrono::milliseconds timeout);

signals:
    void changed();
    // A round of askNames ended.
    void namesAsked();

private:
    friend class AvahiBrowse;
    // What the network announced: one entry per interface and protocol.
    struct Announced {
        int interface = 0;
        int protocol = 0;
        QString name;
        QString domain;
        CastReceiver receiver;
    };
    void announced(Announced entry);
    void withdrawn(int interface, int protocol, const QString &name, const QString &domain);
    void clearAnnounced();

    QList<CastReceiver> m_configured;
    QList<Announced> m_announced;
    AvahiBrowse *m_browse = nullptr;
    bool m_started = false;
    bool m_asking = false;
};

} // namespace velunaris::host
