// Shows one section (a workspace) at a time. Changing `key` replaces the section with
// `component`: the old one fades out while the new one rises 5 px into place and fades in,
// over 0.2 s with an ease-out; under reduce motion the new one replaces the old at once. The
// leaving section is disabled at once: while it fades out it takes no click, key or focus.
//
//   SectionView { key: model.selectedTab; component: workspaceFor(model.selectedTab) }
import QtQuick
import QtQuick.Controls
import Vesko.Controls

Item {
    id: view
    property var key
    property Component component
    readonly property Item current: stack.currentItem

    clip: true

    function show() {
        if (!component)
            return stack.clear(StackView.Immediate)
        if (stack.depth === 0)
            return stack.push(component, {}, StackView.Immediate)
        if (stack.currentItem)
            stack.currentItem.enabled = false
        stack.replace(null, component, {}, Theme.reduceMotion ? StackView.Immediate : StackView.Transition)
    }
    onKeyChanged: show()
    onComponentChanged: if (stack.depth === 0) show()
    Component.onCompleted: show()

    StackView {
        id: stack
        anchors.fill: parent
        readonly property var easeOut: [0, 0, 0.58, 1, 1, 1]
        replaceEnter: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: stack.easeOut }
                NumberAnimation { property: "y"; from: 5; to: 0; duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: stack.easeOut }
            }
        }
        replaceExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: stack.easeOut }
        }
    }
}
