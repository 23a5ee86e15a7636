import QtQuick
import QtQuick.Controls
import Velunaris

ApplicationWindow {
    id: window
    required property AppData appData

    title: "Velunaris"
    width: 1280
    height: 800
    visible: true
    color: "#101012"

    Text {
        anchors.centerIn: parent
        color: "#F5F5F7"
        font.pixelSize: 20
        textFormat: Text.PlainText
        text: window.appData.loading ? "Chargement…"
            : window.appData.catalogError.length > 0 ? window.appData.catalogError
            : window.appData.titleCount + " œuvres"
    }
}
