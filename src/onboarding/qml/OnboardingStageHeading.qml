// A stage's heading: the 34-point title (a header for screen readers) and the grey subtitle.
import QtQuick

Column {
    id: heading
    required property string title
    required property string subtitle
    spacing: 10
    bottomPadding: 8

    Text {
        width: heading.width
        text: heading.title
        textFormat: Text.PlainText
        font.pixelSize: BetaPalette.titleFont.pixelSize
        font.weight: BetaPalette.titleFont.weight
        font.letterSpacing: -0.6
        color: BetaPalette.ink
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.Heading
        Accessible.name: heading.title
    }
    Text {
        width: heading.width
        text: heading.subtitle
        textFormat: Text.PlainText
        font.pixelSize: 15
        color: BetaPalette.muted
        wrapMode: Text.WordWrap
    }
}
