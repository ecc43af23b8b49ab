import QtQuick
import Vesko.Controls
import QtQuick.Controls
import Vesko.Overlay

// The list of a dictionary notice's changes above the capsule.
Item {
    id: card
    property var changes: []
    property string title
    property bool saved: false
    property bool canOpen: false
    signal open()
    width: 268
    height: column.implicitHeight + 16
    Accessible.role: Accessible.Grouping

    PanelSurface { anchors.fill: parent; radius: 16 }
    Column {
        id: column
        x: 8
        y: 8
        width: card.width - 16
        spacing: 6
        Text {
            leftPadding: 8
            rightPadding: 8
            topPadding: 3
            text: card.title
            textFormat: Text.PlainText
            color: CapsulePalette.ink
            font: CapsulePalette.labelFont
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Flickable {
            id: list
            width: parent.width
            height: Math.min(Math.max(rows.implicitHeight, 22), 174)
            contentHeight: rows.implicitHeight
            clip: true
            boundsBehavior: contentHeight > height ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            Column {
                id: rows
                width: list.width
                leftPadding: 8
                rightPadding: 8
                topPadding: 3
                bottomPadding: 3
                spacing: 8
                Repeater {
                    model: card.changes
                    delegate: Column {
                        required property var modelData
                        spacing: 3
                        Row {
                            spacing: 6
                            Text {
                                text: modelData.wrong
                                textFormat: Text.PlainText
                                color: CapsulePalette.muted
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                font.strikeout: true
                            }
                            SymbolIcon { anchors.verticalCenter: parent.verticalCenter; width: 9; height: 9; symbol: "arrow.right"; color: CapsulePalette.muted }
                            Text {
                                text: modelData.hasCorrect ? modelData.correct : (modelData.hasPrevious ? modelData.previous : "")
                                textFormat: Text.PlainText
                                color: modelData.hasCorrect ? CapsulePalette.accent : CapsulePalette.muted
                                font.pixelSize: 12
                                font.weight: Font.Medium
                            }
                        }
                        Text {
                            readonly property string note: !modelData.hasCorrect
                                ? (card.saved ? "Конфликтующее правило убрано" : "Конфликтующее правило будет убрано")
                                : (modelData.hasPrevious && modelData.previous !== modelData.correct ? "Раньше: " + modelData.previous : "")
                            visible: note !== ""
                            text: note
                            textFormat: Text.PlainText
                            color: CapsulePalette.muted
                            font.pixelSize: 11
                        }
                    }
                }
            }
        }
        Item {
            visible: card.canOpen
            width: parent.width
            height: 30
            Rectangle { anchors.fill: parent; radius: 10; color: openMouse.containsMouse ? CapsulePalette.neutral : "transparent"; opacity: openMouse.pressed ? 0.72 : 1 }
            Row {
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 7
                Item { width: 16; height: 16; SymbolIcon { anchors.centerIn: parent; width: 12; height: 12; symbol: "arrow.up.right"; color: CapsulePalette.accent } }
                Text { text: "Открыть слово в словаре"; textFormat: Text.PlainText; color: CapsulePalette.ink; font: CapsulePalette.labelFont }
            }
            MouseArea { id: openMouse; anchors.fill: parent; hoverEnabled: true; onClicked: card.open() }
            Accessible.role: Accessible.Button
            Accessible.name: "Открыть слово в словаре"
        }
    }
}
