import QtQuick
import QtQuick.Controls
import Velunaris

// The bottom navigation bar of the narrow layout.
Rectangle {
    id: bar
    required property VelunarisHomeState homeState

    objectName: "bottomBar"
    height: 64
    color: Theme.navBar

    Row {
        anchors.fill: parent
        Repeater {
            model: [
                { label: "Découvrir", icon: "explore" },
                { label: "Films", icon: "movie" },
                { label: "Séries", icon: "tv" },
                { label: "Ma liste", icon: "favorite_border" },
                { label: "Mon compte", icon: "person_outline" }
            ]
            delegate: AbstractButton {
                id: entry
                required property int index
                required property var modelData
                readonly property bool current: bar.homeState.section === index
                objectName: "bottom-" + index
                width: bar.width / 5
                height: bar.height
                focusPolicy: Qt.TabFocus
                onClicked: bar.homeState.navigate(index)
                contentItem: Column {
                    spacing: 4
                    topPadding: 10
                    Icon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: entry.modelData.icon
                        size: 24
                        color: entry.current ? "white" : Theme.muted
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: entry.modelData.label
                        color: entry.current ? "white" : Theme.muted
                        font.pixelSize: 11
                        font.weight: entry.current ? Font.DemiBold : Font.Normal
                        textFormat: Text.PlainText
                    }
                }
                background: Item { }
            }
        }
    }
}
