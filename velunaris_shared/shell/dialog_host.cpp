#include "dialog_host.h"


#include "errors.h"
#include "tasks.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QtQml/qqmlcomponent.h>
#include <QtQml/qqmlengine.h>
#include <algorithm>
#include <chrono>
#include <utility>

namespace velunaris {

namespace {

QList<QPointer<DialogHost>> &liveHosts()
{
    static QList<QPointer<DialogHost>> hosts;
    return hosts;
}

QQuickWindow *windowOf(QObject *context)
{
    for (QObject *o = context; o; o = o->parent()) {
        if (auto *window = qobject_cast<QQuickWindow *>(o))
            return window;
        if (auto *item = qobject_cast<QQuickItem *>(o); item && item->window())
            return item->window();
    }
    return nullptr;
}

} // namespace

// ---- DialogRequest ----

void DialogRequest::answer(const QVariant &value)
{
    finish(value);
}

void DialogRequest::dismiss()
{
    finish(std::nullopt);
}

void DialogRequest::finish(std::optional<QVariant> result)
{
    if (m_finished)
        return;
    m_finished = true;
    m_result = std::move(result);
    emit finished();
    if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
        QMetaObject::invokeMethod(this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

// ---- DialogHost ----

DialogHost::DialogHost(QQuickItem *parent) : QQuickItem(parent)
{
    liveHosts().append(this);
}

DialogHost::~DialogHost()
{
    liveHosts().removeAll(this);
    dismissAll();
}

DialogHost *DialogHost::forContext(QObject *context)
{
    auto &hosts = liveHosts();
    hosts.removeAll(nullptr);
    if (hosts.isEmpty())
        return nullptr;
    if (QQuickWindow *window = windowOf(context)) {
        for (auto it = hosts.crbegin(); it != hosts.crend(); ++it) {
            if ((*it)->window() == window)
                return *it;
        }
    }
    return hosts.last();
}

QQuickItem *DialogHost::currentDialog() const
{
    for (auto it = m_open.crbegin(); it != m_open.crend(); ++it) {
        if (it->item)
            return it->item;
    }
    return nullptr;
}

bool DialogHost::isClosing() const
{
    return !m_open.isEmpty() && std::all_of(m_open.cbegin(), m_open.cend(), [](const OpenDialog &d) {
        return !d.item || !d.request || d.request->isClosing();
    });
}

void DialogHost::dismissAll()
{
    // Copies: finishing a request resumes its asker, which closes its dialog.
    const QList<OpenDialog> open = m_open;
    for (const OpenDialog &dialog : open) {
        if (dialog.request)
            dialog.request->dismiss();
    }
}

namespace {

// Where the QML file of a dialog lies: each feature's module has its own
// folder under qrc:/Velunaris, and a dialog's name is unique across them.
QUrl dialogComponentUrl(const QString &component)
{
    static const QHash<QString, QString> files = [] {
        QHash<QString, QString> found;
        QDirIterator it(QStringLiteral(":/Velunaris"), {QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            found.insert(QFileInfo(path).completeBaseName(), path);
        }
        return found;
    }();
    const QString path = files.value(component);
    return path.isEmpty() ? QUrl() : QUrl(QStringLiteral("qrc") + path);
}

// A screen reader names a dialog by its popup, which Qt 6.4 leaves unnamed:
// each dialog of `item` is named by its title (which its header draws).
void nameDialogsByTitle(QQuickItem *item)
{
    for (QObject *popup : item->findChildren<QObject *>()) {
        if (!popup->inherits("QQuickPopup"))
            continue;
        const QString title = popup->property("title").toString();
        auto *content = popup->property("contentItem").value<QQuickItem *>();
        QQuickItem *popupItem = content ? content->parentItem() : nullptr;
        if (title.isEmpty() || !popupItem || !popupItem->inherits("QQuickPopupItem"))
            continue;
        QQmlProperty name(popupItem, QStringLiteral("Accessible.name"), qmlContext(popup));
        name.write(title);
    }
}

} // namespace

QCoro::Task<std::optional<QVariant>> DialogHost::ask(QString component, QVariantMap properties)
{
    QQmlEngine *engine = qmlEngine(this);
    if (!engine)
        throw AppError(QStringLiteral("Fenêtre indisponible."));

    // Deleted once the dialog has closed: its QML may still be running a
    // handler that answered.
    auto *request = new DialogRequest;
    properties.insert(QStringLiteral("request"), QVariant::fromValue(request));
    // A component loaded ahead serves as it is; any other is loaded now.
    QQmlComponent *prepared = m_prepared.value(component);
    std::optional<QQmlComponent> loadedNow;
    QQmlComponent &factory = prepared && prepared->isReady() ? *prepared
                                                              : loadedNow.emplace(engine, dialogComponentUrl(component));
    // Created in two steps so that the dialog is in the window when its
    // own start-up runs (a popup opens in its window's overlay).
    QObject *created = factory.isReady() ? factory.beginCreate(qmlContext(this)) : nullptr;
    QPointer<QQuickItem> item = qobject_cast<QQuickItem *>(created);
    if (!item) {
        qWarning("Dialog %s: %s", qPrintable(component), qPrintable(factory.errorString()));
        delete created;
        delete request;
        throw AppError(QStringLiteral("Fenêtre indisponible."));
    }
    factory.setInitialProperties(item, properties);
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    QPointer<QQuickItem> previousFocus = window() ? window()->activeFocusItem() : nullptr;
    item->setParent(this);
    item->setParentItem(this);
    item->setSize(size());
    m_open.append({item, request});
    emit openChanged();
    // A dialog that goes away unanswered (its screen or window closed) is
    // dismissed.
    connect(item, &QObject::destroyed, request, &DialogRequest::dismiss);
    // The focus goes to the dialog first; a popup it opens takes it on.
    item->forceActiveFocus(Qt::PopupFocusReason);
    factory.completeCreate();
    nameDialogsByTitle(item);
    // The dialog's own popups (not the lists its fields open) tell when it
    // starts to close.
    for (QObject *popup : item->findChildren<QObject *>(Qt::FindDirectChildrenOnly)) {
        if (popup->inherits("QQuickPopup")) {
            connect(popup, SIGNAL(aboutToHide()), request, SLOT(dialogHiding()));
            connect(popup, SIGNAL(aboutToShow()), request, SLOT(dialogShowing()));
        }
    }

    QPointer<DialogHost> self(this);
    co_await *request;

    std::optional<QVariant> result = request->result();
    if (item) {
        disconnect(item, &QObject::destroyed, request, nullptr);
        item->setVisible(false);
        item->deleteLater();
    }
    request->deleteLater();
    if (self) {
        self->m_open.removeIf([&](const OpenDialog &d) { return d.request == request || !d.item; });
        emit self->openChanged();
        if (QQuickItem *top = self->currentDialog())
            top->forceActiveFocus(Qt::PopupFocusReason);
        else if (previousFocus && previousFocus->isVisible())
            previousFocus->forceActiveFocus(Qt::PopupFocusReason);
    }
    co_return result;
}

const QStringList &DialogHost::preparedDialogs()
{
    static const QStringList names{
        QStringLiteral("ProfileCreateDialog"), QStringLiteral("DevicePairDialog"), QStringLiteral("ProgressRemoveDialog"),
        QStringLiteral("ReportDialog"),        QStringLiteral("UpdateDialog"),     QStringLiteral("NotificationsSheet"),
        QStringLiteral("DistributionPersonDialog"), QStringLiteral("NextEpisodeDialog"), QStringLiteral("TvSearchDialog"),
        QStringLiteral("CastController"),      QStringLiteral("CastPositionDialog"), QStringLiteral("CastStopDialog"),
    };
    return names;
}

int DialogHost::preparedCount() const
{
    int ready = 0;
    for (const QPointer<QQmlComponent> &component : m_prepared)
        ready += component && component->isReady() ? 1 : 0;
    return ready;
}

void DialogHost::setPrepare(bool prepare)
{
    if (prepare == m_prepare)
        return;
    const bool first = prepare && m_prepared.isEmpty();
    m_prepare = prepare;
    emit prepareChanged();
    if (first)
        startTask(this, prepareComponents(), TaskFailures::Ignore);
}

QCoro::Task<> DialogHost::prepareComponents()
{
    using namespace std::chrono_literals;
    QPointer<DialogHost> self(this);
    // After the frame that shows the content: the user sees it first.
    if (QQuickWindow *shown = window()) {
        shown->update();
        co_await signalOrLimit(shown, &QQuickWindow::afterFrameEnd, 1000ms);
    }
    for (const QString &name : preparedDialogs()) {
        if (!self || self->m_prepared.contains(name))
            co_return;
        QQmlEngine *engine = qmlEngine(self);
        if (!engine)
            co_return;
        // Loaded on the engine's loader thread; the next waits for it, so
        // that the interface's thread only ever takes up one at a time.
        auto *component = new QQmlComponent(engine, dialogComponentUrl(name), QQmlComponent::Asynchronous, self);
        self->m_prepared.insert(name, component);
        if (component->isLoading())
            co_await signalOrLimit(component, &QQmlComponent::statusChanged, 5000ms);
        if (self && component && component->isError())
            qWarning("Dialog %s: %s", qPrintable(name), qPrintable(component->errorString()));
    }
}

} // namespace velunaris
