import QtQuick
import Vesko.Overlay

// A notice without dictionary details: chip, details or undo, and a counting-down close.
Item {
    id: content
    required property OverlayState overlayState
    readonly property var st: overlayState
    width: parent ? parent.width : 340
    height: 44

    readonly property bool correction: st.notificationKind === OverlayState.DictionaryCorrection
    readonly property date deadline: new Date(st.notificationCreatedAt.getTime() + st.notificationDuration * 1000)

    Row {
        anchors.verticalCenter: parent.verticalCenter
        x: 7
        width: parent.width - 12
        spacing: 4
        CapsuleChip {
            id: chip
            anchors.verticalCenter: parent.verticalCenter
            kind: content.correction ? "success"
                  : (content.st.notificationKind === OverlayState.MicrophoneIssue ? "problem" : "neutral")
            text: content.st.notificationTitle
            // The buttons keep their place inside the capsule, whatever the title's length.
            maximumWidth: parent.width - buttons.width - 2 * parent.spacing - 6
            accessibleValue: content.correction ? content.st.notificationText : ""
        }
        Item {
            width: Math.max(6, parent.width - chip.width - buttons.width - 2 * parent.spacing)
            height: 1
        }
        Row {
            id: buttons
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            // The open details card above holds its own action over these buttons: the hints keep off it.
            readonly property Item hintBeside: content.st.notificationExpanded && content.st.notificationHasUndo ? content : null
            PanelIconButton {
                visible: content.correction && content.st.notificationHasUndo
                hintBeside: buttons.hintBeside
                symbol: "arrow.uturn.backward"; title: "Отменить добавление"; role: "ghost"
                onActivated: content.st.triggerUndo()
            }
            PanelIconButton {
                visible: !content.correction
                hintBeside: buttons.hintBeside
                symbol: "info.circle"
                title: content.st.notificationExpanded ? "Скрыть подробности" : "Подробнее"
                role: "ghost"
                onActivated: content.st.notificationExpanded = !content.st.notificationExpanded
            }
            PanelIconButton {
                symbol: "xmark"; title: "Закрыть"; role: "ghost"
                hintBeside: buttons.hintBeside
                deadline: content.deadline
                duration: content.st.notificationDuration
                onActivated: content.st.dismissNotification()
            }
        }
    }
}
