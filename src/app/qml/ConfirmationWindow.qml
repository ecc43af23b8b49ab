// A question Vesko asks outside its windows (a link that may switch the account, quitting during
// work): the kit's confirmation sheet in a small window of its own, since it may come while no
// window of Vesko is on screen. "confirmed" is set before the window closes; Escape, the second
// button or closing the window leaves it false.
import QtQuick
import Vesko.Controls

Window {
    id: window
    required property string heading
    required property string message
    required property string actionTitle
    required property string cancelTitle
    required property string symbol
    property bool confirmed: false

    title: "Vesko"
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    color: Theme.workspaceBackground
    // A fixed size that follows the sheet: its wrapped message knows its height only once it is
    // laid out, after the window shows. The bounds open before the size changes and close after,
    // since a window manager keeps a window inside the bounds it was last given.
    function fit() {
        const w = sheet.width + 48, h = sheet.height + 48
        minimumWidth = Math.min(minimumWidth, w)
        minimumHeight = Math.min(minimumHeight, h)
        maximumWidth = Math.max(maximumWidth, w)
        maximumHeight = Math.max(maximumHeight, h)
        width = w
        height = h
        minimumWidth = maximumWidth = w
        minimumHeight = maximumHeight = h
    }
    Component.onCompleted: fit()
    onVisibleChanged: if (visible) sheet.open()

    ConfirmationSheet {
        id: sheet
        objectName: "confirmation"
        dim: false
        // The window is the sheet's size and 24 more on each side: the sheet stands at 24, 24
        // rather than centring itself in a window whose size follows the sheet.
        x: 24
        y: 24
        title: window.heading
        message: window.message
        actionTitle: window.actionTitle
        cancelTitle: window.cancelTitle
        symbol: window.symbol
        onWidthChanged: window.fit()
        onHeightChanged: window.fit()
        onConfirmed: {
            window.confirmed = true
            window.close()
        }
        onClosed: if (!decided) window.close()
    }
}
