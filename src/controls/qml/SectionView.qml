// Shows one section (a workspace) at a time. Changing `key` replaces the section with
// `component`: the old one fades out while the new one rises 5 px into place and fades in,
// over 0.2 s with an ease-out; under reduce motion the new one replaces the old at once. The
// leaving section is disabled at once: while it fades out it takes no click, key or focus.
// The new section takes input from its first frame (a StackView would swallow the clicks
// made during its transition, losing the first press on a page just opened).
//
//   SectionView { key: model.selectedTab; component: workspaceFor(model.selectedTab) }
import QtQuick
import Vesko.Controls

Item {
    id: view
    property var key
    property Component component
    /// The properties a new section is made with, as a function of its component (a page made
    /// from its own file takes its models this way); null: none.
    property var initialProperties: null
    readonly property Item current: shown.current

    clip: true

    QtObject {
        id: shown
        // The key and the component settle while the view is made: the first section is made
        // once, when the view is complete, and shows at once.
        property bool complete: false
        property Item current: null
        property var entering: null
        readonly property var easeOut: [0, 0, 0.58, 1, 1, 1]
    }

    function show() {
        const old = shown.current
        const animated = old !== null && component !== null && !Theme.reduceMotion
        if (shown.entering) {
            shown.entering.stop()
            shown.entering.destroy()
            shown.entering = null
        }
        shown.current = null
        if (old) {
            old.enabled = false
            if (animated)
                leaving.createObject(view, { target: old }).start()
            else
                old.destroy()
        }
        if (!component)
            return
        const properties = initialProperties ? initialProperties(component) : {}
        if (animated) {
            properties.opacity = 0
            properties.y = 5
        }
        const item = component.createObject(view, properties)
        if (!item)
            return
        item.width = Qt.binding(() => view.width)
        item.height = Qt.binding(() => view.height)
        shown.current = item
        if (animated) {
            shown.entering = entering.createObject(view, { target: item })
            shown.entering.start()
        }
    }
    onKeyChanged: if (shown.complete) show()
    onComponentChanged: if (shown.complete && !shown.current) show()
    Component.onCompleted: {
        shown.complete = true
        show()
    }

    Component {
        id: entering
        ParallelAnimation {
            id: rise
            property Item target
            NumberAnimation { target: rise.target; property: "opacity"; to: 1; duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: shown.easeOut }
            NumberAnimation { target: rise.target; property: "y"; to: 0; duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: shown.easeOut }
            onFinished: {
                if (shown.entering === rise)
                    shown.entering = null
                rise.destroy()
            }
        }
    }
    Component {
        id: leaving
        NumberAnimation {
            id: fade
            property: "opacity"
            to: 0
            duration: 200
            easing.type: Easing.BezierSpline
            easing.bezierCurve: shown.easeOut
            onFinished: {
                if (fade.target)
                    fade.target.destroy()
                fade.destroy()
            }
        }
    }
}
