// Stands where the ribbon art of the sign-in and onboarding screens goes: a plain brand mark on
// a soft disc that pulses once whenever `inputTick` changes.
import QtQuick
import Vesko.Controls

Item {
    id: slot
    property string kind: "identity"
    property bool compact: false
    property int inputTick: 0
    property bool calm: false
    Accessible.ignored: true

    onInputTickChanged: if (!Theme.reduceMotion) pulse.restart()

    Rectangle {
        id: disc
        anchors.centerIn: parent
        width: Math.min(slot.width, slot.height) * 0.8
        height: width
        radius: width / 2
        color: BetaPalette.mint
        opacity: 0.55
        SequentialAnimation on scale {
            id: pulse
            running: false
            NumberAnimation { to: 1.06; duration: 160; easing.type: Easing.OutQuad }
            NumberAnimation { to: 1; duration: 340; easing.type: Easing.InOutQuad }
        }
    }
    SymbolIcon {
        anchors.centerIn: parent
        width: disc.width * 0.3
        height: width
        symbol: "waveform"
        color: BetaPalette.green
    }
}
