#pragma once

// The account screen ("Mon compte"): the sign-in and registration form, the
// playback preferences, the profile's history, the service's web pages, the
// update and diagnostic buttons and the version.

#include "app_data.h"

#include "tile_list_model.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velunaris {

// ---- Preference rows ----

struct PreferenceChoice {
    QString stored; // the text form of the value
    QString label;
};

struct PreferenceRow {
    QString label;
    QString key;
    QList<PreferenceChoice> choices;
};

// The twelve rows of the account page, in their order.
const QList<PreferenceRow> &preferenceRows();

// The text a row compares with its choices: the value's text form without a
// final ".0" (1.0 matches the choice "1"); "" when the key is missing.
QString preferenceText(const json::object &preferences, const QString &key);

// The choice a row shows: the one whose stored text is the current text, or
// the first one when none is (nothing is saved for that).
int preferenceChoiceIndex(const PreferenceRow &row, const json::object &preferences);

// A chosen stored text as the value saved for `key`: a floating-point number
// for the speed and the subtitle size, an integer for the outline and the
// delay, a boolean for the two switches, the text itself otherwise.
json::value preferenceValue(const QString &key, const QString &stored);

// ---- History rows ----

// At most this many progress records are listed.
inline constexpr int kHistoryRows = 20;

// "Titre" when the record has no title.
QString historyTitle(const json::object &record);
// "S2 · E3" for a series, "Film" otherwise.
QString historySubtitle(const json::object &record);

// ---- Links ----

struct AccountLink {
    QString path;
    QString title;
    QString icon;
};

// The service pages offered to this user ("Administration" only for "admin").
QList<AccountLink> accountLinks(const std::optional<json::object> &user);

// ---- Small list models ----

// Rows of named values for QML. Replacing the rows keeps the delegates of
// rows that stay (only changed values are signalled), so focus and open
// pop-ups survive a store notification.
class RowsModel : public TileList<QVariantMap> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit RowsModel(QStringList roles, QObject *parent = nullptr);

    void setRows(QList<QVariantMap> rows);
    Q_INVOKABLE QVariant value(int row, const QString &role) const;

protected:
    QVariant tileData(const QVariantMap &row, int index, int role) const override;

private:
    QStringList m_roles;
};

// ---- The page ----

class AccountPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velunaris::AppData *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY pageChanged)
    Q_PROPERTY(bool television READ television NOTIFY pageChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY pageChanged)
    Q_PROPERTY(QString intro READ intro NOTIFY pageChanged)

    // The form.
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY formChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY formChanged)
    Q_PROPERTY(bool registerMode READ registerMode NOTIFY formChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY formChanged)
    Q_PROPERTY(bool passwordVisible READ passwordVisible NOTIFY formChanged)
    Q_PROPERTY(QString submitLabel READ submitLabel NOTIFY formChanged)
    Q_PROPERTY(QString modeSwitchLabel READ modeSwitchLabel NOTIFY formChanged)
    Q_PROPERTY(QString passwordToggleIcon READ passwordToggleIcon NOTIFY formChanged)
    Q_PROPERTY(QString passwordToggleTip READ passwordToggleTip NOTIFY formChanged)

    // Signed in.
    // Rows: label, key, choices (their labels), current (the choice shown).
    Q_PROPERTY(velunaris::RowsModel *preferences READ preferenceModel CONSTANT)
    // Rows: title, subtitle, key (the first records of the profile's history).
    Q_PROPERTY(velunaris::RowsModel *history READ historyModel CONSTANT)

    // Both states.
    // Rows: path, caption, glyph.
    Q_PROPERTY(velunaris::RowsModel *links READ linkModel CONSTANT)
    Q_PROPERTY(QString updateLabel READ updateLabel NOTIFY pageChanged)
    Q_PROPERTY(QString versionLine READ versionLine NOTIFY pageChanged)

public:
    explicit AccountPageState(QObject *parent = nullptr);
    ~AccountPageState() override;

    AppData *store() const { return m_store; }
    void setStore(AppData *store);

    bool signedIn() const { return m_store && m_store->user(); }
    bool television() const { return m_store && m_store->platform() == QLatin1String("tv"); }
    QString heading() const;
    QString intro() const;

    QString username() const { return m_username; }
    void setUsername(const QString &text);
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    bool registerMode() const { return m_registerMode; }
    bool submitting() const { return m_submitting; }
    bool passwordVisible() const { return m_passwordVisible; }
    QString submitLabel() const;
    QString modeSwitchLabel() const;
    QString passwordToggleIcon() const;
    QString passwordToggleTip() const;

    RowsModel *preferenceModel() const { return m_preferences; }
    RowsModel *historyModel() const { return m_history; }
    RowsModel *linkModel() const { return m_links; }
    QString updateLabel() const;
    QString versionLine() const;

    // Sends the form (once at a time); the password is cleared on success.
    Q_INVOKABLE void submit();
    QCoro::Task<> submitTask();
    Q_INVOKABLE void toggleRegisterMode();
    Q_INVOKABLE void togglePasswordVisible();

    // The user picked choice `choice` of preference row `row`.
    Q_INVOKABLE void choosePreference(int row, int choice);
    // Asks for confirmation, then removes history row `row`.
    Q_INVOKABLE void removeHistory(int row);
    QCoro::Task<> removeHistoryTask(QString key, QString title);
    Q_INVOKABLE void logout();
    // Opens the service page of link row `row` through the host.
    Q_INVOKABLE void openLink(int row);

    // Television: an arrow key moves the focus to the nearest element in
    // its direction (returns whether it moved); elsewhere it is left to the
    // focused control.
    Q_INVOKABLE bool arrowKey(QQuickItem *from, int key) const;
    // Scrolls `flickable` so that `item` (when inside it) is fully shown.
    Q_INVOKABLE void reveal(QQuickItem *flickable, QQuickItem *item) const;

    // "Connexion avec mon téléphone".
    Q_INVOKABLE void pairDevice();
    // The update button.
    Q_INVOKABLE void requestUpdate();
    // "Envoyer un diagnostic".
    Q_INVOKABLE void sendDiagnostic();

signals:
    void storeChanged();
    void pageChanged();
    void formChanged();

private:
    void storeNotified();
    void notice(const QString &message);

    QPointer<AppData> m_store;
    QMetaObject::Connection m_storeConnection;
    QString m_username;
    QString m_password;
    bool m_registerMode = false;
    bool m_submitting = false;
    bool m_passwordVisible = false;
    RowsModel *m_preferences;
    RowsModel *m_history;
    RowsModel *m_links;
};

} // namespace velunaris
