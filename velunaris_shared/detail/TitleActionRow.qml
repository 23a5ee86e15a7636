import QtQuick
import Velunaris.Shell
import Velunaris.Detail

// The action row of the detail page: watch, saga, list, follow, mark as
// watched, report a problem, and the reset of a series' kept tracks. Every
// button calls the page state (or the series' tracks).
Flow {
    id: row
    required property DetailPageState pageState
    readonly property alias watchButton: watch

    spacing: 10

    FilledButton {
        id: watch
        objectName: "detail-watch"
        text: row.pageState.watchLabel
        iconName: "play_arrow"
        enabled: row.pageState.canPlay
        opacity: enabled ? 1 : 0.5
        onClicked: row.pageState.playSelected()
    }
    OutlinedButton {
        objectName: "actionSaga"
        visible: row.pageState.sagaVisible
        text: "Voir la saga"
        iconName: "video_library"
        onClicked: row.pageState.focus.showSaga()
    }
    OutlinedButton {
        objectName: "actionFavorite"
        text: "Ma liste"
        iconName: row.pageState.favorite ? "favorite" : "favorite_border"
        iconColor: row.pageState.favorite ? Theme.heart : "white"
        onClicked: row.pageState.toggleFavorite()
        // A toggle: its state is read with it.
        Accessible.checkable: true
        Accessible.checked: row.pageState.favorite
        Accessible.description: row.pageState.favorite ? "Dans ma liste" : "Pas dans ma liste"
    }
    OutlinedButton {
        objectName: "actionFollow"
        visible: row.pageState.followVisible
        text: "Suivre les nouveautés"
        iconName: row.pageState.followed ? "notifications_active" : "notifications_none"
        onClicked: row.pageState.toggleFollow()
        Accessible.checkable: true
        Accessible.checked: row.pageState.followed
        Accessible.description: row.pageState.followed ? "Suivi" : "Non suivi"
    }
    OutlinedButton {
        objectName: "actionMarkWatched"
        visible: row.pageState.markWatchedVisible
        text: "Marquer comme vu"
        iconName: "check"
        onClicked: row.pageState.markWatched()
    }
    OutlinedButton {
        id: report
        objectName: "actionReport"
        text: "Signaler un problème"
        iconName: "report"
        onClicked: row.pageState.reportProblem()
    }
    OutlinedButton {
        id: resetTracks
        objectName: "actionResetTracks"
        visible: seriesTracks.kept
        text: "Réinitialiser les pistes de la série"
        iconName: "subtitles"
        onClicked: seriesTracks.reset()
    }

    SeriesTracksAction {
        id: seriesTracks
        store: row.pageState.store
        work: row.pageState.work
        // The focus stays on the row when the button goes.
        onForgotten: if (resetTracks.activeFocus) report.forceActiveFocus()
    }
}
