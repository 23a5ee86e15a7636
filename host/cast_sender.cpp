/*
 * Implements the host side of a TV cast session. CastSender opens a QWebSocket to the receiver,
 * sends a hello and becomes Connected once the reply says ok. Every request gets a fresh id and a
 * ReplyWaiter kept in m_waiters; handleMessage settles or fails the waiter whose id a reply or
 * error carries, and folds pushed statuses into m_reported, bumping m_revision so that
 * waitForChange wakes. m_session is the number of the current session, so coroutines resuming
 * after a disconnect or a newer connectTo can tell they are stale, and the shared m_alive flag
 * tells them the sender itself is gone. A link lost while Connected turns the session Suspended,
 * keeps a resume offer and runs reconnect.
 */
#include "cast_sender.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <cmath>

namespace velunaris::host {

namespace {

// Codes of the failures that only travel inside the sender.
const QString kLost = QStringLiteral("cast-lost");
// Neither code leaves the sender as it is on the way through exchange, which rewraps both as
// "cast" failures; openConnection turns kLost into a message naming the receiver.
const QString kTimeout = QStringLiteral("cast-timeout");

// Wraps a message into a HostError with the code "cast", the code of the failures callers of the
// sender see.
HostError castFailure(const QString &message)
{
    return HostError(QStringLiteral("cast"), message);
}

QString lostMessage()
{
    return QStringLiteral("La connexion à la TV a été interrompue.");
}

} // namespace

// One request waiting for the receiver's reply of the same id.
class ReplyWaiter : public QObject {
    Q_OBJECT
public:
    // The id is the one sent in the request; handleMessage finds the waiter by it in m_waiters.
    explicit ReplyWaiter(qint64 id) : id(id) {}

    // The first of settle or fail wins and later calls are ignored, so a reply that arrives after
    // a timeout or a loss changes nothing.
    void settle(json::object answer)
    {
        if (done)
            return;
        done = true;
        reply = std::move(answer);
        // settled is the signal awaitReply waits on; emitting it wakes that coroutine.
        emit settled();
    }
    void fail(QString code, QString message)
    {
        if (done)
            return;
        done = true;
        failureCode = std::move(code);
        failure = std::move(message);
        emit settled();
    }

