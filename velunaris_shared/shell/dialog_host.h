#pragma once

// The one dialog host of the interface. A state object asks for a dialog and
// awaits its answer:
//
//     QPointer<MyState> self(this);
//     const std::optional<QVariant> answer =
//         co_await DialogHost::forContext(this)->ask(QStringLiteral("ProfileCreateDialog"), {{"limit", 40}});
//     if (!self)
//         co_return;
//
// The dialog is a QML file of the module whose root declares
// `required property DialogRequest request` (DialogFrame does) and ends
// with request.answer(value) or request.dismiss(). The host opens it over the
// current screen, gives it the focus (the remote included), and gives the
// focus back to where it was once the dialog has closed.

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlcomponent.h>
#include <QtQml/qqmlregistration.h>
#include <coroutine>
#include <optional>

namespace velunaris {

// One open dialog and its answer. Finished once: by an answer, by dismissal,
// or when its dialog disappears.
class DialogRequest : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Dialog requests are made by DialogHost")

public:
    using QObject::QObject;

    Q_INVOKABLE void answer(const QVariant &value);
    Q_INVOKABLE void dismiss();

    bool isFinished() const { return m_finished; }
    // Finished, or its dialog is on its way out (the closing animation
    // runs; the answer comes at its end).
    bool isClosing() const { return m_finished || m_closing; }
    const std::optional<QVariant> &result() const { return m_result; }

    // `co_await request` waits until it is finished. The waiter resumes from
    // the event loop, never inside answer() or dismiss().
    auto operator co_await()
    {
        struct Awaiter {
            DialogRequest *request;
            bool await_ready() const noexcept { return request->m_finished; }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { request->m_waiter = waiter; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

signals:
    void finished();

private slots:
    void dialogHiding() { m_closing = true; }
    void dialogShowing() { m_closing = false; }

private:
    void finish(std::optional<QVariant> result);

    std::optional<QVariant> m_result;
    bool m_finished = false;
    bool m_closing = false;
    std::coroutine_handle<> m_waiter;
};

class DialogHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    // Once true (the window shows its content), the dialogs' components are
    // loaded one after the other, after the next frame, on the engine's
    // loader thread, so that no dialog's first opening loads its QML.
    Q_PROPERTY(bool prepare READ prepare WRITE setPrepare NOTIFY prepareChanged)

public:
    explicit DialogHost(QQuickItem *parent = nullptr);
    ~DialogHost() override;

    // The host of the window that shows `context` (an item, a window or
    // anything created by a QML engine), or the most recent host.
    static DialogHost *forContext(QObject *context);

    // Shows the dialog `component` (a QML file of the module, without
    // ".qml") with these initial properties and completes with its answer,
    // or none when it is dismissed or the host goes away. Fails when the
    // dialog cannot be created.
    QCoro::Task<std::optional<QVariant>> ask(QString component, QVariantMap properties = {});

    bool isOpen() const { return !m_open.isEmpty(); }
    // Every open dialog is on its way out: it will have gone without any
    // further input (openChanged tells when).
    bool isClosing() const;
    // The dialog on top, if any.
    QQuickItem *currentDialog() const;

    // Closes every open dialog without an answer.
    Q_INVOKABLE void dismissAll();

    bool prepare() const { return m_prepare; }
    void setPrepare(bool prepare);
    // The dialogs whose components are loaded ahead, and how many of them
    // are ready.
    static const QStringList &preparedDialogs();
    int preparedCount() const;

signals:
    void openChanged();
    void prepareChanged();

private:
    QCoro::Task<> prepareComponents();
    bool m_prepare = false;
    QHash<QString, QPointer<QQmlComponent>> m_prepared;

    struct OpenDialog {
        QPointer<QQuickItem> item;
        QPointer<DialogRequest> request;
    };
    QList<OpenDialog> m_open;
};

} // namespace velunaris
