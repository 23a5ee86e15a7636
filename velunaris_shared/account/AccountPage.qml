import QtQuick
import QtQuick.Controls
import Velunaris.Store
import Velunaris.Shell
import Velunaris.Account

// The account screen ("Mon compte"). Signed out: the sign-in and
// registration form. Signed in: profiles, playback preferences, the
// profile's history and sign-out. Always: the service's pages, updates,
// diagnostics and the version.
Flickable {
    id: page
    required property AppData appData

    AccountPageState {
        id: accountState
        objectName: "accountState"
        store: page.appData
    }

    contentWidth: width
    contentHeight: column.y + column.implicitHeight + 36
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar { }

    // The focused element is scrolled into view (the remote has no wheel).
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() { accountState.reveal(page, page.Window.activeFocusItem) }
    }

    Column {
        id: column
        x: 24
        y: 18
        width: Math.min(720, page.width - 48)
        spacing: 14

        Text {
            objectName: "accountHeading"
            width: column.width
            text: accountState.heading
            color: Theme.text
            font.pixelSize: 28
            font.weight: 800
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Text {
            objectName: "accountIntro"
            width: column.width
            text: accountState.intro
            color: Theme.muted
            font.pixelSize: 15
            lineHeight: 1.5
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        // ---- signed out: the form ----
        Column {
            id: form
            objectName: "accountForm"
            visible: !accountState.signedIn
            width: Math.min(column.width, 440)
            spacing: 14

            OutlinedButton {
                id: pairButton
                objectName: "pairButton"
                iconName: "qr_code_2"
                text: "Connexion avec mon téléphone"
                onClicked: accountState.pairDevice()
                KeyNavigation.down: usernameField
            }

            Text {
                text: "Pseudo"
                color: Theme.muted
                font.pixelSize: 13
                textFormat: Text.PlainText
                bottomPadding: -8
            }
            TextField {
                id: usernameField
                objectName: "usernameField"
                width: form.width
                leftPadding: 14
                topPadding: 12
                bottomPadding: 12
                background: Rectangle {
                    implicitHeight: 48
                    radius: 10
                    color: Theme.field
                    border.width: usernameField.activeFocus ? 2 : 0
                    border.color: Theme.primary
                }
                text: accountState.username
                color: Theme.text
                font.pixelSize: 16
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhPreferLowercase
                EnterKey.type: Qt.EnterKeyNext
                onTextEdited: accountState.username = text
                Accessible.name: "Pseudo"
                onAccepted: passwordField.forceActiveFocus(Qt.TabFocusReason)
                KeyNavigation.up: pairButton
                KeyNavigation.down: passwordField
                KeyNavigation.tab: passwordField
            }

            Text {
                text: "Mot de passe"
                color: Theme.muted
                font.pixelSize: 13
                textFormat: Text.PlainText
                bottomPadding: -8
            }
            TextField {
                id: passwordField
                objectName: "passwordField"
                width: form.width
                leftPadding: 14
                topPadding: 12
                bottomPadding: 12
                background: Rectangle {
                    implicitHeight: 48
                    radius: 10
                    color: Theme.field
                    border.width: passwordField.activeFocus ? 2 : 0
                    border.color: Theme.primary
                }
                text: accountState.password
                echoMode: accountState.passwordVisible ? TextInput.Normal : TextInput.Password
                color: Theme.text
                font.pixelSize: 16
                rightPadding: 52
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                                  | (accountState.passwordVisible ? 0 : Qt.ImhHiddenText)
                EnterKey.type: Qt.EnterKeyGo
                onTextEdited: accountState.password = text
                // Qt gives a password field no name (so that no text of it
                // is ever read) and describes it by its placeholder: an
                // invisible one says what the field is.
                Accessible.name: "Mot de passe"
                placeholderText: "Mot de passe"
                placeholderTextColor: "transparent"
                onAccepted: accountState.submit()
                KeyNavigation.up: usernameField
                KeyNavigation.down: submitButton
                KeyNavigation.tab: eyeButton

                IconButton {
                    id: eyeButton
                    objectName: "passwordToggle"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: accountState.passwordToggleIcon
                    tip: accountState.passwordToggleTip
                    iconColor: Theme.muted
                    onClicked: accountState.togglePasswordVisible()
                    KeyNavigation.left: passwordField
                    KeyNavigation.up: usernameField
                    KeyNavigation.down: submitButton
                    KeyNavigation.tab: submitButton
                }
            }

            FilledButton {
                id: submitButton
                objectName: "submitButton"
                text: accountState.submitLabel
                enabled: !accountState.submitting
                focusPolicy: Qt.StrongFocus
                onClicked: accountState.submit()
                KeyNavigation.up: passwordField
                KeyNavigation.down: modeButton
            }

            Button {
                id: modeButton
                Accessible.role: Accessible.Button
                Accessible.name: text
                objectName: "modeButton"
                text: accountState.modeSwitchLabel
                flat: true
                enabled: !accountState.submitting
                focusPolicy: Qt.StrongFocus
                font.capitalization: Font.MixedCase
                font.pixelSize: 14
                onClicked: accountState.toggleRegisterMode()
                KeyNavigation.up: submitButton
            }
        }

        // ---- signed in ----
        Column {
            objectName: "accountSignedIn"
            visible: accountState.signedIn
            width: column.width
            spacing: 14

            ProfileSelector {
                objectName: "profileSelector"
                width: parent.width
                appData: page.appData
            }

            Item { width: 1; height: 6 }

            Text {
                text: "Préférences de lecture"
                color: Theme.text
                font.pixelSize: 22
                font.weight: Font.Bold
                textFormat: Text.PlainText
            }

            Column {
                objectName: "preferenceRows"
                width: parent.width
                spacing: 0
                Repeater {
                    model: accountState.preferences
                    PreferenceRow {
                        width: parent.width
                        pageState: accountState
                    }
                }
            }

            Text {
                width: parent.width
                text: "Les pistes sous-titres image peuvent conserver leur propre apparence."
                color: Theme.muted
                font.pixelSize: 13
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
            Text {
                width: parent.width
                text: "Décalage : négatif = plus tôt, positif = plus tard. Les réglages sont appliqués à la prochaine lecture."
                color: Theme.muted
                font.pixelSize: 13
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }

            Column {
                objectName: "history"
                visible: accountState.history.count > 0
                width: parent.width
                spacing: 4

                Item { width: 1; height: 10 }
                Text {
                    text: "Historique de ce profil"
                    color: Theme.text
                    font.pixelSize: 22
                    font.weight: Font.Bold
                    textFormat: Text.PlainText
                    bottomPadding: 6
                }
                Repeater {
                    objectName: "historyRows"
                    model: accountState.history
                    Rectangle {
                        id: historyRow
                        required property int index
                        required property string title
                        required property string subtitle
                        objectName: "history-" + index
                        Accessible.role: Accessible.ListItem
                        Accessible.name: title
                        Accessible.description: subtitle
                        width: parent.width
                        height: 58
                        radius: 12
                        color: Theme.surface

                        Column {
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.right: removeButton.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Text {
                                width: parent.width
                                text: historyRow.title
                                color: Theme.text
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                            }
                            Text {
                                width: parent.width
                                text: historyRow.subtitle
                                color: Theme.muted
                                font.pixelSize: 13
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                            }
                        }
                        IconButton {
                            id: removeButton
                            objectName: "historyRemove-" + historyRow.index
                            anchors.right: parent.right
                            anchors.rightMargin: 6
                            anchors.verticalCenter: parent.verticalCenter
                            iconName: "delete_outline"
                            iconColor: Theme.muted
                            tip: "Retirer de cet historique"
                            onClicked: accountState.removeHistory(historyRow.index)
                        }
                    }
                }
            }

            OutlinedButton {
                objectName: "logoutButton"
                iconName: "logout"
                text: "Se déconnecter"
                onClicked: accountState.logout()
            }
        }

        // ---- both states ----
        Item { width: 1; height: 8 }

        Text {
            text: "Applications et services"
            color: Theme.text
            font.pixelSize: 22
            font.weight: Font.Bold
            textFormat: Text.PlainText
        }

        Column {
            objectName: "accountLinks"
            width: column.width
            spacing: 2
            Repeater {
                model: accountState.links
                AccountLinkRow {
                    required property int index
                    required property string caption
                    required property string glyph
                    objectName: "link-" + index
                    width: parent.width
                    title: caption
                    iconName: glyph
                    onClicked: accountState.openLink(index)
                }
            }
        }

        Flow {
            width: column.width
            spacing: 10
            OutlinedButton {
                objectName: "accountUpdateButton"
                iconName: "system_update"
                text: accountState.updateLabel
                onClicked: accountState.requestUpdate()
            }
            OutlinedButton {
                objectName: "diagnosticButton"
                iconName: "bug_report"
                text: "Envoyer un diagnostic"
                onClicked: accountState.sendDiagnostic()
            }
        }

        Text {
            objectName: "versionLine"
            text: accountState.versionLine
            color: Theme.muted
            font.pixelSize: 12
            textFormat: Text.PlainText
        }
    }
}
