// A title that morphs when its text changes: the old one drifts up and dissolves while the
// new one rises into place from below, sharpening. At rest it is a plain selectable text.
import QtQuick
import Vesko.Controls
import Vesko.ConversationMotion

Item {
    id: root

    required property string title
    property font font: Qt.font({ pixelSize: 26, weight: Font.Bold })
    property color color: Theme.primaryInk
    property bool selectable: false

    implicitWidth: Math.max(plain.implicitWidth, leaving.visible ? leaving.implicitWidth : 0)
    implicitHeight: plain.height

    ConversationMorphMotion {
        id: morph
        title: root.title
    }
    readonly property real p: morph.progress
    readonly property bool morphing: p < 1

    // The leaving title: identity → (blur 10, opacity 0, y −10).
    ConversationBlurredText {
        id: leaving
        visible: root.morphing && morph.previous !== ""
        text: morph.previous
        font: root.font
        color: root.color
        wrap: root.width > 0
        width: root.width > 0 ? root.width : implicitWidth
        height: implicitHeight
        radius: 10 * root.p
        opacity: 1 - root.p
        y: -10 * root.p
        Accessible.ignored: true
    }
    // The entering title while it moves: (blur 10, opacity 0, y 10) → identity.
    ConversationBlurredText {
        visible: root.morphing
        text: morph.title
        font: root.font
        color: root.color
        wrap: root.width > 0
        width: root.width > 0 ? root.width : implicitWidth
        height: implicitHeight
        radius: 10 * (1 - root.p)
        opacity: root.p
        y: 10 * (1 - root.p)
        Accessible.ignored: true
    }
    TextEdit {
        id: plain
        objectName: "title"
        visible: !root.morphing
        width: root.width > 0 ? root.width : implicitWidth
        text: morph.title
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        readOnly: true
        selectByMouse: root.selectable
        font: root.font
        color: root.color
        Accessible.name: morph.title
    }
}
