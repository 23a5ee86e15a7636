import QtQuick
import QtQuick.Controls
import Velunaris

// The account screen ("Mon compte"). Signed out: the sign-in and
// registration form. Signed in: profiles, playback preferences, the
// profile's history and sign-out. Always: the service's pages, updates,
// diagnostics and the version.
Flickable {
    id: page
    required property AppData appData

    AccountPageState {
        id: pageState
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
        function onActiveFocusItemChanged() { pageState.reveal(page, page.Window.activeFocusItem) }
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
            text: pageState.heading
            color: Theme.text
            font.pixelSize: 28
            font.weight: 800
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Text {
            objectName: "accountIntro"
            width: column.width
            text: pageState.intro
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
            visible: !pageState.signedIn
            width: Math.min(column.width, 440)
            spacing: 14

            OutlinedButton {
                id: pairButton
                objectName: "pairButton"
                iconName: "qr_code_2"
                text: "Connexion avec mon téléphone"
                onClicked: pageState.pairDevice()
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
                text: pageState.username
                color: Theme.text
                font.pixelSize: 16
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhPreferLowercase
                EnterKey.type: Qt.EnterKeyNext
                onTextEdited: pageState.username = text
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
                text: pageState.password
                echoMode: pageState.passwordVisible ? TextInput.Normal : TextInput.Password
                color: Theme.text
                font.pixelSize: 16
                rightPadding: 52
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                                  | (pageState.passwordVisible ? 0 : Qt.ImhHiddenText)
                EnterKey.type: Qt.EnterKeyGo
                onTextEdited: pageState.password = text
                onAccepted: pageState.submit()
                KeyNavigation.up: usernameField
                KeyNavigation.down: submitButton
                KeyNavigation.tab: eyeButton

                IconButton {
                    id: eyeButton
                    objectName: "passwordToggle"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: pageState.passwordToggleIcon
                    tip: pageState.passwordToggleTip
                    iconColor: Theme.muted
                    onClicked: pageState.togglePasswordVisible()
                    KeyNavigation.left: passwordField
                    KeyNavigation.up: usernameField
                    KeyNavigation.down: submitButton
                    KeyNavigation.tab: submitButton
                }
            }

            FilledButton {
                id: submitButton
                objectName: "submitButton"
                width: form.width
                text: pageState.submitLabel
                enabled: !pageState.submitting
                focusPolicy: Qt.StrongFocus
                onClicked: pageState.submit()
                Keys.onReturnPressed: pageState.submit()
                Keys.onEnterPressed: pageState.submit()
                Keys.onSelectPressed: pageState.submit()
                KeyNavigation.up: passwordField
                KeyNavigation.down: modeButton
            }

            Button {
                id: modeButton
                objectName: "modeButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: pageState.modeSwitchLabel
                flat: true
                enabled: !pageState.submitting
                focusPolicy: Qt.StrongFocus
                font.capitalization: Font.MixedCase
                font.pixelSize: 14
                onClicked: pageState.toggleRegisterMode()
                KeyNavigation.up: submitButton
            }
        }

        // ---- signed in ----
        Column {
            objectName: "accountSignedIn"
            visible: pageState.signedIn
            width: column.width
            spacing: 14

            ProfileSelector {
                objectName: "profileSelector"
                width: parent.width
                appData: page.appData
                pageState: pageState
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
                    model: pageState.preferences
                    PreferenceRow {
                        width: parent.width
                        pageState: pageState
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
                visible: pageState.history.count > 0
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
                    model: pageState.history
                    Rectangle {
                        id: historyRow
                        required property int index
                        required property string title
                        required property string subtitle
                        objectName: "history-" + index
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
                            onClicked: pageState.removeHistory(historyRow.index)
                            Keys.onReturnPressed: pageState.removeHistory(historyRow.index)
                            Keys.onEnterPressed: pageState.removeHistory(historyRow.index)
                            Keys.onSelectPressed: pageState.removeHistory(historyRow.index)
                        }
                    }
                }
            }

            OutlinedButton {
                objectName: "logoutButton"
                iconName: "logout"
                text: "Se déconnecter"
                onClicked: pageState.logout()
                Keys.onReturnPressed: pageState.logout()
                Keys.onEnterPressed: pageState.logout()
                Keys.onSelectPressed: pageState.logout()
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
                model: pageState.links
                AccountLinkRow {
                    required property int index
                    required property string title
                    required property string icon
                    objectName: "link-" + index
                    width: parent.width
                    iconName: icon
                    onClicked: pageState.openLink(index)
                }
            }
        }

        Flow {
            width: column.width
            spacing: 10
            OutlinedButton {
                objectName: "updateButton"
                iconName: "system_update"
                text: pageState.updateLabel
                onClicked: pageState.requestUpdate()
                Keys.onReturnPressed: pageState.requestUpdate()
                Keys.onEnterPressed: pageState.requestUpdate()
                Keys.onSelectPressed: pageState.requestUpdate()
            }
            OutlinedButton {
                objectName: "diagnosticButton"
                iconName: "bug_report"
                text: "Envoyer un diagnostic"
                onClicked: pageState.sendDiagnostic()
                Keys.onReturnPressed: pageState.sendDiagnostic()
                Keys.onEnterPressed: pageState.sendDiagnostic()
                Keys.onSelectPressed: pageState.sendDiagnostic()
            }
        }

        Text {
            objectName: "versionLine"
            text: pageState.versionLine
            color: Theme.muted
            font.pixelSize: 12
            textFormat: Text.PlainText
        }
    }
}
