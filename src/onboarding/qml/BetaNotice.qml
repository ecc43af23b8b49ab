// A notice of the try-it steps: brick on peach for an error, green on pale mint otherwise.
//
//   BetaNotice { title: "Давай попробуем ещё раз"; message: model.errorText; isError: true }
import QtQuick
import Vesko.Controls

Rectangle {
    id: notice
    property string title
    property string message
    property bool isError: false
    readonly property color ink: isError ? BetaPalette.brick : BetaPalette.accent
    implicitHeight: row.implicitHeight + 36
    radius: 18
    color: isError ? BetaPalette.peach : Qt.rgba(BetaPalette.mint.r, BetaPalette.mint.g, BetaPalette.mint.b, 0.45)
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ". " + message

    Row {
        id: row
        x: 18
        y: 18
        width: notice.width - 36
        spacing: 12
        SymbolIcon {
            objectName: "noticeSymbol"
            width: 20
            height: 20
            symbol: notice.isError ? "exclamationmark.bubble" : "info.circle"
            color: notice.ink
            Accessible.ignored: true
        }
        Column {
            width: row.width - 32
            spacing: 6
            Text {
                width: parent.width
                text: notice.title
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: notice.ink
                Accessible.ignored: true
            }
            Text {
                objectName: "noticeMessage"
                width: parent.width
                text: notice.message
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 15
                color: notice.ink
                Accessible.ignored: true
            }
        }
    }
}
