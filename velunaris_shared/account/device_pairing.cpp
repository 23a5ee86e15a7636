/*
 * Turns text into a QR module matrix with libqrencode, paints it in whole device pixels, and runs
 * the phone pairing dialog. DevicePairDialogState requests a code once through start(), keeps the
 * reply's code, url and deviceSecret, then starts the poll timer, whose ticks launch poll() to
 * send the secret until the service reports authentication or the clock passes the expiry. On
 * success the store restores the account and finish() answers the DialogRequest. Once the dialog
 * is closed, by the user or by the request finishing, the timer stops and pending coroutines
 * return without changing the state. pairDevice opens the dialog through the context's DialogHost.
 */
#include "device_pairing.h"

#include "app_shell.h"
#include "service_paths.h"

#include <QPainter>
#include <QQuickWindow>
#include <QUrl>
#include <cmath>
#include <memory>
#include <qrencode.h>

namespace velunaris {

namespace {

const QString kUnavailable = QStringLiteral("Association indisponible.");
const QString kExpired = QStringLiteral("Code expiré. Ferme puis recommence.");

// True only for a present, non-empty string member; a number, null or missing key all count as
// absent.
bool isNonEmptyText(const json::object &obj, std::string_view key)
{
    const json::value *v = obj.if_contains(key);
    return v && v->is_string() && !v->get_string().empty();
}

} // namespace

// ---- QR code ----

QrMatrix qrEncode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The unique_ptr frees the libqrencode result with QRcode_free on every path, the throw below
    // included; version 0 lets the library pick the smallest version that fits.
    std::unique_ptr<QRcode, void (*)(QRcode *)> code(
        QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()), 0, QR_ECLEVEL_M),
        QRcode_free);
    // A null result means the text fits no QR version at medium correction.
    if (!code || code->width <= 0)
        throw AppError(QStringLiteral("Adresse trop longue pour un code QR."));
    QrMatrix matrix;
    matrix.size = code->width;
    matrix.dark.resize(std::size_t(code->width) * std::size_t(code->width));
    // Each module byte carries flags in its upper bits; only bit 0 says whether the module is
    // dark.
    for (std::size_t i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = (code->data[i] & 1) != 0;
    return matrix;
}

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
    setOpaquePainting(false);
}

void QrCodeItem::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    try {
        // An empty text, like a failed encoding, leaves a size-0 matrix, so valid() is false and
        // paint() draws nothing; the error does not escape the property setter.
        m_matrix = text.isEmpty() ? QrMatrix() : qrEncode(text);
    } catch (const AppError &) {
        m_matrix = QrMatrix();
    }
    emit textChanged();
    update();
}

void QrCodeItem::paint(QPainter *painter)
{
    if (m_matrix.size <= 0)
        return;
    // Work in device pixels so that every module is a whole number of them.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int modules = m_matrix.size + 2 * kQrQuietZone;
    // Example: a 25-module code plus 4 quiet modules on each side is 33; a 100×120 item at ratio 2
    // gives side 200 and module 6, so drawn is 198, left is floor((200-198)/2)=1 and top is
    // floor((240-198)/2)=21.
    const int side = int(std::floor(std::min(width(), height()) * ratio));
    const int module = side / modules;
    // Below one device pixel per module the code cannot be drawn, so nothing is painted.
    if (module < 1)
        return;
    const int drawn = module * modules;
    const int left = int(std::floor((width() * ratio - drawn) / 2));
    const int top = int(std::floor((height() * ratio - drawn) / 2));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    // After this scale the rectangles below are given in device pixels.
    painter->scale(1 / ratio, 1 / ratio);
    // The white square covers the quiet zone; dark modules are offset by kQrQuietZone modules
    // inside it.
    painter->fillRect(QRect(left, top, drawn, drawn), Qt::white);
    for (int y = 0; y < m_matrix.size; ++y) {
        for (int x = 0; x < m_matrix.size; ++x) {
            if (m_matrix.at(x, y))
                painter->fillRect(QRect(left + (x + kQrQuietZone) * module, top + (y + kQrQuietZone) * module, module,
                                        module),
                                  Qt::black);
        }
    }
    painter->restore();
}

// ---- the pairing dialog ----

DevicePairDialogState::DevicePairDialogState(QObject *parent)
    : QObject(parent), m_clock([] { return std::chrono::steady_clock::now(); })
{
    // The timer only starts once create() has a usable code.
    m_pollTimer.setInterval(pollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &DevicePairDialogState::tick);
}

DevicePairDialogState::~DevicePairDialogState()
{
    m_pollTimer.stop();
}

void DevicePairDialogState::setStore(AppData *store)
{
    if (m_store == store)
        return;
    m_store = store;
    emit storeChanged();
    emit changed();
}

void DevicePairDialogState::setRequest(DialogRequest *request)
{
    if (m_request == request)
        return;
    m_request = request;
    // When the request finishes from the host's side, the state counts as closed and polling
    // stops; closed() also checks isFinished() for a request that had already finished.
    if (request)
        connect(request, &DialogRequest::finished, this, [this] {
            m_closed = true;
            m_pollTimer.stop();
        });
    emit storeChanged();
}