    const qint64 id;
    // Also set by awaitReply when the wait times out, which turns away any later settle or fail.
    bool done = false;
    json::object reply;
    QString failureCode;
    QString failure;

signals:
    void settled();
};

// Worked values: attempt 0 waits 500 ms (a negative attempt too), attempts 1 to 10 wait 1000 ms,
// attempt 11 gives step 1 and 2000 ms, 12 gives 4000, 13 gives 8000, 14 gives 16000, and 15
// onwards 30000 ms.
std::chrono::milliseconds reconnectDelay(int attempt)
{
    using std::chrono::milliseconds;
    if (attempt <= 0)
        return milliseconds(500);
    if (attempt <= 10)
        return milliseconds(1000);
    const int step = attempt - 10; // 1, 2, 3 …
    // Capping here also keeps the shift below from growing with the attempt count.
    if (step >= 5)
        return milliseconds(30000);
    // step is 1 to 4 here, so the shift yields 2000 to 16000 ms.
    return milliseconds(1000 << step);
}

CastSender::CastSender(QString senderName, QObject *parent) : QObject(parent), m_senderName(std::move(senderName))
{
}

// The flag is shared, not owned: coroutines keep their own copy of m_alive and can read it after
// the sender is freed.
CastSender::~CastSender()
{
    // Waits still running see that the sender is gone when they resume
    // (their own timeouts end them).
    *m_alive = false;
    if (m_socket) {
        // Cut first so that abort's disconnected or error signals do not reach connectionLost on a
        // sender being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

// Builds the public status from the state and the last report, checking each reported value's type
// before passing it on.
json::object CastSender::status() const
{
    json::object s;
    s["connected"] = m_state == State::Connected;
    s["suspended"] = m_state == State::Suspended;
    // Idle and connecting answers hold only the two flags, with no device and no revision.
    if (m_state != State::Connected && m_state != State::Suspended)
        return s;
    // The receiver's values are checked one by one: a wrong type is left out
    // rather than passed on.
    QString device;
    // The device name is taken from the latest status first, then from the hello reply, then from
    // the receiver's listed name; a name that is blank after trimming falls through to the next.
    if (const json::value *d = m_reported.if_contains("device"); d && d->is_string())
        device = fromJson(d->get_string()).trimmed();
    if (device.isEmpty())
        device = m_deviceName;
    if (device.isEmpty() && m_receiver)
        device = m_receiver->name;
    s["device"] = toJson(device);
    // Missing or non-boolean flags become false, so the checks further down may call as_bool on
    // them without failing.
    for (const char *key : {"hasMedia", "paused", "buffering", "loading"}) {
        const json::value *v = m_reported.if_contains(key);
        s[key] = v && v->is_bool() && v->get_bool();
    }
    if (const json::value *e = m_reported.if_contains("error"); e && e->is_string() && !e->get_string().empty())
        s["error"] = *e;
    if (const json::value *data = m_reported.if_contains("data"); data && data->is_object())
        s["data"] = *data;
    // Example: a report of 42.0 received 700 ms ago while the TV plays gives 42.7; 5 s after the
    // report the addition stops at 2 s, giving 44.0. A value that is not a finite number is left
    // out; when suspended or not playing the reported value passes unchanged.
    if (const json::value *p = m_reported.if_contains("relativePosition"); p) {
        if (const std::optional<double> n = jsonNumber(*p); n && std::isfinite(*n)) {
            // Reported once a second: moved on to now while the TV plays.
            const bool playing = s.at("hasMedia").as_bool() && !s.at("paused").as_bool()
                                 && !s.at("buffering").as_bool() && !s.at("loading").as_bool();
            if (playing && m_state == State::Connected && m_reportedAt.isValid())
                s["relativePosition"] = *n + std::min(m_reportedAt.elapsed(), qint64(2000)) / 1000.0;
            else
                s["relativePosition"] = *p;
        }
    }
    if (const json::value *c = m_reported.if_contains("completed"); c && c->is_object())
        s["completed"] = *c;
    // A segment whose prompt the TV shows: its kind and prompt text only.
    if (const json::value *g = m_reported.if_contains("segment"); g && g->is_object() && s.at("hasMedia").as_bool()) {
        const json::value *k = g->get_object().if_contains("kind");
        const json::value *p = g->get_object().if_contains("prompt");
        const QString kind = k && k->is_string() ? fromJson(k->get_string()) : QString();
        const QString prompt = p && p->is_string() ? fromJson(p->get_string()).left(80) : QString();
        if (!kind.isEmpty() && !prompt.isEmpty())
            s["segment"] = json::object{{"kind", toJson(kind.left(16))}, {"prompt", toJson(prompt)}};
    }
    // The TV came back idle: what it played is offered again.
    if (!m_resume.empty() && m_state == State::Connected && !s.at("hasMedia").as_bool()
        && !s.at("loading").as_bool())
        s["resume"] = m_resume;
    // A watcher passes this number back to waitForChange as `since`.
    s["revision"] = m_revision;
    return s;
}

// Completes at once when a change already came after the caller's revision. Otherwise a
// single-shot timer set to the limit is restarted at zero by the first statusChanged. Completion
// does not prove a change: after the limit the revision may still equal `since`, so the caller
// reads the status again either way.
QCoro::Task<> CastSender::waitForChange(qint64 since, std::chrono::milliseconds limit)
{
    if (m_revision > since)
        co_return;
    // A timer woken by the first change: changes in a row wake it once.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(limit);
    // The connection belongs to the local timer and goes with it when the coroutine ends;
    // restarting at 0 makes several changes in one turn wake it once.
    connect(this, &CastSender::statusChanged, &wake, [&wake] { wake.start(0); });
    co_await wake;
}

// Only a suspended session reacts; reconnect restarts its wait at zero on retryRequested.
void CastSender::retryNow()
{
    if (m_state == State::Suspended)
        emit retryRequested();
}

// Each call counts as a status change, even when the state stays the same.
void CastSender::setState(State state)
{
    m_state = state;
    ++m_revision;
    emit statusChanged();
}

// In the coroutines that call it, the throw becomes the failure of their task before anything is
// sent.
void CastSender::requireSession() const
{
    if (m_state == State::Suspended)
        throw castFailure(QStringLiteral("La liaison avec la TV est interrompue. Reconnexion en cours…"));
    if (m_state != State::Connected || !m_socket)
        throw castFailure(QStringLiteral("Aucune TV n’est connectée."));
}

// Any non-idle session, connecting and suspended included, is ended first through disconnect; the
// alive check that follows is needed because the sender may have been destroyed during that wait.
QCoro::Task<> CastSender::connectTo(CastReceiver receiver)
{
    auto alive = m_alive;
    if (m_state != State::Idle)
        co_await disconnect();
    if (!*alive)
        co_return;
    // The session number is taken after the old session ended, so its coroutines see a mismatch;
    // m_receiver must be set before openConnection, which reads it.
    const int session = ++m_session;
    m_receiver = receiver;
    m_reported = {};
    m_resume = {};
    m_deviceName.clear();
    setState(State::Connecting);
    try {
        co_await openConnection(session);
    } catch (...) {
        // Only a session still current is reset to Idle; one already replaced by a newer connectTo
        // or ended by a disconnect is left alone. The failure is passed on either way.
        if (*alive && session == m_session) {
            dropSocket(false);
            m_receiver.reset();
            setState(State::Idle);
        }
        throw;
    }
}

// Serves both the first connection and each reconnect attempt. The receiver is copied first
// because m_receiver may be reset during the wait; any socket left from before is dropped without
// a close frame.
QCoro::Task<> CastSender::openConnection(int session)
{
    auto alive = m_alive;
    const CastReceiver receiver = *m_receiver;
    dropSocket(false);
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingFrameSize(kCastIncomingLimit);
    socket->setMaxAllowedIncomingMessageSize(kCastIncomingLimit);
    m_socket = socket;
    // The lambdas capture their socket so that messages from a socket already replaced or dropped
    // are ignored.
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        if (socket == m_socket)
            handleMessage(text);
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { connectionLost(socket); });
    // A close and a socket error both reach connectionLost; a second call for the same socket
    // finds m_socket already cleared and returns.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] { connectionLost(socket); });

    const qint64 id = m_nextId++;
    json::object hello;
    hello["type"] = "hello";
    hello["id"] = id;
    hello["sender"] = toJson(m_senderName);
    hello["version"] = 1;
    const QString text = QString::fromUtf8(jsonBytes(hello));
    // The hello goes out once the handshake completes; the connection lives on the socket and goes
    // with it.
    connect(socket, &QWebSocket::connected, socket, [socket, text] { socket->sendTextMessage(text); });
    auto waiter = expectReply(id);
    // The waiter is registered before the socket opens, so a quick reply always finds it.
    socket->open(receiver.url());

    json::object reply;
    try {
        reply = co_await awaitReply(waiter, m_timeouts.hello,
                                    QStringLiteral("La TV « %1 » ne répond pas.").arg(receiver.name));
    } catch (const HostError &e) {
        // The socket is dropped only if this attempt still owns it. A loss becomes a failure
        // naming the receiver; a timeout keeps its own message and code.
        if (*alive && session == m_session && m_socket == socket)
            dropSocket(false);
        if (e.code() == kLost)
            throw castFailure(QStringLiteral("Connexion à la TV « %1 » impossible.").arg(receiver.name));
        throw;
    }
    // A hello answered for a session that has since ended or been replaced is not used.
    if (!*alive || session != m_session)
        throw castFailure(QStringLiteral("La connexion à cette TV a été abandonnée."));
    const json::value *ok = reply.if_contains("ok");
    // Anything but a boolean true in "ok" is a refusal: the socket closes with a close frame and
    // the receiver's error text, cut to 500 characters, is used when present.
    if (!ok || !ok->is_bool() || !ok->get_bool()) {
        dropSocket(true);
        const QString error = textOf(reply, "error").left(500);
        throw castFailure(error.isEmpty() ? QStringLiteral("La TV « %1 » a refusé la connexion.").arg(receiver.name)
                                          : error);
    }
    m_deviceName = textOf(reply, "name").trimmed().left(200);
    // receiverNamed fires only after Connected is announced, and only with a non-empty name cut to
    // 200 characters.
    setState(State::Connected);
    if (!m_deviceName.isEmpty())
        emit receiverNamed(receiver, m_deviceName);
}

// Loops until openConnection succeeds, the session number changes, the state leaves Suspended or
// the sender is destroyed. attempt counts from 0, so the first call waits 500 ms; a failed attempt
// leaves the state Suspended, is logged, and the next wait is longer.
QCoro::Task<> CastSender::reconnect(int session)
{
    auto alive = m_alive;
    for (int attempt = 0;; ++attempt) {
        // The delay, or less when the receiver announces itself meanwhile.
        // (A timer woken by the signal: announcements in a row wake it once.)
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(reconnectDelay(attempt));
        connect(this, &CastSender::retryRequested, &wake, [&wake] { wake.start(0); });
        // A sender that goes ends the wait at once, not at the delay's end.
        connect(this, &QObject::destroyed, &wake, [&wake] { wake.start(0); });
        co_await wake;
        // Checked after every wait: disconnect and connectTo change m_session, and a success
        // leaves Suspended.
        if (!*alive || session != m_session || m_state != State::Suspended)
            co_return;
        try {
            co_await openConnection(session);
            co_return;
        } catch (const std::exception &e) {
            if (!*alive || session != m_session)
                co_return;
            qInfo("Reconnexion à la TV : %s", e.what());
        }
    }
}

// A connected receiver is told first and any failure is ignored; a connecting or suspended session
// sends nothing. The session then ends locally, unless another one began during the wait, which is
// left standing.
QCoro::Task<> CastSender::disconnect()
{
    auto alive = m_alive;
    const int session = m_session;
    if (m_state == State::Connected && m_socket) {
        try {
            co_await exchange(QStringLiteral("disconnect"), {}, m_timeouts.command,
                              QStringLiteral("La TV ne répond pas."));
        } catch (const HostError &) {
            // The session ends on this side whatever the receiver says.
        }
        if (!*alive || session != m_session)
            co_return;
    }
    endSession();
}

// "disconnect" goes through disconnect and so never fails; any action other than the four listed
// is refused before the session is checked.
QCoro::Task<> CastSender::control(QString action)
{
    if (action == QLatin1String("disconnect")) {
        co_await disconnect();
        co_return;
    }
    if (action != QLatin1String("play") && action != QLatin1String("pause") && action != QLatin1String("stop")
        && action != QLatin1String("skip"))
        throw castFailure(QStringLiteral("Commande de diffusion inconnue."));
    requireSession();
    // Stopping withdraws the resume offer before the command is sent, and counts as a status
    // change.
    if (action == QLatin1String("stop") && !m_resume.empty()) {
        m_resume = {};
        ++m_revision;
        emit statusChanged();
    }
    co_await exchange(action, {}, m_timeouts.command, QStringLiteral("La TV ne répond pas. Réessayez."));
}

// Loading any title withdraws the resume offer, also as a status change.
QCoro::Task<> CastSender::load(json::object data, bool autoplay)
{
    requireSession();
    if (!m_resume.empty()) {
        m_resume = {};
        ++m_revision;
        emit statusChanged();
    }
    json::object fields;
    fields["data"] = std::move(data);
    fields["autoplay"] = autoplay;
    co_await exchange(QStringLiteral("load"), std::move(fields), m_timeouts.load,
                      QStringLiteral("La TV n’a pas chargé le titre à temps."));
}

// Fails with "cast" when there is no connected session, when the message is too large, on loss or
// timeout, or when the reply lacks a true "ok"; the reply's error text, cut to 500 characters, is
// used when present.
QCoro::Task<json::object> CastSender::exchange(QString type, json::object fields, std::chrono::milliseconds timeout,
                                               QString timeoutMessage)
{
    requireSession();
    // Ids keep growing across sessions, so a late reply of an ended session never matches a newer
    // waiter.
    const qint64 id = m_nextId++;
    json::object message;
    message["type"] = toJson(type);
    message["id"] = id;
    for (auto &field : fields)
        message[field.key()] = std::move(field.value());
    const QByteArray bytes = jsonBytes(message);
    // Measured on the UTF-8 bytes, before any waiter is registered, so a refused message leaves
    // nothing behind.
    if (bytes.size() > kCastMessageLimit)
        throw castFailure(QStringLiteral("Les informations de ce titre sont trop volumineuses pour la TV."));
    auto waiter = expectReply(id);
    m_socket->sendTextMessage(QString::fromUtf8(bytes));
    json::object reply;
    try {
        reply = co_await awaitReply(waiter, timeout, timeoutMessage);
    } catch (const HostError &e) {
        if (e.code() == kLost || e.code() == kTimeout)
            throw castFailure(e.message());
        throw;
    }
    const json::value *ok = reply.if_contains("ok");
    if (ok && ok->is_bool() && ok->get_bool())
        co_return reply;
    const QString error = textOf(reply, "error").left(500);
    throw castFailure(error.isEmpty() ? QStringLiteral("La TV a refusé la demande.") : error);
}

// The waiter stays in the table until its reply or error arrives, awaitReply removes it, or
// failWaiters empties the table.
std::shared_ptr<ReplyWaiter> CastSender::expectReply(qint64 id)
{
    auto waiter = std::make_shared<ReplyWaiter>(id);
    m_waiters.insert(id, waiter);
    return waiter;
}

// The shared pointer keeps the waiter alive across the wait even when failWaiters has already
// emptied the table. Afterwards the entry is removed only if it is still this waiter and the
// sender still lives.
QCoro::Task<json::object> CastSender::awaitReply(std::shared_ptr<ReplyWaiter> waiter,
                                                 std::chrono::milliseconds timeout, QString timeoutMessage)
{
    auto alive = m_alive;
    // Skipped when the waiter settled before the wait began.
    if (!waiter->done)
        co_await qCoro(waiter.get(), &ReplyWaiter::settled, timeout);
    if (*alive && m_waiters.value(waiter->id) == waiter)
        m_waiters.remove(waiter->id);
    // Not done after the wait means the limit passed; marking it done makes a late reply ignored.
    if (!waiter->done) {
        waiter->done = true;
        throw HostError(kTimeout, timeoutMessage);
    }
    if (!waiter->failureCode.isEmpty())
        throw HostError(waiter->failureCode, waiter->failure);
    co_return std::move(waiter->reply);
}

// Text that does not parse, or is not an object, is dropped. Replies and errors are matched by an
// integer id; without a matching waiter a reply is ignored and an error only logged.
void CastSender::handleMessage(const QString &text)
{
    json::value value;
    try {
        value = parseJson(text.toStdString());
    } catch (const AppError &) {
        qWarning("Message illisible reçu de la TV.");
        return;
    }
    if (!value.is_object())
        return;
    json::object &message = value.get_object();
    const QString type = textOf(message, "type");
    if (type == QLatin1String("status")) {
        // "type" is removed so the stored report holds only the receiver's values and compares
        // equal across identical pushes.
        message.erase("type");
        m_reportedAt.start();
        // Playing again (the link dropped, the TV did not stop): nothing to
        // offer. The offer stays until a status says what the TV does.
        if (const json::value *media = message.if_contains("hasMedia"); media && media->is_bool() && media->get_bool())
            m_resume = {};
        // An identical status does not bump the revision, though m_reportedAt has already
        // restarted, so the position is moved on from the latest report.
        if (message != m_reported) {
            m_reported = std::move(message);
            ++m_revision;
            emit statusChanged();
        }
        return;
    }
    const json::value *idValue = message.if_contains("id");
    const std::optional<std::int64_t> id =
        idValue && idValue->is_int64() ? std::optional<std::int64_t>(idValue->get_int64()) : std::nullopt;
    const std::shared_ptr<ReplyWaiter> waiter = id ? m_waiters.value(*id) : nullptr;
    if (type == QLatin1String("reply")) {
        if (waiter) {
            m_waiters.remove(*id);
            waiter->settle(std::move(message));
        }
    } else if (type == QLatin1String("error")) {
        const QString error = textOf(message, "message").left(500);
        if (waiter) {
            m_waiters.remove(*id);
            // Errors from the receiver keep the code "cast", which exchange passes through
            // unchanged.
            waiter->fail(QStringLiteral("cast"), error.isEmpty() ? QStringLiteral("La TV a refusé la demande.") : error);
        } else {
            qWarning("La TV signale : %s", qPrintable(error));
        }
    }
}

// Only the current socket counts. Since this runs inside one of the socket's signals, it is
// aborted and freed later rather than deleted here. From Connecting nothing more happens than
// failing the waiters: the hello wait then ends connectTo with a failure.
void CastSender::connectionLost(QWebSocket *socket)
{
    if (socket != m_socket)
        return;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (m_state == State::Connected) {
        // What the TV plays, at its last known position: offered again if
        // the TV comes back without it (it restarted).
        const json::object now = status();
        // status is read before the state changes, so the position still includes the time since
        // the last report.
        if (const json::value *data = now.if_contains("data");
            data && data->is_object() && now.at("hasMedia").as_bool()) {
            json::object resume = data->get_object();
            // Example: an offset of 120 plus a relative position of 35.6 gives 155.6, floored to
            // 155. Past the end, with a duration of 3600, the position is held at 3599.9 and
            // floored to 3599. A negative or non-finite sum starts at 0.
            const double duration = jsonNumber(resume.contains("duration") ? resume.at("duration") : json::value())
                                        .value_or(0);
            double position = jsonNumber(resume.contains("offset") ? resume.at("offset") : json::value()).value_or(0)
                              + jsonNumber(now.contains("relativePosition") ? now.at("relativePosition") : json::value())
                                    .value_or(0);
            if (!std::isfinite(position) || position < 0)
                position = 0;
            if (std::isfinite(duration) && duration > 0)
                position = std::min(position, duration - 0.1);
            resume["offset"] = std::int64_t(std::floor(std::max(position, 0.0)));
            m_resume = std::move(resume);
        }
        // The TV goes on; this side keeps the session and calls again.
        setState(State::Suspended);
        // reconnect is not awaited: its task runs on its own with the current session number.
        reconnect(m_session);
    }
    // The waiters fail after the state change, so a coroutine woken by the failure already sees
    // Suspended.
    failWaiters(lostMessage());
}

void CastSender::failWaiters(const QString &message)
{
    // Failing a wait resumes its coroutine at once, which may start new
    // ones: the table is emptied first.
    const auto waiters = std::exchange(m_waiters, {});
    for (const auto &waiter : waiters)
        waiter->fail(kLost, message);
}

// A close frame is sent only when the handshake is done; the socket then deletes itself on
// disconnected, or after 2 s at the latest. Cutting its signals to this first means dropping never
// reaches connectionLost or handleMessage.
void CastSender::dropSocket(bool politely)
{
    QWebSocket *socket = m_socket;
    if (!socket)
        return;
    m_socket = nullptr;
    socket->disconnect(this);
    if (politely && socket->state() == QAbstractSocket::ConnectedState) {
        // The close frame goes out before the socket is released.
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(2000, socket, &QObject::deleteLater);
        socket->close();
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

// The session number is bumped first so that every coroutine of the old session sees a mismatch
// when it resumes; waiters fail with kLost before the fields are cleared and Idle is announced.
void CastSender::endSession()
{
    ++m_session;
    dropSocket(true);
    failWaiters(QStringLiteral("La session de diffusion est terminée."));
    m_receiver.reset();
    m_reported = {};
    m_resume = {};
    m_deviceName.clear();
    setState(State::Idle);
}

} // namespace velunaris::host

#include "cast_sender.moc"
