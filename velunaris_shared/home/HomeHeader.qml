import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velunaris.Shell
import Velunaris.Cast
import Velunaris.Home

// The home header; its elements depend on the layout.
Item {
    id: header
    required property VelunarisHomeState homeState
    readonly property bool tv: homeState.television
    readonly property bool wideDesktop: homeState.wide && !homeState.television
    readonly property bool narrow: !homeState.wide
    // The search field (narrow) or search button (television).
    readonly property Item searchNode: tv ? tvSearchLoader.item : narrow ? fieldLoader.item : null

    implicitHeight: 72

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 16
        spacing: 8

        BrandMark {
            objectName: "brandMark"
            visible: !header.tv
            Layout.alignment: Qt.AlignVCenter
        }

        Text {
            objectName: "productName"
            visible: header.wideDesktop
            text: "Velunaris"
            color: Theme.text
            font.pixelSize: 20
            font.weight: Font.DemiBold
            textFormat: Text.PlainText
            Layout.leftMargin: 4
            Layout.rightMargin: 12
        }

        ListView {
            objectName: "headerNav"
            visible: header.wideDesktop
            Layout.fillWidth: header.wideDesktop
            Layout.preferredHeight: 40
            orientation: ListView.Horizontal
            spacing: 4
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: NavigationEntries.headerEntries
            delegate: TextNavButton {
                required property var modelData
                objectName: "headerNav-" + modelData.section
                text: modelData.headerLabel
                selected: header.homeState.navigation.section === modelData.section
                onClicked: header.homeState.navigation.navigate(modelData.section)
            }
        }

        IconButton {
            objectName: "headerSearch"
            visible: header.wideDesktop
            iconName: "search"
            tip: "Rechercher"
            onClicked: header.homeState.search.tvSearch()
        }

        Loader {
            id: tvSearchLoader
            active: header.tv
            visible: active
            Layout.fillWidth: header.tv
            Layout.preferredHeight: 48
            sourceComponent: Button {
                id: tvSearch
                objectName: "tv-search"
                focusPolicy: Qt.StrongFocus
                topInset: 0
                bottomInset: 0
                font.capitalization: Font.MixedCase
                Keys.onPressed: (event) => event.accepted = header.homeState.navigation.searchKey(event.key)
                onClicked: header.homeState.search.tvSearch()
                Accessible.name: header.homeState.search.buttonLabel
                contentItem: Row {
                    spacing: 12
                    leftPadding: 6
                    Icon {
                        name: "search"
                        size: 22
                        color: Theme.muted
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "tvSearchLabel"
                        text: header.homeState.search.buttonLabel
                        color: header.homeState.search.query === "" ? Theme.muted : Theme.text
                        font.pixelSize: 15
                        elide: Text.ElideRight
                        width: tvSearch.width - 80
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                background: Rectangle {
                    radius: 10
                    color: tvSearch.activeFocus ? Theme.chipSelected : Theme.field
                    border.width: tvSearch.activeFocus ? 2 : 0
                    border.color: "white"
                }
            }
        }

        Loader {
            id: fieldLoader
            active: header.narrow
            visible: active
            Layout.fillWidth: header.narrow
            Layout.preferredHeight: 48
            sourceComponent: TextField {
                id: field
                objectName: "searchField"
                text: header.homeState.search.searchText
                placeholderText: "Rechercher…"
                placeholderTextColor: Theme.muted
                color: Theme.text
                font.pixelSize: 15
                leftPadding: 44
                rightPadding: header.homeState.search.query !== "" ? 44 : 14
                topPadding: 0
                bottomPadding: 0
                verticalAlignment: TextInput.AlignVCenter
                onTextEdited: header.homeState.search.searchText = text
                Accessible.name: "Rechercher un film ou une série"
                // Focus shows as a lighter fill: text fields have no border line.
                background: Rectangle {
                    radius: 10
                    color: field.activeFocus ? Theme.chipSelected : Theme.field
                }
                Icon {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 22
                    color: Theme.muted
                }
                IconButton {
                    objectName: "clearSearch"
                    visible: header.homeState.search.query !== ""
                    anchors.right: parent.right
                    anchors.rightMargin: 2
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "close"
                    Accessible.name: "Effacer la recherche"
                    focusPolicy: Qt.NoFocus
                    onClicked: header.homeState.search.clearSearch()
                }
            }
        }

        Item {
            Layout.preferredWidth: 8
        }

        IconButton {
            objectName: "updateButton"
            visible: header.homeState.actions.updateVisible
            iconName: "system_update"
            iconColor: Theme.primary
            tip: header.homeState.actions.updateTooltip
            onClicked: header.homeState.actions.requestUpdate()
        }

        CastActionButton {
            objectName: "castButton"
            visible: header.homeState.actions.castVisible
            appData: header.homeState.store
        }

        IconButton {
            objectName: "bellButton"
            visible: header.homeState.actions.bellVisible
            iconName: header.homeState.actions.bellRinging ? "notifications_active" : "notifications_none"
            tip: "Nouveautés suivies"
            onClicked: header.homeState.actions.showNotifications()
        }

        IconButton {
            objectName: "refreshButton"
            iconName: "refresh"
            tip: "Actualiser"
            onClicked: header.homeState.actions.refresh()
        }

        TextNavButton {
            objectName: "accountButton"
            readonly property var entry: NavigationEntries.entries[NavigationEntries.Account]
            visible: header.homeState.wide
            iconName: entry.icon
            text: entry.label
            selected: header.homeState.navigation.section === NavigationEntries.Account
            onClicked: header.homeState.navigation.navigate(NavigationEntries.Account)
        }
    }
}
