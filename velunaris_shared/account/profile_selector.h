#pragma once

// The profile picker of the account screen ("Qui regarde ?") and its
// creation dialog.

#include "account_page.h"
#include "dialog_host.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velunaris {

// Longest profile name, in symbols (Unicode code points, as the service
// counts them).
inline constexpr int kProfileNameLimit = 40;

// Number of symbols of `text`.
int symbolCount(const QString &text);
// `text` cut after `limit` symbols (never inside a surrogate pair).
QString limitSymbols(const QString &text, int limit);

class ProfileSelectorState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velunaris::AppData *store READ store WRITE setStore NOTIFY storeChanged)
    // Rows: id, name, selected.
    Q_PROPERTY(velunaris::RowsModel *profiles READ profiles CONSTANT)
    Q_PROPERTY(bool choosable READ choosable NOTIFY choosableChanged)

public:
    explicit ProfileSelectorState(QObject *parent = nullptr);

    AppData *store() const { return m_store; }
    void setStore(AppData *store);
    RowsModel *profiles() const { return m_profiles; }
    // Chips cannot be chosen while a playback is being launched.
    bool choosable() const { return m_store && !m_store->launchingPlayback(); }

    // The user chose the chip of profile row `row`.
    Q_INVOKABLE void choose(int row);
    QCoro::Task<> chooseTask(QString id);
    // "Nouveau profil": asks for a name, then creates the profile.
    Q_INVOKABLE void createProfile();
    QCoro::Task<> createTask();

signals:
    void storeChanged();
    void choosableChanged();

private:
    void storeNotified();
    void notice(const QString &message);

    QPointer<AppData> m_store;
    QMetaObject::Connection m_storeConnection;
    RowsModel *m_profiles;
    bool m_choosable = false;
};

// State of the creation dialog (`ProfileCreateDialog`): the name being typed,
// kept to its limit, and the dialog's one answer.
class ProfileCreateDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velunaris::DialogRequest *request READ request WRITE setRequest NOTIFY requestChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString counter READ counter NOTIFY textChanged)
    Q_PROPERTY(int limit READ limit CONSTANT)

public:
    using QObject::QObject;

    DialogRequest *request() const { return m_request; }
    void setRequest(DialogRequest *request);
    QString text() const { return m_text; }
    // Keeps at most the limit; the field is told even when the kept text
    // did not change, so that it drops what went over.
    void setText(const QString &text);
    QString counter() const;
    int limit() const { return kProfileNameLimit; }

    // "Créer": the name without surrounding spaces.
    Q_INVOKABLE void accept();
    // "Annuler", back, escape or a click outside.
    Q_INVOKABLE void cancel();

signals:
    void requestChanged();
    void textChanged();
    void closeRequested();

private:
    QPointer<DialogRequest> m_request;
    QString m_text;
    bool m_answered = false;
};

} // namespace velunaris
