#pragma once

// The search dialog of the wide layouts (`TvSearchDialog`).

#include "home.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velunaris {

// State of `TvSearchDialog`: the text being edited (started from the current
// search text) and the dialog's one answer. The answer is recorded by
// submit, clear or cancel, which ask the dialog to close; once the dialog has
// closed, `finish` hands it to the home state: the text to search for ("" to
// clear the search), or nothing when the user cancelled.
class TvSearchDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velunaris::VelunarisHomeState *homeState READ homeState WRITE setHomeState NOTIFY homeStateChanged)
    Q_PROPERTY(QString initialQuery READ initialQuery WRITE setInitialQuery NOTIFY textChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    using QObject::QObject;

    VelunarisHomeState *homeState() const { return m_home; }
    void setHomeState(VelunarisHomeState *home);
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
    // "Annuler", back, or a click outside: no answer.
    Q_INVOKABLE void cancel();
    // The dialog has closed: the answer goes to the home state (once).
    Q_INVOKABLE void finish();

    bool answered() const { return m_answered; }
    const std::optional<QString> &result() const { return m_result; }

signals:
    void homeStateChanged();
    void textChanged();
    // The dialog should close now.
    void closeRequested();

private:
    void answer(std::optional<QString> result);

    QPointer<VelunarisHomeState> m_home;
    QString m_initialQuery;
    std::optional<QString> m_text;
    std::optional<QString> m_result;
    bool m_answered = false;
    bool m_finished = false;
};

} // namespace velunaris
