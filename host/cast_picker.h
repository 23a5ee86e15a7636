#pragma once

#include "receiver_discovery.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <optional>

class QQmlEngine;


namespace velunaris::host {

class CastSender;

// The rows of the TV picker: every receiver found, the one of the current
// session marked.
class ReceiverListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, DetailRole, CurrentRole };

    using QAbstractListModel::QAbstractListModel;

    void update(QList<CastReceiver> receivers, std::optional<CastReceiver> current, bool suspended);
    CastReceiver receiverAt(int row) const { return m_rows.value(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<CastReceiver> m_rows;
    std::optional<CastReceiver> m_current;
    bool m_suspended = false;
};

// The line under a receiver's name in the picker.
QString receiverDetail(const CastReceiver &receiver, bool current, bool suspended);

// The host's TV picker: a small window listing the receivers by name, kept
// up to date while it is open. Choosing a row or dismissing the window
// completes `choose`.
class CastPicker : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel *receivers READ receivers CONSTANT)
public:
    CastPicker(ReceiverDiscovery *discovery, CastSender *sender, QObject *parent = nullptr);
    ~CastPicker() override;

    // Shows the picker and waits: the receiver chosen, or none when the
    // window is dismissed. A second call while it is open brings it to the
    // front and completes with none.
    QCoro::Task<std::optional<CastReceiver>> choose();

    QAbstractItemModel *receivers() { return &m_model; }
    // The window while it exists (tests draw and drive it).
    QQuickWindow *window() const { return m_window; }

    Q_INVOKABLE void pick(int row);
    Q_INVOKABLE void dismiss();

signals:
    void finished();

private:
    void refresh();

    QPointer<ReceiverDiscovery> m_discovery;
    QPointer<CastSender> m_sender;
    ReceiverListModel m_model;
    QQmlEngine *m_engine = nullptr;
    QPointer<QQuickWindow> m_window;
    bool m_open = false;
    std::optional<CastReceiver> m_chosen;
};

} // namespace velunaris::host
