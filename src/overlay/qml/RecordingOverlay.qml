import QtQuick
import Vesko.Overlay

// The capsule panel's root: the capsule for the overlay's mode, the hint above it and the
// dictionary or detail card. Reports its clickable frame back into the state.
Item {
    id: root
    required property OverlayState overlayState
    readonly property var st: overlayState
    property bool reduceMotion: false

    property bool opened: false
    property bool bookHovered: false
    property bool dictionaryCardHovered: false
    property bool dictionaryOpenedByHover: false
    readonly property string hoverTarget: bookHovered ? "book" : (dictionaryCardHovered ? "card" : "outside")

    readonly property bool notificationMode: st.mode === OverlayState.Notification
    readonly property real capsuleWidth: {
        if (!notificationMode)
            return 272
        if (!st.hasNotification)
            return 340
        switch (st.notificationKind) {
        case OverlayState.DictionaryCorrection:
        case OverlayState.DictionarySuggestion:
            return 330
        default:
            return 340
        }
    }
    readonly property bool showsDictionaryCard: notificationMode && st.notificationExpanded && st.notificationHasDictionary
    readonly property bool showsDetailCard: notificationMode && st.hasNotification && !st.notificationHasDictionary
                                            && st.notificationKind !== OverlayState.DictionaryCorrection
                                            && st.notificationExpanded

    Component.onCompleted: {
        // A panel made for processing or a notice starts open; otherwise the circle springs open.
        if (st.mode === OverlayState.Processing || st.mode === OverlayState.Notification) {
            surfaceWidth.animate = false
            opened = true
            surfaceWidth.animate = true
        } else {
            opened = true
        }
        reportFrame()
    }

    function reportFrame() {
        st.interactiveFrame = Qt.rect(stack.x, stack.y, stack.width, stack.height)
    }

    Column {
        id: stack
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        spacing: 8
        onXChanged: root.reportFrame()
        onYChanged: root.reportFrame()
        onWidthChanged: root.reportFrame()
        onHeightChanged: root.reportFrame()

        Loader {
            id: card
            objectName: "upperCard"
            active: root.showsDictionaryCard || root.showsDetailCard
            visible: active
            width: root.capsuleWidth
            sourceComponent: root.showsDictionaryCard ? dictionaryCard : detailCard
        }

        Item {
            id: capsule
            objectName: "capsule"
            width: root.capsuleWidth
            height: 44

            Item {
                id: surfaceWidth
                property bool animate: true
                anchors.centerIn: parent
                width: root.opened ? root.capsuleWidth : 44
                height: 44
                Behavior on width {
                    enabled: surfaceWidth.animate
                    NumberAnimation { duration: 420; easing.type: Easing.OutBack; easing.overshoot: 0.6 }
                }
                PanelSurface { anchors.fill: parent; radius: 22 }
            }

            Item { // the content, masked to the surface outside notifications
                anchors.centerIn: parent
                width: root.notificationMode ? root.capsuleWidth : surfaceWidth.width
                height: 44
                clip: !root.notificationMode
                Loader {
                    id: content
                    objectName: "capsuleContent"
                    anchors.centerIn: parent
                    width: root.capsuleWidth
                    height: 44
                    sourceComponent: {
                        switch (root.st.mode) {
                        case OverlayState.Preparing: return preparing
                        case OverlayState.Recording: return recording
                        case OverlayState.Processing: return processing
                        default: return root.st.hasNotification
                                 ? (root.st.notificationHasDictionary ? dictionaryNotice : plainNotice) : null
                        }
                    }
                }
            }

            CapsuleTooltip {
                objectName: "hintTooltip"
                readonly property string hint: root.st.mode === OverlayState.Recording && root.st.hasInputHint
                                               ? root.st.inputHint
                                               : (root.st.mode === OverlayState.Processing && root.st.hasProcessingHint
                                                  ? root.st.processingHint : "")
                visible: hint !== ""
                // A button's hint takes its place while it shows.
                opacity: CapsuleHints.shown ? 0 : 1
                text: hint
                anchors.horizontalCenter: parent.horizontalCenter
                y: -36
            }
        }
    }

    // A new notice clears the hover flags.
    property string lastNotificationId: st.notificationId
    onLastNotificationIdChanged: {
        bookHovered = false
        dictionaryCardHovered = false
        dictionaryOpenedByHover = false
        openTimer.stop()
        closeTimer.stop()
    }

    // Hover opening and closing of the dictionary card.
    property string hoverNotificationId: ""
    onHoverTargetChanged: {
        openTimer.stop()
        closeTimer.stop()
        if (!st.hasNotification || !st.notificationHasDictionary)
            return
        hoverNotificationId = st.notificationId
        if (bookHovered) {
            if (!st.notificationExpanded)
                openTimer.start()
        } else if (!dictionaryCardHovered && dictionaryOpenedByHover) {
            closeTimer.start()
        }
    }
    Timer {
        id: openTimer
        interval: 600
        onTriggered: {
            if (!root.st.hasNotification || root.st.notificationId !== root.hoverNotificationId)
                return
            if (root.bookHovered && !root.st.notificationExpanded) {
                root.dictionaryOpenedByHover = true
                root.st.notificationExpanded = true
            }
        }
    }
    Timer {
        id: closeTimer
        interval: 350
        onTriggered: {
            if (!root.st.hasNotification || root.st.notificationId !== root.hoverNotificationId)
                return
            if (!root.bookHovered && !root.dictionaryCardHovered && root.dictionaryOpenedByHover) {
                root.dictionaryOpenedByHover = false
                root.st.notificationExpanded = false
            }
        }
    }

    Component {
        id: preparing
        Item {
            Row {
                anchors.centerIn: parent
                spacing: 10
                Accessible.role: Accessible.StaticText
                Accessible.name: root.st.preparationHint
                CapsuleSpinner { anchors.verticalCenter: parent.verticalCenter; color: CapsulePalette.accent; reduceMotion: root.reduceMotion }
                Text {
                    objectName: "preparationHint"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.st.preparationHint
                    textFormat: Text.PlainText
                    color: CapsulePalette.ink
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
            }
        }
    }
    Component {
        id: recording
        Item {
            CenteredRibbonRow {
                anchors.centerIn: parent
                level: root.st.audioLevel
                busy: false
                timerStartedAt: root.st.recordingStartedAt
                timerDeadline: root.st.recordingDeadline
                timerLabel: "Длительность записи"
                leading: PanelIconButton {
                    objectName: "cancelButton"
                    symbol: "xmark"; title: "Отменить диктовку"; role: "cancel"; size: 34; duration: 12
                    onActivated: root.st.cancelRecording()
                }
                trailing: PanelIconButton {
                    objectName: "finishButton"
                    symbol: "checkmark"; title: "Завершить и вставить"; role: "confirm"; size: 34; duration: 12
                    onActivated: root.st.finishRecording()
                }
            }
        }
    }
    Component {
        id: processing
        Item {
            ProcessingContent {
                anchors.centerIn: parent
                startedAt: root.st.processingStartedAt
                hint: root.st.processingHint
                onCancel: root.st.cancelRecording()
            }
        }
    }
    Component {
        id: plainNotice
        NotificationContent { overlayState: root.st }
    }
    Component {
        id: dictionaryNotice
        DictionaryContent {
            overlayState: root.st
            onToggleCard: {
                if (!root.dictionaryOpenedByHover)
                    root.st.notificationExpanded = !root.st.notificationExpanded
                root.dictionaryOpenedByHover = false
            }
            onBookHover: hovered => root.bookHovered = hovered
        }
    }
    Component {
        id: dictionaryCard
        Item {
            width: root.capsuleWidth
            height: changes.height
            DictionaryChangesCard {
                id: changes
                x: 4
                changes: root.st.dictionaryChanges
                title: root.st.notificationTitle
                saved: root.st.notificationKind === OverlayState.DictionaryCorrection
                canOpen: true
                onOpen: root.st.openDictionary()
                HoverHandler { onHoveredChanged: root.dictionaryCardHovered = hovered }
            }
        }
    }
    Component {
        id: detailCard
        Item {
            width: root.capsuleWidth
            height: detail.height
            DetailCard {
                id: detail
                anchors.horizontalCenter: parent.horizontalCenter
                cardWidth: 320
                text: root.st.notificationText
                hasAction: root.st.notificationHasUndo
                actionTitle: root.st.notificationHasUndo ? root.st.notificationActionTitle : ""
                onAction: root.st.triggerUndo()
            }
        }
    }
}
