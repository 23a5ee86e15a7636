#pragma once

// The answer shell of a dialog that counts down by itself: the request it
// answers, the seconds left (one step a tick), and the three ways out
// (accept, refuse, dismiss). The first answer wins; the dialog is asked to
// close at once, and its request is answered or dismissed. What happens
// when the count runs out is the dialog's own.

#include "dialog_host.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velunaris {

class CountdownDialogState : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

    Q_PROPERTY(velunaris::DialogRequest *request READ request WRITE setRequest NOTIFY requestChanged)

public:
    DialogRequest *request() const { return m_request; }
    void setRequest(DialogRequest *request);
    int remaining() const { return m_remaining; }
    bool answered() const { return m_answered; }

    // One second without an answer.
    Q_INVOKABLE void tick();
    // The positive button: answers true.
    Q_INVOKABLE void accept();
    // The negative button: answers false.
    Q_INVOKABLE void refuse();
    // Escape, back or the dialog closing: no answer.
    Q_INVOKABLE void dismiss();

signals:
    void requestChanged();
    // The dialog should close now.
    void closeRequested();

protected:
    // Counts down from `seconds`, one step every `interval` milliseconds
    // (0: no timer, tick() steps it).
    CountdownDialogState(int seconds, int interval, QObject *parent);

    // A tick took one second off, and more than zero are left.
    virtual void counted() = 0;
    // The tick after the last second: the dialog answers by itself.
    virtual void expired() = 0;

    void setRemaining(int remaining) { m_remaining = remaining; }
    void stopTimer() { m_timer.stop(); }
    // Answers the request (or dismisses it without an answer) once.
    void finish(std::optional<QVariant> answer);

private:
    QPointer<DialogRequest> m_request;
    int m_remaining;
    QTimer m_timer;
    bool m_answered = false;
};

} // namespace velunaris
