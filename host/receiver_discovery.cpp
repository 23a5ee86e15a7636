/*
 * Finds cast receivers reachable over WebSocket from two sources: addresses configured by hand,
 * parsed by parseReceiverAddress, and services announced over mDNS through Avahi. Avahi's poll
 * interface is served by Qt socket notifiers and timers, so every Avahi callback runs on the Qt
 * event loop. AvahiBrowse owns the client, starts a browser once the daemon runs, and hands each
 * resolved service to ReceiverDiscovery, which keeps m_announced and emits changed. receivers()
 * merges both lists, configured ones first. askNames names configured entries still titled by
 * their address, sending one hello per receiver through askReceiverName.
 */
#include "receiver_discovery.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QHostAddress>
#include <QPointer>
#include <QWebSocket>
#include "tasks.h"
#include "json_util.h"
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <memory>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/timeval.h>
#include <avahi-common/watch.h>
#include <net/if.h>

// Avahi's polling interface served by the Qt event loop: a watch is a pair of
// socket notifiers, a timeout a single-shot timer. Avahi may free either from
// inside its own callback; the object then goes once the callback returns.
struct AvahiWatch {
    int fd = -1;
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    int happened = 0; // the events being reported, during a callback
    // Set around the callback so that a watchFree from inside it only marks the watch instead of
    // deleting it under reportWatch.
    bool inCallback = false;
    bool freed = false;
    // One notifier per direction, since a QSocketNotifier watches a single event type. watchUpdate
    // enables them from Avahi's mask.
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

// Same deferred-deletion scheme as AvahiWatch, around one single-shot timer.
struct AvahiTimeout {
    QTimer timer;
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
    bool inCallback = false;
    bool freed = false;
};

namespace {

// A freed watch is skipped. happened and inCallback hold only for the duration of the call, so
// watchEvents answers from inside the callback. A watch freed during the call is deleted here once
// the callback returns.
void reportWatch(AvahiWatch *w, AvahiWatchEvent event)
{
    if (w->freed || !w->callback)
        return;
    w->inCallback = true;
    w->happened = event;
    w->callback(w, w->fd, event, w->userdata);
    w->inCallback = false;
    w->happened = 0;
    if (w->freed)
        delete w;
}

// AVAHI_WATCH_IN drives the read notifier and AVAHI_WATCH_OUT the write one. A zero mask silences
// both.
void watchUpdate(AvahiWatch *w, AvahiWatchEvent events)
{
    w->read->setEnabled(events & AVAHI_WATCH_IN);
    w->write->setEnabled(events & AVAHI_WATCH_OUT);
}

// Each lambda uses its notifier as context, so the connection ends when the notifiers are
// destroyed with the watch.
AvahiWatch *watchNew(const AvahiPoll *, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void *userdata)
{
    auto *w = new AvahiWatch;
    w->fd = fd;
    w->callback = callback;
    w->userdata = userdata;
    w->read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    w->write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    QObject::connect(w->read.get(), &QSocketNotifier::activated, w->read.get(), [w] { reportWatch(w, AVAHI_WATCH_IN); });
    QObject::connect(w->write.get(), &QSocketNotifier::activated, w->write.get(), [w] { reportWatch(w, AVAHI_WATCH_OUT); });
    watchUpdate(w, events);
    return w;
}

// Non-zero only while reportWatch is running Avahi's callback.
AvahiWatchEvent watchEvents(AvahiWatch *w)
{
    return AvahiWatchEvent(w->happened);
}

// Notifiers are disabled first so no event arrives before deletion. From inside the callback only
// the flag is set, and reportWatch deletes the watch afterwards.
void watchFree(AvahiWatch *w)
{
    w->read->setEnabled(false);
    w->write->setEnabled(false);
    if (w->inCallback)
        w->freed = true;
    else
        delete w;
}

// A null time stops the timer. Otherwise the microseconds until tv are rounded up to milliseconds
// and clamped to 0–one day: 1500 µs ahead gives (1500 + 999) / 1000 = 2 ms. A time already past
// gives 0, so the timer fires on the next loop turn.
void timeoutUpdate(AvahiTimeout *t, const struct timeval *tv)
{
    if (!tv) {
        t->timer.stop();
        return;
    }
    // avahi_age is the time since tv, negative while tv is ahead.
    const AvahiUsec ahead = -avahi_age(tv);
    t->timer.start(int(std::clamp<AvahiUsec>((ahead + 999) / 1000, 0, 24 * 3600 * 1000)));
}

// The lambda brackets Avahi's callback with inCallback, so a timeoutFree from inside only marks
// the object, which is deleted once the callback returns.
AvahiTimeout *timeoutNew(const AvahiPoll *, const struct timeval *tv, AvahiTimeoutCallback callback, void *userdata)
{
    auto *t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer.setSingleShot(true);
    QObject::connect(&t->timer, &QTimer::timeout, &t->timer, [t] {
        t->inCallback = true;
        t->callback(t, t->userdata);
        t->inCallback = false;
        if (t->freed)
            delete t;
    });
    timeoutUpdate(t, tv);
    return t;
}

// Stopping first keeps a pending shot from calling back into a released object.
void timeoutFree(AvahiTimeout *t)
{
    t->timer.stop();
    if (t->inCallback)
        t->freed = true;
    else
        delete t;
}

const QRegularExpression &hostPattern()
{
    // A DNS name or an IPv4 address; IPv6 addresses are checked apart.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,62})(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,62}))*\\.?$"));
    return pattern;
}

} // namespace

namespace velunaris::host {

// A host containing a colon is bracketed so the port stays separable: fe80::1 with port 9000 gives
// "[fe80::1]:9000".
QString CastReceiver::address() const
{
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

// Built from parts rather than parsed from text, so the host string is never split at its colons.
QUrl CastReceiver::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(QStringLiteral("/"));
    return url;
}

// The name is not compared, so a renamed receiver still matches its address.
bool CastReceiver::sameAddress(const CastReceiver &other) const
{
    return port == other.port && host.compare(other.host, Qt::CaseInsensitive) == 0;
}

// Accepts "host", "host:port", "[ipv6]" and "[ipv6]:port", at most 300 characters after trimming.
// The port defaults to kDefaultReceiverPort. The name starts as the address text, which is what
// unnamed() looks for.
std::optional<CastReceiver> parseReceiverAddress(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 300)
        return std::nullopt;
    QString host;
    QString port;
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        host = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        // Text after ']' must be empty or begin with ':', so "[::1]x" is refused.
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return std::nullopt;
            port = rest.mid(1);
        }
        // A scope ("%eth0") is kept for link-local addresses.
        QHostAddress address;
        // The bracketed part must parse as IPv6, so an IPv4 address in brackets is refused.
        if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
    } else {
        // The last colon splits off the port. An unbracketed IPv6 address therefore leaves a host
        // ending in ':', which fails the pattern below.
        const qsizetype colon = t.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            host = t.left(colon);
            port = t.mid(colon + 1);
        } else {
            host = t;
        }
        if (!hostPattern().match(host).hasMatch())
            return std::nullopt;
    }
    CastReceiver receiver;
    receiver.host = host;
    receiver.port = kDefaultReceiverPort;
    // A port is checked only when one was split off; otherwise the default stays.
    if (!port.isNull()) {
        static const QRegularExpression digits(QStringLiteral("^\\d{1,5}$"));
        // The digit pattern rules out signs and other text, and the range check rejects 0 and
        // values above 65535. "70000" passes the pattern but not the range.
        const uint value = port.toUInt();
        if (!digits.match(port).hasMatch() || value == 0 || value > 65535)
            return std::nullopt;
        receiver.port = quint16(value);
    }
    receiver.name = receiver.address();
    return receiver;
}

