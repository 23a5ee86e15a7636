/*
 * Runs the update and problem-report flows around two dialogs opened through DialogHost. Each flow
 * is a coroutine that keeps QPointer guards on the screen object and the store, checks them again
 * after suspending, and shows failures with showError only while the screen remains. The two QML
 * dialog states pass a single answer to their DialogRequest, ask the dialog to close first and
 * ignore any later click.
 */
#include "experience_widgets.h"

#include "app_shell.h"

namespace velunaris {

namespace {

const QString kUpToDate = QStringLiteral("Votre application est à jour.");
const QString kReportFailed = QStringLiteral("Envoi indisponible. Réessaie plus tard.");

// obj[key] as text when present and not null.
std::optional<QString> presentText(const json::object &obj, std::string_view key)
{
    // A missing key and a JSON null both give nullopt, so callers' value_or fallbacks apply.
    const json::value *v = obj.if_contains(key);
    if (!v || v->is_null())
        return std::nullopt;
    return jsonText(*v);
}

void notice(QObject *context, const QString &message)
{
    // Without a NoticeHub for the context the message is dropped.
    if (NoticeHub *hub = NoticeHub::forContext(context))
        hub->post(message);
}

} // namespace

// ---- Updates ----

QString updateDialogText(const json::object &info)
{
    // "versionName" wins over "version"; with neither, the text starts with just "Version ".
    const QString version = presentText(info, "versionName").value_or(presentText(info, "version").value_or(QString()));
    const QString notes =
        presentText(info, "notes").value_or(QStringLiteral("Corrections et améliorations de l’application."));
    return QStringLiteral("Version ") + version + QStringLiteral("\n\n") + notes
           + QStringLiteral("\n\nL’installation peut fermer l’application. Tes comptes et historiques sont conservés.");
}

QCoro::Task<bool> confirmUpdate(QObject *context, AppData &store)
{
    if (store.launchingPlayback())
        co_return false;
    DialogHost *dialogs = DialogHost::forContext(context);
    // With no host nothing can be asked, which counts as a refusal.
    if (!dialogs)
        co_return false;
    QVariantMap properties;
    // With no update info, an empty object still gives a text with the standard notes.
    properties.insert(QStringLiteral("text"), updateDialogText(store.updateInfo().value_or(json::object())));
    const std::optional<QVariant> answer = co_await dialogs->ask(QStringLiteral("UpdateDialog"), properties);
    co_return answer && answer->toBool();
}

QCoro::Task<> installOfferedUpdate(QObject *context, AppData &store)
{
    // The coroutine may outlive the screen or the store across each co_await.
    QPointer<QObject> screen(context);
    QPointer<AppData> data(&store);
    try {
        // After the first suspension the store is reached only through data, since the reference
        // may no longer be valid.
        if (!co_await confirmUpdate(context, store) || !data)
            co_return;
        co_await data->bridge().call(QStringLiteral("update.action"));
        if (!data)
            co_return;
        // A new check refreshes the update info after the action.
        co_await data->checkUpdate();
    } catch (...) {
        if (screen)
            showError(screen, std::current_exception());
    }
}

QString accountUpdateLabel(const AppData &store)
{
    if (store.platform() == QLatin1String("ios"))
        return QStringLiteral("Installation et mises à jour · AltStore");
    if (store.updateInfo()) {
        if (std::optional<QString> label = presentText(*store.updateInfo(), "label"); label && !label->isEmpty())
            return *label;
    }
    return QStringLiteral("Vérifier les mises à jour");
}

QCoro::Task<> checkAndOfferUpdate(QObject *context, AppData &store)
{
    QPointer<QObject> screen(context);
    QPointer<AppData> data(&store);
    try {
        if (store.platform() == QLatin1String("ios")) {
            co_await store.bridge().call(QStringLiteral("update.action"));
            co_return;
        }
        // A known offer is offered as it is; a check runs only when there is none.
        if (!store.updateInfo()) {
            co_await store.checkUpdate();
            if (!data)
                co_return;
        }
        if (!data->updateInfo()) {
            if (screen)
                notice(screen, kUpToDate);
            co_return;
        }
        // With the screen gone there is nowhere to ask for confirmation.
        if (!screen)
            co_return;
    } catch (...) {
        if (screen)
            showError(screen, std::current_exception());
        co_return;
    }
    // An offer is known: the same confirmation and installation as the
    // home header's button.
    co_await installOfferedUpdate(screen, *data);
}

void UpdateDialogState::accept()
{
    answer(true);
}

void UpdateDialogState::reject()
{
    answer(false);
}

void UpdateDialogState::answer(bool value)
{
    // Only the first accept or reject counts.
    if (m_answered)
        return;
    m_answered = true;
    emit closeRequested();
    // The request may already be gone; the dialog is closed anyway.
    if (m_request)
        m_request->answer(value);
}

// ---- Problem reports ----

const std::vector<IssueKind> &issueKinds()
{
    // The keys are what AppData::report receives; the texts are shown in this order.
    static const std::vector<IssueKind> kinds{
        {QStringLiteral("startup"), QStringLiteral("Démarrage de la vidéo")},
        {QStringLiteral("buffering"), QStringLiteral("Coupures / chargement")},
        {QStringLiteral("audio"), QStringLiteral("Piste audio")},
        {QStringLiteral("subtitles"), QStringLiteral("Sous-titres")},
        {QStringLiteral("navigation"), QStringLiteral("Navigation")},
        {QStringLiteral("other"), QStringLiteral("Autre")},
    };
    return kinds;
}

QCoro::Task<> sendDiagnostic(QObject *context, AppData &store)
{
    QPointer<QObject> screen(context);
    QPointer<AppData> data(&store);
    std::optional<QVariant> answer;
    try {
        if (DialogHost *dialogs = DialogHost::forContext(context))
            answer = co_await dialogs->ask(QStringLiteral("ReportDialog"));
    } catch (...) {
        if (screen)
            showError(screen, std::current_exception());
        co_return;
    }
    // A cancelled dialog, or a screen or store that has gone, ends the flow silently.
    if (!answer || !screen || !data)
        co_return;
    const QString key = answer->toString();
    // An answer that is not a known key sends no report.
    if (std::none_of(issueKinds().begin(), issueKinds().end(), [&](const IssueKind &k) { return k.key == key; }))
        co_return;
    QString message;
    try {
        message = QStringLiteral("Rapport envoyé · ") + co_await data->report(key);
    } catch (...) {
        // Any failure of the report gives the same notice, not an error dialog.
        message = kReportFailed;
    }
    if (screen)
        notice(screen, message);
}

// Each kind as a map with "key" and "text" for QML.
QVariantList ReportDialogState::kinds() const
{
    QVariantList out;
    for (const IssueKind &kind : issueKinds())
        out.append(QVariantMap{{QStringLiteral("key"), kind.key}, {QStringLiteral("text"), kind.text}});
    return out;
}

void ReportDialogState::choose(const QString &key)
{
    finish(key);
}

void ReportDialogState::cancel()
{
    finish(std::nullopt);
}

void ReportDialogState::finish(const std::optional<QString> &key)
{
    // Same one-answer rule as UpdateDialogState: a chosen key answers the request and a cancel
    // dismisses it.
    if (m_answered)
        return;
    m_answered = true;
    emit closeRequested();
    if (!m_request)
        return;
    if (key)
        m_request->answer(*key);
    else
        m_request->dismiss();
}

} // namespace velunaris
