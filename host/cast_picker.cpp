/*
 * Lets the user pick a cast receiver in a QML window. ReceiverListModel holds the rows, the
 * discovered receivers plus the sender's current one, and shows them through the name, detail and
 * current roles. CastPicker builds the window once from its own engine and reuses it; choose()
 * shows it and waits for finished, which pick() emits with a row's receiver and dismiss() with
 * none. While the window is open, changes from discovery or from the sender rebuild the model
 * through refresh().
 */
#include "cast_picker.h"

#include "cast_sender.h"
#include "tasks.h"
#include "errors.h"

#include <QCoroSignal>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace velunaris::host {

QString receiverDetail(const CastReceiver &receiver, bool current, bool suspended)
{
    // The current receiver's text wins over its address, with the reconnecting variant while the
    // session is suspended.
    if (current && suspended)
        return QStringLiteral("Reconnexion… · choisir pour se déconnecter");
    if (current)
        return QStringLiteral("Connectée · choisir pour se déconnecter");
    // A receiver named by its address until it tells its name.
    if (receiver.name == receiver.address())
        return QStringLiteral("TV indiquée par son adresse");
    return receiver.address();
}

void ReceiverListModel::update(QList<CastReceiver> receivers, std::optional<CastReceiver> current, bool suspended)
{
    // The session's receiver is listed even when nothing announces it any
    // more, so that it can always be disconnected.
    if (current && std::none_of(receivers.begin(), receivers.end(),
                                [&](const CastReceiver &r) { return r.sameAddress(*current); }))
        receivers.prepend(*current);
    // A full reset rather than row changes: every row, and which one is current, may differ.
    beginResetModel();
    m_rows = std::move(receivers);
    m_current = std::move(current);
    m_suspended = suspended;
    endResetModel();
}

int ReceiverListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ReceiverListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const CastReceiver &r = m_rows.at(index.row());
    const bool current = m_current && m_current->sameAddress(r);
    switch (role) {
    case NameRole:
        return r.name;
    case DetailRole:
        return receiverDetail(r, current, m_suspended);
    case CurrentRole:
        return current;
    default:
        return {};
    }
}

QHash<int, QByteArray> ReceiverListModel::roleNames() const
{
    return {{NameRole, "name"}, {DetailRole, "detail"}, {CurrentRole, "current"}};
}

CastPicker::CastPicker(ReceiverDiscovery *discovery, CastSender *sender, QObject *parent)
    : QObject(parent), m_discovery(discovery), m_sender(sender)
{
    connect(discovery, &ReceiverDiscovery::changed, this, &CastPicker::refresh);
    connect(sender, &CastSender::statusChanged, this, &CastPicker::refresh);
}

CastPicker::~CastPicker()
{
    // Deleted in the body, so the window goes before QObject's destructor deletes the engine that
    // made it, a child of this.
    delete m_window;
}

void CastPicker::refresh()
{
    if (!m_open || !m_discovery || !m_sender)
        return;
    m_model.update(m_discovery->receivers(), m_sender->receiver(), m_sender->suspended());
}

QCoro::Task<std::optional<CastReceiver>> CastPicker::choose()
{
    QPointer<CastPicker> self(this);
    // A second call while open brings the shown window forward and returns nullopt at once; the
    // first call still receives the choice.
    if (m_open) {
        m_window->raise();
        m_window->requestActivate();
        co_return std::nullopt;
    }
    if (!m_window) {
        if (!m_engine)
            m_engine = new QQmlEngine(this);
        QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/velunaris-host/CastPicker.qml")));
        QObject *made = component.createWithInitialProperties({{QStringLiteral("picker"), QVariant::fromValue(this)}});
        m_window = qobject_cast<QQuickWindow *>(made);
        // A failed or non-window object is deleted and HostError thrown; m_open is still false, so
        // a later call tries again.
        if (!m_window) {
            delete made;
            qWarning("%s", qPrintable(component.errorString()));
            throw HostError(QStringLiteral("cast"), QStringLiteral("Impossible d’afficher le choix de la TV."));
        }
    }
    m_open = true;
    // Cleared so that a choice from an earlier call is never returned.
    m_chosen.reset();
    refresh();
    // Receivers named by their address are asked their own name while the
    // picker shows: the rows change to it as the answers come.
    if (m_discovery && m_sender)
        startTask(m_discovery, m_discovery->askNames(m_sender->senderName(), m_sender->timeouts().name),
                  TaskFailures::Ignore);
    // Over the program's window, when there is one.
    for (QWindow *w : QGuiApplication::topLevelWindows()) {
        // The first visible top-level window without a transient parent, skipping the picker
        // itself.
        if (w != m_window && w->isVisible() && !w->transientParent()) {
            m_window->setTransientParent(w);
            break;
        }
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    // Ends too when the picker goes (with its host) before a choice.
    co_await untilSignal(this, &CastPicker::finished);
    // The picker was destroyed while waiting: no member may be touched.
    if (!self)
        co_return std::nullopt;
    // Closed before hiding, so a late pick() or dismiss() is ignored.
    m_open = false;
    if (m_window)
        m_window->hide();
    co_return m_chosen;
}

void CastPicker::pick(int row)
{
    // A row outside the model, or any pick while closed, is ignored without emitting finished.
    if (!m_open || row < 0 || row >= m_model.rowCount())
        return;
    m_chosen = m_model.receiverAt(row);
    emit finished();
}

void CastPicker::dismiss()
{
    if (!m_open)
        return;
    m_chosen.reset();
    emit finished();
}

} // namespace velunaris::host