// The Avahi client and its browser for the receivers' service type, on the
// Qt event loop. Without a daemon (or a system bus) it simply finds nothing.
class AvahiBrowse {
public:
    // The poll table is filled before the client is created, because Avahi calls these functions
    // while avahi_client_new runs.
    explicit AvahiBrowse(ReceiverDiscovery *owner) : m_owner(owner)
    {
        m_poll.userdata = this;
        m_poll.watch_new = watchNew;
        m_poll.watch_update = watchUpdate;
        m_poll.watch_get_events = watchEvents;
        m_poll.watch_free = watchFree;
        m_poll.timeout_new = timeoutNew;
        m_poll.timeout_update = timeoutUpdate;
        m_poll.timeout_free = timeoutFree;
        int error = 0;
        // AVAHI_CLIENT_NO_FAIL: where the system bus allows it, the client
        // waits for a daemon started later instead of failing. Without a
        // daemon, receivers are simply not looked for.
        m_client = avahi_client_new(&m_poll, AVAHI_CLIENT_NO_FAIL, clientState, this, &error);
        if (!m_client)
            qDebug("Recherche des TV sur le réseau indisponible : %s", avahi_strerror(error));
    }

    ~AvahiBrowse()
    {
        // Frees the browser and any resolver still running with it.
        if (m_client)
            avahi_client_free(m_client);
    }

