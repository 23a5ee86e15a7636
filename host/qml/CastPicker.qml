import QtQuick
import QtQuick.Window

// The host's TV picker: the receivers found, by name; the one of the
// current session is marked and disconnects when chosen.
Window {
    id: root
    required property QtObject picker

    width: 420
    height: 380
    minimumWidth: 320
    minimumHeight: 240
    title: "Diffuser sur une TV"
    color: "#1C1C1E"
    modality: Qt.ApplicationModal
    flags: Qt.Dialog

    onClosing: picker.dismiss()

    Text {
        id: heading
        x: 24; y: 22
        width: parent.width - 48
        text: "Diffuser sur une TV"
        color: "#F5F5F7"
        font.pixelSize: 20
        font.weight: Font.DemiBold
    }
    Text {
        id: hint
        anchors { left: heading.left; right: heading.right; top: heading.bottom; topMargin: 6 }
        text: "Choisissez la TV où lire vos titres."
        color: "#A1A1A6"
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }

    ListView {
        id: list
        objectName: "receiverList"
        Accessible.role: Accessible.List
        Accessible.name: "TV disponibles"
        anchors { left: parent.left; right: parent.right; top: hint.bottom; bottom: footer.top; topMargin: 14; leftMargin: 12; rightMargin: 12 }
        clip: true
        focus: true
        spacing: 4
        model: picker.receivers
        keyNavigationWraps: true
        Keys.onReturnPressed: picker.pick(currentIndex)
        Keys.onEnterPressed: picker.pick(currentIndex)
        Keys.onEscapePressed: picker.dismiss()

        delegate: Rectangle {
            id: row
            required property int index
            required property string name
            required property string detail
            required property bool current
            objectName: "receiver-" + index
            Accessible.role: Accessible.ListItem
            Accessible.name: row.name
            Accessible.description: row.detail
            Accessible.selectable: true
            Accessible.selected: row.ListView.isCurrentItem
            Accessible.onPressAction: picker.pick(row.index)
            width: ListView.view.width
            height: 60
            radius: 10
            color: rowArea.containsMouse || (row.ListView.isCurrentItem && list.activeFocus) ? "#2C2C30" : "transparent"

            Text {
                id: icon
                anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                font.family: "Material Icons"
                font.pixelSize: 26
                text: row.current ? "cast_connected" : "tv"
                // The icon's ligature is not read.
                Accessible.ignored: true
                color: row.current ? "#64A8FF" : "#F5F5F7"
            }
            Column {
                anchors { left: icon.right; leftMargin: 14; right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                spacing: 3
                Text {
                    objectName: "receiverName"
                    width: parent.width
                    text: row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: "#F5F5F7"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "receiverDetail"
                    width: parent.width
                    text: row.detail
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: row.current ? "#64A8FF" : "#A1A1A6"
                    font.pixelSize: 12
                }
            }
            MouseArea {
                id: rowArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: picker.pick(row.index)
            }
        }
    }

    Text {
        anchors { left: parent.left; right: parent.right; top: list.top; margins: 24; topMargin: 12 }
        visible: list.count === 0
        text: "Aucune TV trouvée sur le réseau. Lancez velunaris-receiver sur l’ordinateur relié à la TV, ou indiquez son adresse avec --cast-receiver."
        color: "#A1A1A6"
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }

    Item {
        id: footer
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 60
        Rectangle {
            objectName: "cancelButton"
            Accessible.role: Accessible.Button
            Accessible.name: "Annuler"
            Accessible.onPressAction: picker.dismiss()
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            width: cancelText.implicitWidth + 32
            height: 38
            radius: 19
            color: cancelArea.containsMouse ? "#25FFFFFF" : "transparent"
            Text {
                id: cancelText
                anchors.centerIn: parent
                text: "Annuler"
                color: "#64A8FF"
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            MouseArea {
                id: cancelArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: picker.dismiss()
            }
        }
    }
}
