#pragma once

// Update offers and problem reports: the confirmation before an update is
// installed, the update buttons' flows, and the problem report dialog.

#include "app_data.h"
#include "dialog_host.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velunaris {

// ---- Updates ----

// The confirmation's text for an update info object: its version
// ("versionName", else "version"), its notes (or the standard line) and
// the warning about the installation.
QString updateDialogText(const json::object &info);

// Asks the user whether to install the offered update; completes with true
// when they chose "Continuer". While a playback is being prepared or the
// local player is open, completes with false at once, showing nothing. A
// dismissed dialog counts as false.
QCoro::Task<bool> confirmUpdate(QObject *context, AppData &store);

// The home header's update button: confirmation, "update.action", then a new
// check. A failure is shown on the screen of `context`.
QCoro::Task<> installOfferedUpdate(QObject *context, AppData &store);

// The account page's update button: on "ios" hands over to the host at
// once; otherwise checks when no offer is known, shows "Votre application
// est à jour." when there is still none, or confirms and installs the
// offer. A failure is shown on the screen of `context`.
QCoro::Task<> checkAndOfferUpdate(QObject *context, AppData &store);
// The account page button's label.
QString accountUpdateLabel(const AppData &store);

// ---- Problem reports ----

struct IssueKind {
    QString key;
    QString text;
};
// The kinds of problem, in the order they are offered.
const std::vector<IssueKind> &issueKinds();

// Asks what kind of problem it is, sends the report through
// AppData::report and tells the outcome in a notice ("Rapport envoyé · "
// and the reference, or "Envoi indisponible. Réessaie plus tard."). Never
// fails; nothing is shown once `context` has gone.
QCoro::Task<> sendDiagnostic(QObject *context, AppData &store);

// The confirmation dialog's QML side: its texts and the one answer.
class UpdateDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velunaris::DialogRequest *request MEMBER m_request NOTIFY changed)
    Q_PROPERTY(QString text MEMBER m_text NOTIFY changed)

public:
    using QObject::QObject;
    Q_INVOKABLE void accept();
    Q_INVOKABLE void reject();

signals:
    void changed();
    void closeRequested();

private:
    void answer(bool value);
    QPointer<DialogRequest> m_request;
    QString m_text;
    bool m_answered = false;
};

// The problem report dialog's QML side: the kinds offered and the answer
// (a kind's key, or none for "Annuler").
class ReportDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velunaris::DialogRequest *request MEMBER m_request NOTIFY changed)
    Q_PROPERTY(QVariantList kinds READ kinds CONSTANT)

public:
    using QObject::QObject;
    QVariantList kinds() const;
    Q_INVOKABLE void choose(const QString &key);
    Q_INVOKABLE void cancel();

signals:
    void changed();
    void closeRequested();

private:
    void finish(const std::optional<QString> &key);
    QPointer<DialogRequest> m_request;
    bool m_answered = false;
};

} // namespace velunaris
