// One conversation of the list: the title with the search marked, the matching line of the
// dialogue, the meta line (state, time and length, where it came from, the device) and, for a
// finished conversation, its speakers. Titles and texts arrive escaped from the model.
import QtQuick
import QtQuick.Controls
import Vesko.Controls

Item {
    id: row
    required property string recordID
    required property string titleMarkup
    required property string snippetMarkup
    required property string meta
    required property bool recording
    required property bool ready
    required property string sourceName
    required property string sourceHelp
    required property string sourceSymbol
    required property string sourceIcon
    required property string device
    required property var speakers
    required property string moreSpeakers
    required property string speakersText
    required property string unnamedText
    required property bool selected
    required property bool hasMenu
    signal clicked()

    implicitHeight: column.implicitHeight + 20
    Accessible.role: Accessible.ListItem
    Accessible.name: title.text
    Accessible.selected: selected
    Accessible.onPressAction: clicked()

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: row.selected ? Theme.accentSoft
                            : area.containsMouse ? Qt.rgba(Theme.controlFill.r, Theme.controlFill.g, Theme.controlFill.b, 0.6) : "transparent"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        // Secondary clicks are the row menu's, laid over the row by the list.
        acceptedButtons: Qt.LeftButton
        onClicked: row.clicked()
    }
    Column {
        id: column
        x: 12; y: 10
        width: parent.width - 24
        spacing: 6
        Text {
            id: title
            width: parent.width
            text: ConversationPalette.highlighted(row.titleMarkup)
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Theme.primaryInk
        }
        Text {
            visible: row.snippetMarkup !== ""
            width: parent.width
            text: ConversationPalette.highlighted(row.snippetMarkup)
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 13
            color: Theme.secondaryInk
        }
        Item {
            width: parent.width
            height: metaRow.height
            Row {
                id: metaRow
                spacing: 6
                Rectangle {
                    visible: row.recording
                    width: 7; height: 7; radius: 3.5
                    color: Theme.warmOrange
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: row.meta
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondaryInk
                }
                Text { visible: row.sourceName !== ""; text: "·"; font.pixelSize: 12; color: Theme.secondaryInk }
                Row {
                    visible: row.sourceName !== ""
                    spacing: 4
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: row.sourceName
                    Accessible.description: row.sourceHelp
                    // The site's or the application's own icon once there is one, else the symbol.
                    Item {
                        width: 14; height: 14
                        anchors.verticalCenter: parent.verticalCenter
                        Image {
                            id: sourceImage
                            objectName: "conversation-source-icon"
                            anchors.fill: parent
                            visible: status === Image.Ready
                            source: row.sourceIcon
                            sourceSize: Qt.size(28, 28)
                            smooth: true
                            mipmap: true
                            fillMode: Image.PreserveAspectFit
                            asynchronous: false
                        }
                        SymbolIcon {
                            anchors.centerIn: parent
                            visible: !sourceImage.visible
                            width: 11; height: 11
                            symbol: row.sourceSymbol
                            color: Theme.secondaryInk
                        }
                    }
                    Text {
                        text: row.sourceName
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.secondaryInk
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, Math.max(40, column.width - metaRow.x - 150))
                    }
                    HoverTip { text: row.sourceHelp; shown: sourceHover.hovered }
                    // A handler: an item filling a Row is laid out by the Row, not over it.
                    HoverHandler { id: sourceHover }
                }
            }
            NoteDevice {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                source: row.device
                compact: true
            }
        }
        Row {
            visible: row.ready
            spacing: 8
            Row {
                id: stack
                spacing: 3
                Accessible.role: Accessible.StaticText
                Accessible.name: "Участники: " + row.speakersText
                HoverTip { text: row.speakersText; shown: stackHover.hovered && row.speakersText !== "" }
                Repeater {
                    model: row.speakers
                    delegate: Item {
                        required property var modelData
                        width: 17; height: 17
                        Rectangle {
                            anchors.fill: parent
                            radius: width / 2
                            visible: parent.modelData.filled
                            color: ConversationPalette.speakerColor(parent.modelData.palette)
                        }
                        Canvas {
                            id: outline
                            anchors.fill: parent
                            visible: !parent.modelData.filled
                            property color ink: ConversationPalette.speakerColor(parent.modelData.palette)
                            onInkChanged: requestPaint()
                            onPaint: {
                                const g = getContext("2d")
                                g.reset()
                                g.strokeStyle = ink
                                g.lineWidth = 1.2
                                g.lineCap = "butt"
                                g.setLineDash([2 / 1.2, 1.6 / 1.2])
                                g.beginPath()
                                g.arc(width / 2, height / 2, width / 2 - 0.6, 0, 2 * Math.PI)
                                g.stroke()
                            }
                        }
                        Text {
                            anchors.centerIn: parent
                            text: parent.modelData.label
                            textFormat: Text.PlainText
                            font.pixelSize: 7
                            font.bold: true
                            font.family: Theme.roundedFamily
                            fontSizeMode: Text.Fit
                            minimumPixelSize: 5
                            color: parent.modelData.filled ? "white" : ConversationPalette.speakerColor(parent.modelData.palette)
                        }
                    }
                }
                Text {
                    visible: row.moreSpeakers !== ""
                    text: row.moreSpeakers
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: Theme.secondaryInk
                    anchors.verticalCenter: parent.verticalCenter
                }
                // A handler, not an item: an item sized by the row inside the row grows it forever.
                HoverHandler { id: stackHover }
            }
            Text {
                visible: row.unnamedText !== ""
                text: row.unnamedText
                font.pixelSize: 12
                color: ConversationPalette.coralInk
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
