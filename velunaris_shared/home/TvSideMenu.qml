import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Home

// The television side menu: the five entries, expanded or icons only.
Rectangle {
    id: menu
    required property VelunarisHomeState homeState
    readonly property bool expanded: homeState.navigation.menuExpanded

    objectName: "sideMenu"
    width: expanded ? 216 : 80
    color: Theme.background
    Behavior on width { enabled: Motion.enabled; NumberAnimation { duration: Motion.theme } }

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.divider
    }

    Row {
        id: brand
        x: 20
        y: 20
        spacing: 12
        BrandMark { }
        Text {
            visible: menu.expanded
            anchors.verticalCenter: parent.verticalCenter
            text: "VELUNARIS"
            color: Theme.text
            font.pixelSize: 17
            font.weight: Font.Black
            textFormat: Text.PlainText
        }
    }

    ListView {
        id: entries
        anchors.top: brand.bottom
        anchors.topMargin: 28
        anchors.bottom: collapse.top
        anchors.bottomMargin: 12
        x: 12
        width: menu.width - 24
        spacing: 6
        clip: true
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        model: NavigationEntries.entries
        delegate: ItemDelegate {
            id: entry
            required property int index
            required property var modelData
            readonly property int section: modelData.section
            readonly property bool current: menu.homeState.navigation.section === section
            objectName: "menu-" + section
            width: entries.width
            height: 52
            focusPolicy: Qt.StrongFocus
            font.capitalization: Font.MixedCase
            Keys.onPressed: (event) => event.accepted = menu.homeState.navigation.menuKey(section, event.key)
            onClicked: menu.homeState.navigation.navigate(section)
            // Named even when the menu is folded to its icons.
            Accessible.role: Accessible.PageTab
            Accessible.name: modelData.label
            Accessible.selectable: true
            Accessible.selected: current
            Component.onCompleted: {
                menu.homeState.navigation.registerMenuEntry(section, entry)
                if (section === NavigationEntries.Discover)
                    forceActiveFocus()
            }
            contentItem: Row {
                spacing: 14
                leftPadding: menu.expanded ? 4 : (entry.width - 24) / 2 - entry.leftPadding
                Icon {
                    name: entry.modelData.icon
                    size: 24
                    color: entry.current || entry.activeFocus ? "white" : Theme.muted
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    visible: menu.expanded
                    text: entry.modelData.label
                    color: entry.current || entry.activeFocus ? "white" : Theme.muted
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            background: Rectangle {
                radius: 12
                color: entry.activeFocus ? "#33FFFFFF" : entry.current ? Theme.chipSelected : "transparent"
                border.width: entry.activeFocus ? 2 : 0
                border.color: "white"
            }
        }
    }

    IconButton {
        id: collapse
        objectName: "menuCollapse"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        x: menu.expanded ? 20 : (menu.width - width) / 2
        iconName: menu.expanded ? "chevron_left" : "chevron_right"
        tip: menu.expanded ? "Réduire le menu" : "Déplier le menu"
        onClicked: menu.homeState.navigation.menuExpanded = !menu.homeState.navigation.menuExpanded
    }
}
