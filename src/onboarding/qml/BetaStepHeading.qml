// A try-it step's heading: the numbered green row, then the rounded bold title.
//
//   BetaStepHeading { number: "1"; label: "Пробуем голос"; title: "Скажи по‑своему"; titleSize: 36 }
import QtQuick

Column {
    id: heading
    property string number
    property string label
    property string title
    // 0: the large-title size.
    property real titleSize: 0
    property color titleColor: BetaPalette.ink
    spacing: 14

    Row {
        spacing: 8
        Accessible.role: Accessible.StaticText
        Accessible.name: heading.number + " " + heading.label
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(numberText.implicitWidth, numberText.implicitHeight) + 14
            height: width
            radius: width / 2
            color: BetaPalette.mint
            Text {
                id: numberText
                anchors.centerIn: parent
                text: heading.number
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Bold
                color: BetaPalette.green
                Accessible.ignored: true
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: heading.label
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: BetaPalette.green
            Accessible.ignored: true
        }
    }
    Text {
        objectName: "stepTitle"
        width: heading.width
        text: heading.title
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: heading.titleSize > 0 ? heading.titleSize : BetaPalette.titleFont.pixelSize
        font.weight: Font.Bold
        font.letterSpacing: -0.6
        color: heading.titleColor
    }
}