QString DevicePairDialogState::code() const
{
    return m_pairing ? textOf(*m_pairing, "code") : QString();
}

QString DevicePairDialogState::url() const
{
    return m_pairing ? textOf(*m_pairing, "url") : QString();
}

QString DevicePairDialogState::hint() const
{
    // The host's name for the service; the pairing address's own host when
    // the host did not give one.
    // A service on another port than HTTPS's own is named with its port,
    // so that the address typed on the phone reaches it.
    QString host = m_store ? m_store->serviceHost() : QString();
    // Without a store the port defaults to HTTPS's 443.
    int port = m_store ? m_store->servicePort() : 443;
    if (host.isEmpty()) {
        const QUrl address(url());
        host = address.host();
        port = address.port(443);
    }
    // Example: host "tv.local" with port 8080 gives "Ou ouvre tv.local:8080/associer …".
    if (port != 443)
        host += QLatin1Char(':') + QString::number(port);
    return QStringLiteral("Ou ouvre ") + host
           + QStringLiteral("/associer et saisis ce code. Valable 5 minutes. Aucun mot de passe sur la TV.");
}

void DevicePairDialogState::start()
{
    // Later calls do nothing, so one state requests at most one code.
    if (m_started)
        return;
    m_started = true;
    startTask(this, create(), TaskFailures::Ignore);
}

QCoro::Task<> DevicePairDialogState::create()
{
    QPointer<DevicePairDialogState> self(this);
    QPointer<AppData> store(m_store);
    std::optional<json::object> reply;
    try {
        if (!store)
            throw AppError(kUnavailable);
        reply = co_await store->bridge().request(paths::pairCreate, json::value(json::object()));
    } catch (...) {
        reply.reset();
    }
    // A reply arriving after the dialog closed is dropped and the phase stays unchanged.
    if (!self || self->closed())
        co_return;
    // A reply without a code, an address or a secret is as good as none.
    if (!reply || !isNonEmptyText(*reply, "code") || !isNonEmptyText(*reply, "url")
        || !isNonEmptyText(*reply, "deviceSecret")) {
        m_phase = Failed;
        m_error = kUnavailable;
        emit changed();
        co_return;
    }
    m_pairing = std::move(reply);
    // The validity window starts when the code arrives, not when it was requested.
    m_expiresAt = m_clock() + validity;
    m_phase = Waiting;
    emit changed();
    m_pollTimer.start();
}

void DevicePairDialogState::tick()
{
    startTask(this, poll(), TaskFailures::Ignore);
}

QCoro::Task<> DevicePairDialogState::poll()
{
    // m_polling keeps ticks from overlapping when a request outlasts the interval; nothing is sent
    // once the phase is Failed or Expired.
    if (m_polling || closed() || !m_pairing || m_phase != Waiting)
        co_return;
    // With 300 s validity and 4 s ticks, expiry is noticed at the first tick after the 300 s; the
    // timer stops for good.
    if (m_clock() > m_expiresAt) {
        m_pollTimer.stop();
        m_phase = Expired;
        m_error = kExpired;
        emit changed();
        co_return;
    }
    m_polling = true;
    QPointer<DevicePairDialogState> self(this);
    QPointer<AppData> store(m_store);
    try {
        if (!store)
            throw AppError(kUnavailable);
        json::object body;
        // create() has already checked that deviceSecret is a non-empty string, so at() finds it.
        body["deviceSecret"] = m_pairing->at("deviceSecret");
        const json::object reply = co_await store->bridge().request(paths::pairPoll, json::value(std::move(body)));
        const json::value *authenticated = reply.if_contains("authenticated");
        // Anything but a true boolean, missing, false or a string, keeps the dialog waiting.
        if (authenticated && authenticated->is_bool() && authenticated->get_bool()) {
            if (self)
                self->m_pollTimer.stop();
            // The host holds the session now: the account is restored even
            // when the dialog has been closed meanwhile.
            if (store)
                co_await store->restoreAccount();
            // If the dialog closed during the restore, the request is left alone.
            if (self && !self->closed())
                self->finish(true);
        }
    } catch (...) {
        // Retried at the next tick, until the code expires.
    }
    // Cleared after failures too, so the next tick can poll again.
    if (self)
        self->m_polling = false;
}

void DevicePairDialogState::close()
{
    finish(false);
}

void DevicePairDialogState::finish(bool paired)
{
    // Only the first of close(), a success or a repeated close emits closeRequested and answers
    // the request.
    if (m_closed)
        return;
    m_closed = true;
    m_pollTimer.stop();
    emit closeRequested();
    if (!m_request)
        return;
    // A pairing answers true; close() dismisses without an answer.
    if (paired)
        m_request->answer(true);
    else
        m_request->dismiss();
}

QCoro::Task<> pairDevice(QObject *context, AppData &store)
{
    // Without a dialog host for this context nothing opens and the task completes at once.
    DialogHost *dialogs = DialogHost::forContext(context);
    if (!dialogs)
        co_return;
    QVariantMap properties;
    properties.insert(QStringLiteral("store"), QVariant::fromValue(&store));
    co_await dialogs->ask(QStringLiteral("DevicePairDialog"), properties);
}

} // namespace velunaris