    AvahiBrowse(const AvahiBrowse &) = delete;
    AvahiBrowse &operator=(const AvahiBrowse &) = delete;

private:
    static void clientState(AvahiClient *client, AvahiClientState state, void *userdata)
    {
        // Called from inside avahi_client_new too, before m_client is set.
        auto *self = static_cast<AvahiBrowse *>(userdata);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            // One browser per running period. m_browser is reset when the connection is lost, so a
            // later S_RUNNING creates a new one.
            if (!self->m_browser) {
                self->m_browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                            kReceiverServiceType, nullptr, AvahiLookupFlags(0),
                                                            browsed, self);
                if (!self->m_browser)
                    qDebug("Recherche des TV sur le réseau indisponible : %s",
                          avahi_strerror(avahi_client_errno(client)));
            }
            break;
        case AVAHI_CLIENT_FAILURE:
        case AVAHI_CLIENT_CONNECTING:
            // The daemon went away: what it announced is no longer known.
            // (The browser went with the connection.)
            self->m_browser = nullptr;
            self->m_owner->clearAnnounced();
            break;
        default:
            break;
        }
    }

    static void browsed(AvahiServiceBrowser *browser, AvahiIfIndex interface, AvahiProtocol protocol,
                        AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
                        AvahiLookupResultFlags, void *userdata)
    {
        auto *self = static_cast<AvahiBrowse *>(userdata);
        switch (event) {
        case AVAHI_BROWSER_NEW:
            // Each new service gets its own resolver. resolved frees it after its answer; a
            // failure to create one is only logged.
            if (!avahi_service_resolver_new(avahi_service_browser_get_client(browser), interface, protocol, name,
                                            type, domain, AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), resolved, self))
                qDebug("TV « %s » non résolue", name);
            break;
        case AVAHI_BROWSER_REMOVE:
            // The four identifying fields match those announced() and withdrawn() compare.
            self->m_owner->withdrawn(interface, protocol, QString::fromUtf8(name), QString::fromUtf8(domain));
            break;
        case AVAHI_BROWSER_FAILURE:
            self->m_owner->clearAnnounced();
            break;
        default:
            break;
        }
    }

    static void resolved(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiResolverEvent event, const char *name, const char *, const char *domain,
                         const char *, const AvahiAddress *address, uint16_t port, AvahiStringList *txt,
                         AvahiLookupResultFlags, void *userdata)
    {
        auto *self = static_cast<AvahiBrowse *>(userdata);
        // Only a found result with an address, a non-zero port and a compatible TXT record is
        // passed on. The resolver is freed in every case, including failures.
        if (event == AVAHI_RESOLVER_FOUND && address && port > 0 && compatible(txt)) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            avahi_address_snprint(text, sizeof text, address);
            QString host = QString::fromLatin1(text);
            // A link-local IPv6 address is only reachable through its
            // interface.
            if (address->proto == AVAHI_PROTO_INET6 && host.startsWith(QLatin1String("fe80"), Qt::CaseInsensitive)) {
                char interfaceName[IF_NAMESIZE] = {};
                if (if_indextoname(unsigned(interface), interfaceName))
                    host += QLatin1Char('%') + QString::fromLatin1(interfaceName);
            }
            ReceiverDiscovery::Announced entry;
            entry.interface = interface;
            entry.name = QString::fromUtf8(name);
            entry.domain = QString::fromUtf8(domain);
            entry.receiver.name = entry.name;
            entry.receiver.host = host;
            entry.receiver.port = port;
            // Withdrawals name the protocol the service was browsed on.
            entry.protocol = protocol;
            self->m_owner->announced(std::move(entry));
        }
        avahi_service_resolver_free(resolver);
    }

    // Receivers announce the version of their protocol ("v=1"); another
    // version is not one this sender speaks.
    static bool compatible(AvahiStringList *txt)
    {
        // An absent "v" is accepted. A "v" without a value, or any value other than exactly "1"
        // such as "v=2" or "v=1.0", is refused.
        AvahiStringList *item = avahi_string_list_find(txt, "v");
        if (!item)
            return true;
        char *key = nullptr;
        char *value = nullptr;
        if (avahi_string_list_get_pair(item, &key, &value, nullptr) < 0)
            return false;
        const bool ok = value && qstrcmp(value, "1") == 0;
        avahi_free(key);
        avahi_free(value);
        return ok;
    }

    // ReceiverDiscovery deletes this object in its own destructor, so the pointer stays valid for
    // every callback.
    ReceiverDiscovery *m_owner;
    // Handed to Avahi by address, so it lives as a member for as long as the client.
    AvahiPoll m_poll{};
    AvahiClient *m_client = nullptr;
    // Owned by the client and freed with it; kept only so that a second browser is not created.
    AvahiServiceBrowser *m_browser = nullptr;
};

