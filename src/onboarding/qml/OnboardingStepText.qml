// One setup step's texts: the title and a subtitle that is green once the step is done.
import QtQuick

Column {
    id: step
    required property string title
    required property string subtitle
    required property bool done
    spacing: 3

    Text {
        width: step.width
        text: step.title
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: BetaPalette.ink
        wrapMode: Text.WordWrap
    }
    Text {
        objectName: "stepSubtitle"
        width: step.width
        text: step.subtitle
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: step.done ? BetaPalette.green : BetaPalette.muted
        wrapMode: Text.WordWrap
    }
}
