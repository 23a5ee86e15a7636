/*
 * Supplies the account page's QML state: three list models of preference, recent history and link
 * rows, a sign-in/register form, and account actions. setStore keeps a single connection to
 * AppData::changed, and storeNotified rebuilds all three models from the store, leaving them empty
 * when there is none. Preference rows come from a fixed table; the choice shown is found by
 * matching the stored JSON as text, and a pick is converted back to the JSON type its key uses
 * before the store saves it. Actions run as coroutine tasks that guard this page and the store
 * with QPointer, because either may be destroyed while a task waits.
 */
#include "account_page.h"

#include "device_pairing.h"
#include "experience_widgets.h"

#include "app_shell.h"
#include "dialog_host.h"
#include "tv_navigation.h"

#include <QQuickWindow>

namespace velunaris {

namespace {


// Each pair is (stored value, shown text), in that order.
PreferenceRow row(const char *label, const char *key, std::initializer_list<std::pair<const char *, const char *>> choices)
{
    PreferenceRow out{QString::fromUtf8(label), QString::fromUtf8(key), {}};
    for (const auto &[stored, text] : choices)
        out.choices.append({QString::fromUtf8(stored), QString::fromUtf8(text)});
    return out;
}

// These lists decide the JSON type preferenceValue sends: double, 64-bit integer or boolean. A key
// in none of them is sent as a string.
const QStringList kFloatKeys{QStringLiteral("playbackSpeed"), QStringLiteral("subtitleSize")};
const QStringList kIntegerKeys{QStringLiteral("subtitleOutline"), QStringLiteral("subtitleDelayMs")};
const QStringList kBooleanKeys{QStringLiteral("autoplayNext"), QStringLiteral("reduceMotion")};

} // namespace

// ---- Preference rows ----

const QList<PreferenceRow> &preferenceRows()
{
    // Built once on first call. The order here is the row index used by the preferences model and
    // by choosePreference.
    static const QList<PreferenceRow> rows{
        row("Voix des films et séries", "standardAudio",
            {{"fr", "Français"}, {"original", "Version originale"}, {"auto", "Automatique"}}),
        row("Sous-titres des films et séries", "standardSubtitles",
            {{"off", "FR forcés uniquement"}, {"fr", "Français — Dialogues complets"}}),
        row("Voix des animés", "animeAudio", {{"ja", "Japonais"}, {"fr", "Français"}, {"auto", "Automatique"}}),
        row("Sous-titres des animés", "animeSubtitles",
            {{"off", "FR forcés uniquement"}, {"fr", "Français — Dialogues complets"}}),
        row("Qualité préférée", "preferredQuality",
            {{"auto", "Meilleure disponible (4K)"}, {"1080p", "1080p"}, {"4k", "4K si disponible"}}),
        row("Vitesse de lecture", "playbackSpeed", {{"1", "1×"}, {"1.25", "1,25×"}, {"1.5", "1,5×"}, {"2", "2×"}}),
        row("Épisode suivant automatique", "autoplayNext", {{"true", "Oui, avec décompte annulable"}, {"false", "Non"}}),
        row("Passer les génériques", "skipSegments",
            {{"ask", "Demander"}, {"auto", "Automatiquement"}, {"never", "Jamais"}}),
        row("Réduire les animations", "reduceMotion", {{"false", "Animations légères"}, {"true", "Sans animation"}}),
        row("Taille des sous-titres", "subtitleSize",
            {{"0.75", "Petite"}, {"1", "Normale"}, {"1.25", "Grande"}, {"1.5", "Très grande"}, {"1.75", "Maximum"}}),
        row("Position des sous-titres", "subtitlePosition",
            {{"bottom", "En bas"}, {"raised", "Surélevée"}, {"top", "En haut"}}),
        row("Contour des sous-titres", "subtitleOutline", {{"1", "Fin"}, {"2", "Normal"}, {"3", "Épais"}, {"4", "Très épais"}}),
        row("Décalage des sous-titres", "subtitleDelayMs",
            {{"-2000", "−2 s"},
             {"-1000", "−1 s"},
             {"-500", "−0,5 s"},
             {"0", "Aucun"},
             {"500", "+0,5 s"},
             {"1000", "+1 s"},
             {"2000", "+2 s"}}),
    };
    return rows;
}

QString preferenceText(const json::object &preferences, const QString &key)
{
    // A missing key returns an empty string, which matches no choice.
    const json::value *v = preferences.if_contains(json::string_view(key.toStdString()));
    if (!v)
        return {};
    QString text = jsonText(*v);
    // Stripping ".0" lets a stored text such as "1.0" match the choice "1".
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text;
}

int preferenceChoiceIndex(const PreferenceRow &row, const json::object &preferences)
{
    const QString current = preferenceText(preferences, row.key);
    for (int i = 0; i < row.choices.size(); ++i) {
        if (row.choices[i].stored == current)
            return i;
    }
    // A missing key or a value outside the choices shows the first choice.
    return 0;
}

json::value preferenceValue(const QString &key, const QString &stored)
{
    // "1.25" for playbackSpeed becomes the double 1.25, and "-500" for subtitleDelayMs becomes the
    // integer −500. For reduceMotion, only "true" gives true. "bottom" for subtitlePosition stays
    // a string.
    if (kFloatKeys.contains(key))
        return json::value(stored.toDouble());
    if (kIntegerKeys.contains(key))
        return json::value(std::int64_t(stored.toLongLong()));
    if (kBooleanKeys.contains(key))
        return json::value(stored == QLatin1String("true"));
    return toJson(stored);
}

// ---- History rows ----

QString historyTitle(const json::object &record)
{
    const QString title = textOf(record, "title");
    // An empty title falls back to a generic label.
    return title.isEmpty() ? QStringLiteral("Titre") : title;
}

QString historySubtitle(const json::object &record)
{
    // Any type other than "serie" is labeled as a film.
    if (textOf(record, "type") != QLatin1String("serie"))
        return QStringLiteral("Film");
    // A missing number leaves its part out instead of showing "E" alone.
    QStringList parts;
    if (const QString season = textOf(record, "season"); !season.isEmpty())
        parts << QStringLiteral("S") + season;
    if (const QString episode = textOf(record, "episode"); !episode.isEmpty())
        parts << QStringLiteral("E") + episode;
    // Season "2" and episode "5" give "S2 · E5", episode alone gives "E5", and neither gives
    // "Série".
    return parts.isEmpty() ? QStringLiteral("Série") : parts.join(QStringLiteral(" · "));
}

// ---- Links ----

QList<AccountLink> accountLinks(const std::optional<json::object> &user)
{
    QList<AccountLink> links{
        {QStringLiteral("/propositions"), QStringLiteral("Proposer un film ou une série"), QStringLiteral("lightbulb")},
        {QStringLiteral("/uploads"), QStringLiteral("Envoyer mes fichiers"), QStringLiteral("cloud_upload")},
        {QStringLiteral("/applications"), QStringLiteral("Applications Velunaris"), QStringLiteral("devices")},
    };
    // The admin link is appended only when the role is exactly "admin"; without a user only the
    // three base links are returned.
    if (user && textOf(*user, "role") == QLatin1String("admin"))
        links.append({QStringLiteral("/admin"), QStringLiteral("Administration"), QStringLiteral("admin_panel_settings")});
    return links;
}

// ---- RowsModel ----

namespace {

QList<QByteArray> utf8Names(const QStringList &names)
{
    QList<QByteArray> out;
    // The role names keep the order of m_roles, so role Qt::UserRole + 1 + i maps to m_roles[i] in
    // tileData.
    for (const QString &name : names)
        out.append(name.toUtf8());
    return out;
}

} // namespace

RowsModel::RowsModel(QStringList roles, QObject *parent) : TileList(utf8Names(roles), parent), m_roles(std::move(roles)) {}

QVariant RowsModel::tileData(const QVariantMap &row, int, int role) const
{
    // With the preference roles, Qt::UserRole + 3 gives column 2, "choices". Roles outside the
    // list give an invalid QVariant.
    const int column = role - Qt::UserRole - 1;
    return column >= 0 && column < m_roles.size() ? row.value(m_roles[column]) : QVariant();
}

QVariant RowsModel::value(int row, const QString &role) const
{
    // Out-of-range rows give an invalid QVariant, which callers turn into an empty string with
    // toString.
    return row >= 0 && row < count() ? m_tiles[std::size_t(row)].value(role) : QVariant();
}

void RowsModel::setRows(QList<QVariantMap> rows)
{
    keepRows(std::vector<QVariantMap>(rows.begin(), rows.end()), [](const QVariantMap &, const QVariantMap &) { return true; });
}

// ---- AccountPageState ----

AccountPageState::AccountPageState(QObject *parent)
    : QObject(parent),
      m_preferences(new RowsModel({QStringLiteral("label"), QStringLiteral("key"), QStringLiteral("choices"),
                                   QStringLiteral("current")},
                                  this)),
      m_history(new RowsModel({QStringLiteral("title"), QStringLiteral("subtitle"), QStringLiteral("key")}, this)),
      m_links(new RowsModel({QStringLiteral("path"), QStringLiteral("caption"), QStringLiteral("glyph")}, this))
{
}

AccountPageState::~AccountPageState() = default;

void AccountPageState::setStore(AppData *store)
{
    // Setting the same store again does nothing, so no signal is emitted.
    if (m_store == store)
        return;
    // The old store's connection is dropped before the swap, so it no longer rebuilds this page.
    disconnect(m_storeConnection);
    m_store = store;
    if (store)
        m_storeConnection = connect(store, &AppData::changed, this, &AccountPageState::storeNotified);
    emit storeChanged();
    // The rebuild runs at once, so the models match the new store, and they are emptied when it is
    // null.
    storeNotified();
}

void AccountPageState::storeNotified()
{
    QList<QVariantMap> preferenceRowsShown;
    QList<QVariantMap> historyRows;
    QList<QVariantMap> linkRows;
    // Without a store, all three lists stay empty.
    if (m_store) {
        for (const PreferenceRow &row : preferenceRows()) {
            QStringList labels;
            for (const auto &choice : row.choices)
                labels.append(choice.label);
            preferenceRowsShown.append({{QStringLiteral("label"), row.label},
                                        {QStringLiteral("key"), row.key},
                                        {QStringLiteral("choices"), labels},
                                        {QStringLiteral("current"), preferenceChoiceIndex(row, m_store->preferences())}});
        }
        // History is listed only for a signed-in user.
        if (m_store->user()) {
            // At most kHistoryRows of the first progress records are shown, so model row i matches
            // progress record i.
            const std::size_t shown = std::min<std::size_t>(m_store->progress().size(), kHistoryRows);
            for (std::size_t i = 0; i < shown; ++i) {
                const json::object &record = m_store->progress()[i];
                historyRows.append({{QStringLiteral("title"), historyTitle(record)},
                                    {QStringLiteral("subtitle"), historySubtitle(record)},
                                    {QStringLiteral("key"), textOf(record, "key")}});
            }
        }
        // Links are built even with no user, giving only the three base links.
        for (const AccountLink &link : accountLinks(m_store->user()))
            linkRows.append({{QStringLiteral("path"), link.path},
                             {QStringLiteral("caption"), link.title},
                             {QStringLiteral("glyph"), link.icon}});
    }
    // All three models are replaced before pageChanged, so bindings see a consistent page.
    m_preferences->setRows(std::move(preferenceRowsShown));
    m_history->setRows(std::move(historyRows));
    m_links->setRows(std::move(linkRows));
    emit pageChanged();
}

QString AccountPageState::heading() const
{
    if (!signedIn())
        return QStringLiteral("Votre compte Velunaris");
    return QStringLiteral("Bonjour ") + textOf(*m_store->user(), "username");
}

QString AccountPageState::intro() const
{
    return signedIn() ? QStringLiteral("Votre compte et votre progression vous suivent sur vos appareils.")
                      : QStringLiteral("Retrouvez votre liste, votre progression et vos préférences sur vos appareils.");
}

void AccountPageState::setUsername(const QString &text)
{
    // Equal text returns without a signal. Both form setters share formChanged.
    if (m_username == text)
        return;
    m_username = text;
    emit formChanged();
}

void AccountPageState::setPassword(const QString &text)
{
    if (m_password == text)
        return;
    m_password = text;
    emit formChanged();
}

QString AccountPageState::submitLabel() const
{
    // While a request is running, its label takes precedence over the mode.
    if (m_submitting)
        return QStringLiteral("Connexion…");
    return m_registerMode ? QStringLiteral("Créer mon compte") : QStringLiteral("Se connecter");
}

QString AccountPageState::modeSwitchLabel() const
{
    return m_registerMode ? QStringLiteral("J’ai déjà un compte") : QStringLiteral("Créer un compte");
}

QString AccountPageState::passwordToggleIcon() const
{
    return m_passwordVisible ? QStringLiteral("visibility_off") : QStringLiteral("visibility");
}

QString AccountPageState::passwordToggleTip() const
{
    return m_passwordVisible ? QStringLiteral("Masquer le mot de passe") : QStringLiteral("Afficher le mot de passe");
}

QString AccountPageState::updateLabel() const
{
    // Checks run in order: no store, the iOS platform, then an update label from the store, which
    // is used only when it is non-empty.
    if (!m_store)
        return QStringLiteral("Vérifier les mises à jour");
    if (m_store->platform() == QLatin1String("ios"))
        return QStringLiteral("Installation et mises à jour · AltStore");
    if (m_store->updateInfo()) {
        const QString label = textOf(*m_store->updateInfo(), "label");
        if (!label.isEmpty())
            return label;
    }
    return QStringLiteral("Vérifier les mises à jour");
}

QString AccountPageState::versionLine() const
{
    return QStringLiteral("Velunaris ") + (m_store ? m_store->version() : QString());
}

void AccountPageState::notice(const QString &message)
{
    // With no hub for this context, the message is dropped.
    if (NoticeHub *hub = NoticeHub::forContext(this))
        hub->post(message);
}

// ---- the form ----

void AccountPageState::submit()
{
    // Ignores a second submit while one is running, and submits when there is no store.
    if (m_submitting || !m_store)
        return;
    m_submitting = true;
    // The flag and signal come before the task starts, so the button label changes at once.
    emit formChanged();
    // Failures are ignored at task level because submitTask catches them and shows the error
    // itself.
    startTask(this, submitTask(), TaskFailures::Ignore);
}

QCoro::Task<> AccountPageState::submitTask()
{
    // The guards are taken before the first suspension, because this page and the store may be
    // destroyed during the await.
    QPointer<AccountPageState> self(this);
    QPointer<AppData> store(m_store);
    m_submitting = true;
    try {
        if (!store)
            co_return;
        co_await store->authenticate(m_username, m_password, m_registerMode);
        // The password is cleared only after authentication succeeds.
        if (self)
            self->m_password.clear();
    } catch (...) {
        if (self)
            showError(self, std::current_exception());
    }
    // When the page has gone, this returns before touching any member.
    if (!self)
        co_return;
    m_submitting = false;
    emit formChanged();
}

void AccountPageState::toggleRegisterMode()
{
    // The mode cannot change while a request is running, so the request and its labels stay in
    // step.
    if (m_submitting)
        return;
    m_registerMode = !m_registerMode;
    emit formChanged();
}

void AccountPageState::togglePasswordVisible()
{
    m_passwordVisible = !m_passwordVisible;
    emit formChanged();
}

// ---- signed in ----

void AccountPageState::choosePreference(int row, int choice)
{
    const QList<PreferenceRow> &rows = preferenceRows();
    // Out-of-range rows or choices, and a missing store, are ignored.
    if (!m_store || row < 0 || row >= rows.size() || choice < 0 || choice >= rows[row].choices.size())
        return;
    const PreferenceRow &chosen = rows[row];
    // Choosing the value already stored saves nothing. (A stored value
    // outside the choices shows the first one and is replaced only when
    // the user picks a choice, that one included.)
    if (preferenceText(m_store->preferences(), chosen.key) == chosen.choices[choice].stored)
        return;
    // The chosen text is converted to the key's JSON type before saving.
    startTask(this, m_store->setPreference(chosen.key, preferenceValue(chosen.key, chosen.choices[choice].stored)));
}

void AccountPageState::removeHistory(int row)
{
    if (!m_store || row < 0 || row >= m_history->count())
        return;
    // The key is read from the history model, which stores the record's key for each shown row.
    const QString key = m_history->value(row, QStringLiteral("key")).toString();
    const std::size_t index = std::size_t(row);
    // History rows are the first progress records in order, so the same index gives the title.
    // When progress has shrunk, the title is left empty.
    const QString title = index < m_store->progress().size() ? textOf(m_store->progress()[index], "title") : QString();
    startTask(this, removeHistoryTask(key, title));
}

QCoro::Task<> AccountPageState::removeHistoryTask(QString key, QString title)
{
    QPointer<AccountPageState> self(this);
    DialogHost *dialogs = DialogHost::forContext(this);
    if (!dialogs)
        co_return;
    QVariantMap properties;
    // An empty title shows the generic "Ce titre" in the dialog.
    properties.insert(QStringLiteral("message"), title.isEmpty() ? QStringLiteral("Ce titre") : title);
    const std::optional<QVariant> answer = co_await dialogs->ask(QStringLiteral("ProgressRemoveDialog"), properties);
    // No answer or a false answer means the user cancelled. The page and the store are checked
    // again after the await.
    if (!self || !answer || !answer->toBool() || !self->m_store)
        co_return;
    co_await self->m_store->removeProgress(key);
}

void AccountPageState::logout()
{
    if (m_store)
        startTask(this, m_store->logout());
}

void AccountPageState::openLink(int row)
{
    if (!m_store || row < 0 || row >= m_links->count())
        return;
    json::object arguments;
    arguments["path"] = toJson(m_links->value(row, QStringLiteral("path")).toString());
    // A lambda without captures takes the store guard and the arguments by value, so the coroutine
    // frame owns them after openLink returns.
    auto open = [](QPointer<AppData> store, json::object arguments) -> QCoro::Task<> {
        if (store)
            co_await store->bridge().call(QStringLiteral("openLink"), json::value(std::move(arguments)));
    };
    startTask(this, open(m_store, std::move(arguments)));
}

// ---- remote control ----

bool AccountPageState::arrowKey(QQuickItem *from, int key) const
{
    // Outside television mode, or with no window, it returns false so the caller's own key
    // handling goes on.
    if (!television() || !from || !from->window())
        return false;
    // Focus moves across every item in the window's content, not only within the page.
    return moveFocusInDirection(from->window()->contentItem(), key);
}

void AccountPageState::reveal(QQuickItem *flickable, QQuickItem *item) const
{
    if (!flickable || !item)
        return;
    bool inside = false;
    // Only items inside the flickable can scroll it; any other item leaves it alone.
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem())
        inside = inside || p == flickable;
    if (!inside)
        return;
    // The rect is in the flickable's own coordinates, so it is measured against the visible area.
    const QRectF rect = item->mapRectToItem(flickable, QRectF(0, 0, item->width(), item->height()));
    FlickableView view(flickable);
    const qreal offset = view.offset(true);
    const qreal visible = view.visibleExtent(true);
    const qreal margin = 24;
    // With offset 100 and visible 600, a bottom at 620 passes 576, and the view scrolls to 100 +
    // 620 − 600 + 24 = 144. This puts the bottom edge 24 above the visible end; items within the
    // margins do not scroll.
    if (rect.top() < margin)
        view.scrollTo(true, offset + rect.top() - margin, Motion::instance().scroll());
    else if (rect.bottom() > visible - margin)
        view.scrollTo(true, offset + rect.bottom() - visible + margin, Motion::instance().scroll());
}

// ---- pairing, diagnostics and updates ----

void AccountPageState::pairDevice()
{
    // Each of these actions runs only when a store is set, and passes this page as the task's
    // context.
    if (m_store)
        startTask(this, velunaris::pairDevice(this, *m_store));
}

void AccountPageState::sendDiagnostic()
{
    if (m_store)
        startTask(this, velunaris::sendDiagnostic(this, *m_store));
}

void AccountPageState::requestUpdate()
{
    if (m_store)
        startTask(this, checkAndOfferUpdate(this, *m_store));
}

} // namespace velunaris
