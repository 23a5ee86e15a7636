import QtQuick
import QtQuick.Controls
import Velunaris.Store
import Velunaris.Shell
import Velunaris.Home

// "Vos nouveautés": the notifications of the followed works. Picking one
// marks it read and answers with its work; "Fermer" closes without one.
Item {
    id: root
    required property DialogRequest request
    required property AppData store

    NotificationsSheetState {
        id: sheet
        store: root.store
        request: root.request
        onCloseRequested: dialog.close()
    }

    SheetDialog {
        id: dialog
        objectName: "notificationsSheet"
        heading: "Vos nouveautés"
        onClosed: sheet.close()

        contentItem: Item {
            implicitWidth: 420
            implicitHeight: 340
            Keys.onBackPressed: sheet.close()
            // Down past the last row (the list leaves it): to "Fermer".
            Keys.onDownPressed: closeButton.forceActiveFocus(Qt.TabFocusReason)

            Text {
                objectName: "notificationsEmpty"
                visible: list.count === 0
                width: parent.width
                text: "Suivez vos titres depuis leur fiche pour être averti des épisodes et qualités ajoutés."
                color: Theme.muted
                font.pixelSize: 15
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }

            ListView {
                id: list
                objectName: "notificationsList"
                anchors.fill: parent
                clip: true
                focus: true
                keyNavigationEnabled: true
                boundsBehavior: Flickable.StopAtBounds
                model: sheet.rows
                ScrollIndicator.vertical: ScrollIndicator {}

                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property var modelData
                    objectName: "notification-" + index
                    width: ListView.view.width
                    focusPolicy: Qt.StrongFocus
                    focus: ListView.isCurrentItem
                    enabled: !sheet.busy
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 10
                    bottomPadding: 10
                    onClicked: sheet.pick(index)
                    Accessible.name: modelData.title
                    Accessible.description: modelData.subtitle

                    background: Rectangle {
                        radius: 10
                        color: row.down ? "#33FFFFFF" : row.hovered || row.activeFocus ? "#1FFFFFFF" : "transparent"
                        border.width: row.activeFocus ? 2 : 0
                        border.color: "white"
                    }

                    contentItem: Row {
                        spacing: 14
                        Icon {
                            objectName: "notificationIcon"
                            name: row.modelData.unread ? "notifications_active" : "notifications_none"
                            color: row.modelData.unread ? Theme.primary : Theme.muted
                            size: 24
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Column {
                            width: row.availableWidth - 38
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Text {
                                objectName: "notificationTitle"
                                width: parent.width
                                text: row.modelData.title
                                color: Theme.text
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                            }
                            Text {
                                objectName: "notificationSubtitle"
                                visible: text !== ""
                                width: parent.width
                                text: row.modelData.subtitle
                                color: Theme.muted
                                font.pixelSize: 13
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                            }
                        }
                    }
                }
            }
        }

        footer: Item {
            implicitHeight: closeButton.implicitHeight + 24
            Keys.onBackPressed: sheet.close()
            DialogTextButton {
                id: closeButton
                objectName: "notificationsClose"
                text: "Fermer"
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.top: parent.top
                onClicked: sheet.close()
                Keys.onUpPressed: list.forceActiveFocus(Qt.BacktabFocusReason)
            }
        }
    }
}
