#pragma once

// The search dialog of the wide layouts (`TvSearchDialog`).

#include "dialog_host.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velunaris {

// State of `TvSearchDialog`: the text being edited (started from the current
// search text) and the dialog's one answer, given to its request by submit,
// clear or cancel: the text to search for ("" to clear the search), or
// nothing when the user cancelled.
class TvSearchDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velunaris::DialogRequest *request READ request WRITE setRequest NOTIFY requestChanged)
    Q_PROPERTY(QString initialQuery READ initialQuery WRITE setInitialQuery NOTIFY textChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    using QObject::QObject;

    DialogRequest *request() const { return m_request; }
    void setRequest(DialogRequest *request);
    QString initialQuery() const { return m_initialQuery; }
    void setInitialQuery(const QString &query);
    // The editable text: the initial query until the user edits it.
    QString text() const { return m_text.value_or(m_initialQuery); }
    void setText(const QString &text);

    // "Rechercher" or the field's search action: the text as it is (the
    // home state trims it).
    Q_INVOKABLE void submit();
    // "Effacer": the search is cleared.
    Q_INVOKABLE void clear();
    // "Annuler", back, escape, or a click outside: no answer.
    Q_INVOKABLE void cancel();

    bool answered() const { return m_answered; }
    const std::optional<QString> &result() const { return m_result; }

signals:
    void requestChanged();
    void textChanged();
    // The dialog should close now.
    void closeRequested();

private:
    void answer(std::optional<QString> result);

    QPointer<DialogRequest> m_request;
    QString m_initialQuery;
    std::optional<QString> m_text;
    std::optional<QString> m_result;
    bool m_answered = false;
};

} // namespace velunaris