ReceiverDiscovery::ReceiverDiscovery(QList<CastReceiver> configured, QObject *parent)
    : QObject(parent), m_configured(std::move(configured))
{
}

// The Avahi client is freed while the owner's members still exist, so no callback reaches a
// half-destroyed object.
ReceiverDiscovery::~ReceiverDiscovery()
{
    delete m_browse;
}

// Idempotent. Browsing begins here rather than in the constructor, and clientState may already run
// inside this call.
void ReceiverDiscovery::start()
{
    if (m_started)
        return;
    m_started = true;
    m_browse = new AvahiBrowse(this);
}

// Configured receivers come first, in their order. An announced receiver is skipped when a
// configured one has its address or name. Announcements sharing a name collapse to one entry, and
// a host without a colon replaces one with a colon. The remaining receivers are sorted by name for
// the locale.
QList<CastReceiver> ReceiverDiscovery::receivers() const
{
    QList<CastReceiver> list = m_configured;
    QList<CastReceiver> found;
    for (const Announced &entry : m_announced) {
        const auto known = [&](const CastReceiver &r) {
            return r.sameAddress(entry.receiver) || r.name == entry.receiver.name;
        };
        if (std::any_of(list.begin(), list.end(), known))
            continue;
        auto same = std::find_if(found.begin(), found.end(),
                                 [&](const CastReceiver &r) { return r.name == entry.receiver.name; });
        if (same == found.end()) {
            found.append(entry.receiver);
        } else if (same->host.contains(QLatin1Char(':')) && !entry.receiver.host.contains(QLatin1Char(':'))) {
            // IPv4 first: it needs no interface scope.
            *same = entry.receiver;
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const CastReceiver &a, const CastReceiver &b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return list + found;
}

// Blank names are ignored. Only configured receivers at that host and port are renamed, and
// changed is emitted only when some name actually differed.
void ReceiverDiscovery::nameReceiver(const CastReceiver &receiver, const QString &name)
{
    const QString shown = name.trimmed();
    if (shown.isEmpty())
        return;
    bool changedAny = false;
    for (CastReceiver &r : m_configured) {
        if (r.sameAddress(receiver) && r.name != shown) {
            r.name = shown;
            changedAny = true;
        }
    }
    if (changedAny)
        emit changed();
}

// A configured receiver whose name still equals its address text, as parseReceiverAddress leaves
// it, counts as unnamed.
QList<CastReceiver> ReceiverDiscovery::unnamed() const
{
    QList<CastReceiver> out;
    for (const CastReceiver &r : m_configured)
        if (r.name == r.address())
            out << r;
    return out;
}

// One round at a time: a call during a round only waits for it to end, at most the timeout plus
// 500 ms. Otherwise every unnamed receiver is asked at once. The last task to finish clears
// m_asking and emits namesAsked, which ends every waiter's timer.
QCoro::Task<> ReceiverDiscovery::askNames(QString senderName, std::chrono::milliseconds timeout)
{
    // Lets each task and the final check see whether the discovery was destroyed while suspended.
    QPointer<ReceiverDiscovery> self(this);
    // Waits for the end of the round (timers woken by the signal, never a
    // queued wait on a signal that may come twice in a turn).
    const auto roundEnd = [this](std::chrono::milliseconds limit) -> QCoro::Task<> {
        // The timer bounds the wait. namesAsked or destroyed restart it at 0, so the wait ends on
        // the next loop turn.
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(limit);
        connect(this, &ReceiverDiscovery::namesAsked, &wake, [&wake] { wake.start(0); });
        // Nor does it outlast the discovery.
        connect(this, &QObject::destroyed, &wake, [&wake] { wake.start(0); });
        co_await wake;
    };
    if (m_asking) {
        co_await roundEnd(timeout + std::chrono::milliseconds(500));
        co_return;
    }
    const QList<CastReceiver> receivers = unnamed();
    if (receivers.isEmpty())
        co_return;
    m_asking = true;
    // All at once: each answer names its receiver as it comes.
    auto pending = std::make_shared<int>(int(receivers.size()));
    for (const CastReceiver &receiver : receivers) {
        // The coroutine lambda captures nothing and takes its values as parameters, so they live
        // in its frame after this loop ends.
        startTask(this, [](QPointer<ReceiverDiscovery> owner, CastReceiver r, QString sender, std::chrono::milliseconds limit,
           std::shared_ptr<int> left) -> QCoro::Task<> {
            // Passing the owner lets askReceiverName stop waiting if the discovery is destroyed.
            const std::optional<QString> name = co_await askReceiverName(r, sender, limit, owner.data());
            // The discovery may have gone during the wait; nothing of it is touched then.
            if (!owner)
                co_return;
            if (name)
                owner->nameReceiver(r, *name);
            if (--*left == 0) {
                owner->m_asking = false;
                emit owner->namesAsked();
            }
        }(self, receiver, senderName, timeout, pending), TaskFailures::Ignore);
    }
    // Waits only while the round is open and the object alive. The extra 500 ms lets the tasks'
    // own timeouts end first.
    if (self && m_asking)
        co_await roundEnd(timeout + std::chrono::milliseconds(500));
}

namespace {

// One hello on its own connection, for askReceiverName.
class NameProbe : public QObject {
    Q_OBJECT
public:
    // Frames and messages are capped at 256 KiB. The hello goes out as soon as the socket
    // connects. Any reply emits done, but only one with ok true sets the name, trimmed and cut to
    // 200 characters. Malformed JSON and other message types are ignored; a disconnection also
    // emits done.
    NameProbe(const CastReceiver &receiver, const QString &senderName)
    {
        socket.setMaxAllowedIncomingFrameSize(256 * 1024);
        socket.setMaxAllowedIncomingMessageSize(256 * 1024);
        json::object hello;
        hello["type"] = "hello";
        hello["id"] = 1;
        hello["sender"] = toJson(senderName);
        hello["version"] = 1;
        const QString text = QString::fromUtf8(jsonBytes(hello));
        connect(&socket, &QWebSocket::connected, this, [this, text] { socket.sendTextMessage(text); });
        connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString &message) {
            json::value value;
            try {
                value = parseJson(message.toStdString());
            } catch (const std::exception &) {
                return;
            }
            if (!value.is_object() || textOf(value.get_object(), "type") != QLatin1String("reply"))
                return;
            const json::value *ok = value.get_object().if_contains("ok");
            if (ok && ok->is_bool() && ok->get_bool())
                name = textOf(value.get_object(), "name").trimmed().left(200);
            emit done();
        });
        connect(&socket, &QWebSocket::disconnected, this, &NameProbe::done);
        socket.open(receiver.url());
    }

    QWebSocket socket;
    QString name;

signals:
    void done();
};

} // namespace

