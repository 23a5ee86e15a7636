import QtQuick
import Velunaris.Store
import Velunaris.Shell
import Velunaris.Cast

// The cast button of the top bars: opens the remote screen when the TV has
// a media, else the host's choice of a TV.
IconButton {
    id: button
    required property AppData appData

    iconName: session.connected ? "cast_connected" : "cast"
    tip: session.castTip
    onClicked: session.pressCastButton()

    CastSessionView {
        id: session
        store: button.appData
    }
}
