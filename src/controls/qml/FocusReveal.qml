// Keeps the keyboard focus in view: whenever a control inside `flickable`'s content takes the
// focus (Tab walking down a settings page), the content scrolls the least that shows it whole,
// with `margin` around it. Focus outside the content leaves it alone.
//
//   Flickable { id: scroll; ...; FocusReveal { flickable: scroll } }
//   ScrollView { id: view; ...; FocusReveal { flickable: view.contentItem } }
import QtQuick
import Vesko.Controls

Item {
    id: reveal
    property Flickable flickable: null
    property real margin: 24
    visible: false
    width: 0
    height: 0

    function show(item) {
        const f = reveal.flickable
        if (!f || !item || !f.visible || f.contentHeight <= f.height)
            return
        let up = item
        while (up && up !== f.contentItem)
            up = up.parent
        if (!up)
            return
        const r = item.mapToItem(f.contentItem, 0, 0, item.width, item.height)
        const top = f.contentY
        const bottom = f.contentY + f.height
        const furthest = Math.max(0, f.contentHeight - f.height)
        if (r.y - reveal.margin < top)
            f.contentY = Math.max(0, r.y - reveal.margin)
        else if (r.y + r.height + reveal.margin > bottom)
            f.contentY = Math.min(furthest, Math.max(0, r.y + r.height + reveal.margin - f.height))
    }

    Connections {
        target: reveal.flickable ? reveal.flickable.Window.window : null
        function onActiveFocusItemChanged() { reveal.show(reveal.flickable.Window.activeFocusItem) }
    }
}