// The probe has no parent, so its release is handled here. The wait ends at the timeout, at done,
// or when asker is destroyed. If the asker is gone the socket is aborted without a close frame.
// Otherwise an open socket is closed and the probe deleted on disconnection or after 2 s. An empty
// name gives nullopt.
QCoro::Task<std::optional<QString>> askReceiverName(CastReceiver receiver, QString senderName,
                                                    std::chrono::milliseconds timeout, QObject *asker)
{
    auto *probe = new NameProbe(receiver, senderName);
    QPointer<NameProbe> alive(probe);
    // Records whether an asker was given at all, since a null QPointer cannot tell never-given
    // from destroyed.
    const bool asked = asker;
    QPointer<QObject> stillAsking(asker);
    {
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(timeout);
        QObject::connect(probe, &NameProbe::done, &wake, [&wake] { wake.start(0); });
        if (asker)
            QObject::connect(asker, &QObject::destroyed, &wake, [&wake] { wake.start(0); });
        co_await wake;
    }
    if (!alive)
        co_return std::nullopt;
    if (asked && !stillAsking) {
        // Nobody wants the answer any more: no goodbye either.
        probe->socket.disconnect(probe);
        probe->socket.abort();
        probe->deleteLater();
        co_return std::nullopt;
    }
    const QString name = probe->name;
    // Dropping the probe's handlers first keeps the coming disconnection from emitting done after
    // the wait has ended.
    probe->socket.disconnect(probe);
    if (probe->socket.state() == QAbstractSocket::ConnectedState) {
        // The close frame goes out before the probe is released.
        QObject::connect(&probe->socket, &QWebSocket::disconnected, probe, &QObject::deleteLater);
        QTimer::singleShot(2000, probe, &QObject::deleteLater);
        probe->socket.close();
    } else {
        probe->socket.abort();
        probe->deleteLater();
    }
    if (name.isEmpty())
        co_return std::nullopt;
    co_return name;
}

