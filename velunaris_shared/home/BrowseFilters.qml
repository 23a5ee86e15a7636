import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Home

// The filter panel of the desktop grid: a collapsible "Filtres" panel of
// dropdowns (genre, quality, language, year, duration and, for series, their
// state) and "Réinitialiser" while a filter is set.
Column {
    id: panel
    required property VelunarisHomeState homeState

    objectName: panelState.panelKey
    spacing: 8

    BrowseFiltersState {
        id: panelState
        homeState: panel.homeState
    }

    AbstractButton {
        id: header
        objectName: "browseFiltersHeader"
        // As wide as its label, which lines up with the dropdowns' texts.
        implicitWidth: contentItem.implicitWidth
        implicitHeight: 40
        focusPolicy: Qt.StrongFocus
        onClicked: panelState.expanded = !panelState.expanded
        // A panel that opens and closes: a toggle with its state.
        Accessible.role: Accessible.Button
        Accessible.name: "Filtres"
        Accessible.checkable: true
        Accessible.checked: panelState.expanded

        contentItem: Row {
            spacing: 6
            leftPadding: 12
            rightPadding: 8
            Text {
                text: "Filtres"
                color: Theme.muted
                font.pixelSize: 14
                font.weight: Font.DemiBold
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
            }
            Icon {
                name: panelState.expanded ? "expand_less" : "expand_more"
                size: 20
                color: Theme.muted
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        // The ring shows keyboard focus only, not the focus a click leaves.
        background: Rectangle {
            radius: 8
            color: header.hovered || header.visualFocus ? "#14FFFFFF" : "transparent"
            border.width: header.visualFocus ? 2 : 0
            border.color: "white"
        }
    }

    Flow {
        objectName: "browseFiltersRow"
        visible: panelState.expanded
        width: parent.width
        spacing: 12
        bottomPadding: 4

        Repeater {
            model: panelState.dropdowns

            delegate: DropDown {
                id: box
                required property int index
                required property string label
                required property var options
                required property int selectedIndex
                required property string selectedText
                required property string dropdownKey

                objectName: dropdownKey
                width: 190
                implicitHeight: 56
                model: options
                currentIndex: selectedIndex
                displayText: selectedText
                font.capitalization: Font.MixedCase
                onActivated: (option) => panelState.choose(index, option)
                // The list's label, then its choice.
                Accessible.name: label + " : " + displayText

                contentItem: Column {
                    leftPadding: 12
                    rightPadding: 30
                    topPadding: 8
                    spacing: 2
                    Text {
                        width: box.width - 42
                        text: box.label
                        color: Theme.muted
                        font.pixelSize: 11
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                    Text {
                        width: box.width - 42
                        text: box.displayText
                        color: Theme.text
                        font.pixelSize: 14
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        textFormat: Text.PlainText
                    }
                }

                indicator: Icon {
                    x: box.width - width - 8
                    y: (box.height - height) / 2
                    name: "arrow_drop_down"
                    size: 22
                    color: Theme.muted
                }

                background: Rectangle {
                    radius: 8
                    color: Theme.field
                    border.width: box.activeFocus ? 2 : 0
                    border.color: "white"
                }

                popup: Popup {
                    y: box.height + 4
                    width: Math.max(box.width, 220)
                    implicitHeight: Math.min(list.contentHeight + topPadding + bottomPadding, 360)
                    padding: 6

                    contentItem: ListView {
                        id: list
                        clip: true
                        implicitHeight: contentHeight
                        model: box.popup.visible ? box.delegateModel : null
                        currentIndex: box.highlightedIndex
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollIndicator.vertical: ScrollIndicator { }
                    }

                    // Drawn without the style's elevation effect, which not
                    // every renderer supports.
                    background: Rectangle {
                        color: Theme.surface
                        radius: 10
                        border.width: 1
                        border.color: Theme.divider
                    }
                }

                delegate: ItemDelegate {
                    required property int index
                    required property string modelData
                    Accessible.name: modelData
                    Accessible.selectable: true
                    Accessible.selected: index === box.currentIndex
                    width: ListView.view ? ListView.view.width : box.width
                    height: 40
                    highlighted: box.highlightedIndex === index
                    font.capitalization: Font.MixedCase
                    background: Rectangle {
                        radius: 6
                        color: highlighted ? Theme.chipSelected : "transparent"
                    }
                    contentItem: Text {
                        text: modelData
                        color: index === box.currentIndex ? Theme.primary : Theme.text
                        font.pixelSize: 14
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }

        Button {
            objectName: "browseFiltersReset"
            visible: panelState.resetVisible
            flat: true
            height: 56
            font.capitalization: Font.MixedCase
            onClicked: panelState.reset()
            Accessible.name: "Réinitialiser"
            contentItem: Row {
                spacing: 6
                Icon {
                    name: "close"
                    size: 18
                    color: Theme.text
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: "Réinitialiser"
                    color: Theme.text
                    font.pixelSize: 14
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
