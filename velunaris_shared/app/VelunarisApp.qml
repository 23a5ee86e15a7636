import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velunaris.Store
import Velunaris.Shell
import Velunaris.Tv
import Velunaris.Home

// The application frame: title, dark theme, motion setting, home screen and
// snack bars.
ApplicationWindow {
    id: window
    required property AppData appData

    title: "Velunaris"
    width: 1280
    height: 800
    visible: true
    color: Theme.background
    Behavior on color { enabled: Motion.enabled; ColorAnimation { duration: Motion.theme } }

    Material.theme: Material.Dark
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.text
    font.family: "Inter"
    font.capitalization: Font.MixedCase

    Binding {
        target: Motion
        property: "store"
        value: window.appData
    }

    // Return, Enter and the remote's OK press the focused button; the focus
    // stays in view (inside the overscan margins on a television) and lands
    // on a visible element when what it was on goes away.
    WindowKeys {
        objectName: "windowKeys"
        window: window
        television: window.appData.platform === "tv"
    }

    // Periodic refreshes, update checks, cast polls and the resume handling.
    AppScheduler {
        store: window.appData
    }

    StackView {
        id: stack
        objectName: "screens"
        anchors.fill: parent
        focus: true
        initialItem: homeScreen
        pushEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Motion.page } }
        pushExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Motion.page } }
        popEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Motion.page } }
        popExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Motion.page } }
    }

    Component {
        id: homeScreen
        VelunarisHome {
            objectName: "home"
            appData: window.appData
        }
    }

    // Every dialog of the interface opens here, over the current screen.
    DialogHost {
        objectName: "dialogHost"
        parent: Overlay.overlay
        anchors.fill: parent
        z: 900
        // The dialogs load while the content is on screen, not at their first opening.
        prepare: !window.appData.loading
    }

    SnackBarHost {
        parent: Overlay.overlay
        anchors.fill: parent
        z: 1000
    }
}