// Entries are identified by interface, protocol, name and domain. A repeat at the same address
// changes nothing, a new address replaces the entry, and an unknown identity is appended. Only the
// last two cases emit changed.
void ReceiverDiscovery::announced(Announced entry)
{
    for (Announced &known : m_announced) {
        if (known.interface == entry.interface && known.protocol == entry.protocol && known.name == entry.name
            && known.domain == entry.domain) {
            if (known.receiver.sameAddress(entry.receiver))
                return;
            known = std::move(entry);
            emit changed();
            return;
        }
    }
    m_announced.append(std::move(entry));
    emit changed();
}

// Removes every entry with that identity and emits changed only if something was removed.
void ReceiverDiscovery::withdrawn(int interface, int protocol, const QString &name, const QString &domain)
{
    const qsizetype removed = m_announced.removeIf([&](const Announced &known) {
        return known.interface == interface && known.protocol == protocol && known.name == name
               && known.domain == domain;
    });
    if (removed > 0)
        emit changed();
}

// Emits nothing when already empty, so repeated failures do not signal again.
void ReceiverDiscovery::clearAnnounced()
{
    if (m_announced.isEmpty())
        return;
    m_announced.clear();
    emit changed();
}

} // namespace velunaris::host

#include "receiver_discovery.moc"
