// The segmented control: text segments on a capsule track, a raised capsule sliding under
// the chosen one. A tap moves the indicator at once; `selected(id)` follows 0.09 s later,
// and the caller writes its selection. Under reduce motion the choice is immediate.
//
//   SlidingSegments {
//       options: [{value: "notes", title: "Заметки"}, {value: "conversations", title: "Разговоры"}]
//       selection: page.kind
//       onSelected: (id) => page.kind = id
//   }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

Item {
    id: control
    property var options: []
    property var selection
    property real segmentHeight: 32
    /// The accessibility identifier of a segment (its object name); "" for none.
    property var identifier: function(value) { return "" }
    signal selected(var id)

    readonly property SlidingSegmentsModel model: segments
    implicitWidth: row.implicitWidth + 8
    implicitHeight: segmentHeight + 8

    SlidingSegmentsModel {
        id: segments
        selection: control.selection
        onCommitted: (id) => control.selected(id)
    }
    Component.onDestruction: segments.disappear()
    onVisibleChanged: if (!visible) segments.disappear()

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.controlFill
    }

    Item {
        id: space
        x: 4; y: 4
        width: row.implicitWidth
        height: row.implicitHeight

        Rectangle {
            id: indicator
            objectName: "segmentIndicator"
            readonly property Item target: {
                segments.active // re-evaluated on every change of the active segment
                for (let i = 0; i < repeater.count; ++i) {
                    const item = repeater.itemAt(i)
                    if (item && segments.isActive(item.value))
                        return item
                }
                return null
            }
            visible: target !== null && target.width > 0
            x: target ? target.x : 0
            y: target ? target.y : 0
            width: target ? target.width : 0
            height: target ? target.height : 0
            radius: height / 2
            color: Theme.raisedFill
            Behavior on x { enabled: segments.animated; NumberAnimation { duration: 340; easing.type: Easing.OutCubic } }
            Behavior on width { enabled: segments.animated; NumberAnimation { duration: 340; easing.type: Easing.OutCubic } }
            Rectangle { // a faint shadow 1 px below
                z: -1
                anchors.fill: parent
                anchors.topMargin: 1
                anchors.bottomMargin: -1
                radius: parent.radius
                color: Qt.rgba(0, 0, 0, 0.06)
            }
        }

        Row {
            id: row
            spacing: 3
            Repeater {
                id: repeater
                model: control.options
                delegate: T.AbstractButton {
                    id: segment
                    Accessible.onPressAction: if (segment.enabled) segment.clicked()
                    required property var modelData
                    readonly property var value: modelData.value
                    readonly property bool active: {
                        segments.active
                        return segments.isActive(value)
                    }
                    property bool focusShown: visualFocus
                    objectName: control.identifier(value) || ""
                    focusPolicy: Qt.StrongFocus
                    leftPadding: 15
                    rightPadding: 15
                    implicitWidth: label.implicitWidth + leftPadding + rightPadding
                    implicitHeight: control.segmentHeight
                    containmentMask: RoundedMask { item: segment; radius: segment.height / 2 }
                    Accessible.name: modelData.title
                    readonly property int screenReaderRole: Accessible.RadioButton
                    Accessible.checked: active
                    // The button's own state too: Qt Quick puts it over the line above as a reader connects.
                    checked: active
                    onClicked: segments.select(value)
                    contentItem: Text {
                        id: label
                        text: segment.modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: segment.active ? Theme.primaryInk : Theme.secondaryInk
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.NoWrap
                    }
                    background: Item {
                        FocusRing { control: segment; shapeRadius: segment.height / 2; outset: 0 }
                    }
                }
            }
        }
    }
}
