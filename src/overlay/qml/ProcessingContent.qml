import QtQuick
import Vesko.Overlay

// The capsule while text is being produced: unlabelled (the overlay) or labelled (the
// post-dictation panel).
Item {
    id: content
    property var startedAt
    property string label: ""
    property string hint: ""
    signal cancel()
    implicitWidth: label !== "" ? labelled.implicitWidth : 272
    implicitHeight: 40
    Accessible.role: Accessible.Grouping
    Accessible.name: hint !== "" ? hint : (label !== "" ? label : "Распознаём речь")

    CenteredRibbonRow {
        visible: content.label === ""
        anchors.centerIn: parent
        level: 0
        busy: true
        timerStartedAt: content.startedAt
        timerLabel: "Длительность обработки"
        leading: PanelIconButton {
            symbol: "xmark"; title: "Остановить распознавание"; role: "cancel"; size: 34; duration: 12
            onActivated: content.cancel()
        }
        trailing: Item { width: 34; height: 1 }
    }
    Row {
        id: labelled
        visible: content.label !== ""
        anchors.centerIn: parent
        leftPadding: 5
        rightPadding: 5
        spacing: 4
        PanelIconButton {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "xmark"; title: "Остановить обработку"; role: "cancel"; size: 34; duration: 12
            onActivated: content.cancel()
        }
        CapsuleRibbon {
            anchors.verticalCenter: parent.verticalCenter
            width: 150; height: 40
            level: 0; busy: true; leadingInset: 4; trailingInset: 4; dotRadius: 11; showsStop: true
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 6
            rightPadding: 6
            text: content.label
            textFormat: Text.PlainText
            color: CapsulePalette.muted
            font.pixelSize: 12
            font.weight: Font.Medium
            wrapMode: Text.NoWrap
        }
    }
}
