import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Home

// The bottom navigation bar of the narrow layout.
Rectangle {
    id: bar
    required property VelunarisHomeState homeState

    objectName: "bottomBar"
    // The bar's own height, and below it the system's bottom inset, which
    // the bar's colour covers.
    readonly property int barHeight: 64
    height: barHeight + bar.homeState.store.safeAreaBottom
    color: Theme.navBar

    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: bar.barHeight
        Repeater {
            model: NavigationEntries.entries
            delegate: AbstractButton {
                id: entry
                required property int index
                required property var modelData
                readonly property int section: modelData.section
                readonly property bool current: bar.homeState.navigation.section === section
                objectName: "bottom-" + section
                width: bar.width / NavigationEntries.entries.length
                height: bar.barHeight
                focusPolicy: Qt.TabFocus
                onClicked: bar.homeState.navigation.navigate(section)
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.label
                Accessible.selectable: true
                Accessible.selected: current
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
