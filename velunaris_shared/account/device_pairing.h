#pragma once

// Signing a device in from a phone: the pairing dialog's state, the QR code
// of the pairing address, and the function that opens the dialog.

#include "app_data.h"
#include "dialog_host.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace velunaris {

// The modules of a QR code, row by row (true = dark), without quiet zone.
struct QrMatrix {
    int size = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const { return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
};

// Encodes `text` (UTF-8, byte mode, medium error correction). Fails with
// an AppError when the text cannot be encoded (too long).
QrMatrix qrEncode(const QString &text);

// Width of the light border around a QR code, in modules.
inline constexpr int kQrQuietZone = 4;

// Draws the QR code of `text` as square modules on a white square, quiet
// zone included. Modules are whole device pixels at any scale, so the code
// stays sharp; the square is centred in the item.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY textChanged)

public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool valid() const { return m_matrix.size > 0; }

    void paint(QPainter *painter) override;

signals:
    void textChanged();

private:
    QString m_text;
    QrMatrix m_matrix;
};

// State of `DevicePairDialog`: asks the service for a code, shows it while
// polling every 4 seconds for the confirmation, restores the account once it
// is confirmed and closes. The code is valid for 5 minutes, measured on the
// device from the moment the code arrived. The device secret stays here: it
// is sent with each poll and never shown.
class DevicePairDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velunaris::AppData *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(velunaris::DialogRequest *request READ request WRITE setRequest NOTIFY storeChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString url READ url NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)

public:
    enum Phase { Creating, Waiting, Failed, Expired };
    Q_ENUM(Phase)

    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds validity{300};
    static constexpr std::chrono::milliseconds pollInterval{4000};

    explicit DevicePairDialogState(QObject *parent = nullptr);
    ~DevicePairDialogState() override;

    AppData *store() const { return m_store; }
    void setStore(AppData *store);
    DialogRequest *request() const { return m_request; }
    void setRequest(DialogRequest *request);
    // The clock that measures the code's validity (tests drive their own).
    void setClock(Clock clock) { m_clock = std::move(clock); }

    Phase phase() const { return m_phase; }
    QString error() const { return m_error; }
    QString code() const;
    QString url() const;
    // "Ou ouvre HOST/associer et saisis ce code. …"
    QString hint() const;
    bool polling() const { return m_polling; }
    const QTimer &pollTimer() const { return m_pollTimer; }

    // Obtains a code (once; the dialog calls it when it opens).
    Q_INVOKABLE void start();
    // One tick of the poll timer.
    void tick();
    // "Fermer", escape, back: the dialog closes without an answer.
    Q_INVOKABLE void close();

signals:
    void storeChanged();
    void changed();
    // The dialog should close now.
    void closeRequested();

private:
    QCoro::Task<> create();
    QCoro::Task<> poll();
    void finish(bool paired);
    bool closed() const { return m_closed || (m_request && m_request->isFinished()); }

    QPointer<AppData> m_store;
    QPointer<DialogRequest> m_request;
    Clock m_clock;
    bool m_started = false;
    bool m_closed = false;
    Phase m_phase = Creating;
    QString m_error;
    std::optional<json::object> m_pairing;
    std::chrono::steady_clock::time_point m_expiresAt;
    QTimer m_pollTimer;
    bool m_polling = false;
};

// Opens the pairing dialog over the screen of `context` and completes when
// it has closed (signed in or not).
QCoro::Task<> pairDevice(QObject *context, AppData &store);

} // namespace velunaris
