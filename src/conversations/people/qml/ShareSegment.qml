// One voice's segment of a conversation's share strip: its short name and whole percent, a
// button that asks who the voice is. An unnamed voice is fainter and dashed; a new `pop`
// value (the engine's named wave for this voice) pops the segment once.
//
//   ShareSegment { engine: conversations; recordID: id; speaker: 1; percent: 40
//                  pop: wave; onActivated: namerPopup.open() }
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.ConversationPeople
import Vesko.Conversations as Conversations

T.AbstractButton {
    id: segment
    required property Conversations.ConversationsEngine engine
    required property string recordID
    required property int speaker
    required property int percent
    /// A new non-empty value pops the segment.
    property string pop: ""
    signal activated()
    readonly property alias share: share
    readonly property color shareTint: ConversationPalette.speakerColor(share.paletteIndex)

    ShareSegmentModel {
        id: share
        engine: segment.engine
        recordID: segment.recordID
        speaker: segment.speaker
        percent: segment.percent
    }

    hoverEnabled: true
    implicitWidth: Math.max(70, label.implicitWidth + 20)
    implicitHeight: 34
    leftPadding: 10
    rightPadding: 10
    HoverTip { text: share.help }
    Accessible.name: share.accessibleName
    onClicked: segment.activated()

    onPopChanged: if (pop.length > 0 && !Theme.reduceMotion) popping.restart()
    SequentialAnimation {
        id: popping
        NumberAnimation { target: segment; property: "scale"; to: 1.16; duration: 180; easing.type: Easing.OutBack }
        NumberAnimation { target: segment; property: "scale"; to: 1; duration: 400; easing.type: Easing.OutElastic }
    }

    contentItem: Row {
        id: label
        spacing: 5
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: segment.width - 20 >= fullWidth.advanceWidth ? share.label : (share.named ? share.initials : "№" + share.number)
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.primaryInk
            elide: Text.ElideRight
            TextMetrics { id: fullWidth; text: share.label + " " + segment.percent + "%"; font.pixelSize: 13 }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: segment.percent + "%"
            font.pixelSize: 13
            color: Theme.secondaryInk
        }
    }
    background: Item {
        FocusRing { control: segment; shapeRadius: 9; outset: 2; z: 1 }
        Rectangle {
            anchors.fill: parent
            radius: 9
            color: segment.shareTint
            opacity: share.fillOpacity(segment.hovered)
            Behavior on opacity { enabled: !Theme.reduceMotion; NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
        }
        Canvas {
            id: border
            anchors.fill: parent
            visible: !share.named
            // Drawn again when the appearance changes the colour.
            property color ink: segment.shareTint
            onInkChanged: requestPaint()
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = segment.shareTint
                ctx.lineWidth = 1.4
                ctx.setLineDash([3 / 1.4, 2.5 / 1.4])
                const inset = 0.7, r = 9 - inset, w = width - 2 * inset, h = height - 2 * inset
                ctx.beginPath()
                ctx.roundedRect(inset, inset, w, h, r, r)
                ctx.stroke()
            }
            Connections { target: share; function onChanged() { border.requestPaint() } }
        }
    }
}
