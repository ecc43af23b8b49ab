// The trash: the banner, the kind switch, the rows with their countdown, the confirmations
// and the notices. The model decides everything.
//
//   TrashWorkspaceView { trash: app.trash; anchors.fill: parent }
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.Notes

Rectangle {
    id: root
    required property TrashModel trash
    color: Theme.workspaceBackground
    Component.onCompleted: trash.refresh()

    Item {
        id: header
        width: parent.width
        height: 64
        Text { x: 18; anchors.verticalCenter: parent.verticalCenter; text: "Корзина"; font: Theme.titleFont; color: Theme.primaryInk; Accessible.role: Accessible.Heading; Accessible.name: text }
        PillButton {
            objectName: "mac-trash-empty"
            visible: root.trash.total >= 1
            anchors.right: parent.right; anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            text: "Очистить корзину"
            onClicked: root.trash.askToEmpty()
        }
    }

    Column {
        visible: root.trash.total === 0
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -32
        spacing: 14
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 88; height: 88; radius: 44
            color: Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g, Theme.accentGreen.b, 0.12)
            MenuIcon { anchors.centerIn: parent; symbol: "trash"; size: 38; color: Theme.accentInk }
        }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Корзина пуста"; font.pixelSize: 20; font.weight: Font.DemiBold; color: Theme.primaryInk }
        Text { anchors.horizontalCenter: parent.horizontalCenter; width: 400; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter
               text: "Удалённые заметки и разговоры лежат здесь 30 дней — на случай, если передумаешь."
               font.pixelSize: 13; color: Theme.secondaryInk }
    }

    Flickable {
        visible: root.trash.total >= 1
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: section.implicitHeight + 26
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        Column {
            id: section
            x: 18; y: 2
            width: root.width - 36
            spacing: 18
            Rectangle {
                id: banner
                width: parent.width
                height: bannerRow.implicitHeight + 36
                radius: 16
                color: Theme.deepGreen
                Accessible.role: Accessible.StaticText
                Accessible.name: root.trash.bannerTitle
                Row {
                    id: bannerRow
                    x: 20; y: 18
                    width: parent.width - 40
                    spacing: 16
                    Rectangle {
                        width: 54; height: 54; radius: 16
                        color: Qt.rgba(1, 1, 1, 0.1)
                        MenuIcon { anchors.centerIn: parent; symbol: "trash"; size: 28; color: Qt.rgba(245 / 255, 244 / 255, 241 / 255, 1) }
                    }
                    Column {
                        width: bannerRow.width - 70 - (pill.visible ? pill.width + 16 : 0)
                        spacing: 5
                        anchors.verticalCenter: parent.verticalCenter
                        Text { text: root.trash.bannerTitle; font.family: Theme.roundedFamily; font.pixelSize: 20; font.weight: Font.DemiBold
                               color: Qt.rgba(245 / 255, 244 / 255, 241 / 255, 1) }
                        Text { width: parent.width; wrapMode: Text.Wrap
                               text: "Удалённое лежит здесь 30 дней, потом исчезает навсегда на всех устройствах."
                               font.pixelSize: 13; color: Qt.rgba(198 / 255, 220 / 255, 203 / 255, 1) }
                    }
                    Rectangle {
                        id: pill
                        visible: root.trash.pillText !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        width: pillRow.implicitWidth + 22; height: 30; radius: 15
                        color: Qt.rgba(216 / 255, 149 / 255, 117 / 255, 1)
                        HoverTip { text: "Эти записи исчезнут в ближайшие три дня"; shown: pillArea.containsMouse }
                        MouseArea { id: pillArea; anchors.fill: parent; hoverEnabled: true }
                        Row {
                            id: pillRow
                            anchors.centerIn: parent
                            spacing: 5
                            SymbolIcon { width: 12; height: 12; symbol: "hourglass"; color: Qt.rgba(62 / 255, 33 / 255, 20 / 255, 1); anchors.verticalCenter: parent.verticalCenter }
                            Text { text: root.trash.pillText; font.pixelSize: 12; font.weight: Font.DemiBold; color: Qt.rgba(62 / 255, 33 / 255, 20 / 255, 1) }
                        }
                    }
                }
            }
            SlidingSegments {
                segmentHeight: 30
                options: [{value: "Заметки", title: root.trash.notesLabel}, {value: "Разговоры", title: root.trash.conversationsLabel}]
                selection: root.trash.kind
                onSelected: (id) => root.trash.kind = id
            }
            Column {
                visible: root.trash.rows.count === 0 || list.count === 0
                width: parent.width
                topPadding: 40; bottomPadding: 40
                spacing: 14
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 64; height: 64; radius: 32
                    color: Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g, Theme.accentGreen.b, 0.12)
                    MenuIcon { anchors.centerIn: parent; symbol: "trash"; size: 28; color: Theme.accentInk }
                }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: root.trash.kindEmptyTitle; font.pixelSize: 16; font.weight: Font.DemiBold; color: Theme.primaryInk }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: root.trash.kindEmptyDetail; font.pixelSize: 13; color: Theme.secondaryInk }
                PillButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.trash.kindEmptyAction
                    onClicked: root.trash.kind = (root.trash.kind === "Заметки" ? "Разговоры" : "Заметки")
                }
            }
            // A row fades in; one that leaves shrinks to 0.96 as it fades, and the rows below
            // close up with a spring. Under reduced motion rows only fade.
            ListView {
                id: list
                width: parent.width
                height: contentHeight
                interactive: false
                spacing: 8
                model: root.trash.rows
                delegate: TrashRow {
                    width: section.width
                    onRestore: root.trash.restore(itemID)
                    onRemove: root.trash.askToDelete(itemID)
                }
                add: Transition {
                    NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 250; easing.type: Easing.OutCubic }
                }
                remove: Transition {
                    NumberAnimation { property: "opacity"; to: 0; duration: 250; easing.type: Easing.OutCubic }
                    NumberAnimation { property: "scale"; to: Theme.reduceMotion ? 1 : 0.96; duration: 250; easing.type: Easing.OutCubic }
                }
                displaced: Transition {
                    enabled: !Theme.reduceMotion
                    NumberAnimation { property: "y"; duration: 360; easing.type: Easing.OutBack; easing.overshoot: 0.4 }
                    NumberAnimation { properties: "opacity,scale"; to: 1; duration: 250 }
                }
            }
        }
    }

    ConfirmationSheet {
        id: sheet
        title: root.trash.confirmationTitle
        message: root.trash.confirmationMessage
        actionTitle: "Удалить"
        destructive: true
        onConfirmed: root.trash.confirm()
        onClosed: if (!decided) root.trash.cancelConfirmation()
    }
    Connections {
        target: root.trash
        function onConfirmationChanged() {
            if (root.trash.confirmation !== "") { sheet.decided = false; sheet.open() }
        }
    }

    // The notice rises from the bottom edge as it fades in, with a spring, and leaves the same
    // way; under reduced motion it only fades. The last notice stays drawn while it leaves.
    WorkspaceUndoToast {
        id: toast
        readonly property bool wanted: root.trash.noticeMessage !== ""
        property real drop: wanted || Theme.reduceMotion ? 0 : 18 + height
        function sync() {
            if (!wanted)
                return
            message = root.trash.noticeMessage
            symbol = root.trash.noticeSymbol
        }
        Component.onCompleted: sync()
        Connections { target: root.trash; function onNoticeChanged() { toast.sync() } }
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height - 18 - height + drop
        opacity: wanted ? 1 : 0
        visible: opacity > 0
        // Gone: nothing of it is left to read or to answer Ctrl+Z.
        onVisibleChanged: if (!visible && !wanted) { message = "" }
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
        Behavior on drop { enabled: !Theme.reduceMotion; NumberAnimation { duration: 320; easing.type: Easing.OutBack; easing.overshoot: 0.4 } }
    }
}
