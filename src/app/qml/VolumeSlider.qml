// The sound volume's slider, 0.1 to 1, tinted green.
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.Slider {
    id: slider
    objectName: "volumeSlider"
    from: 0.1
    to: 1
    implicitWidth: 190
    implicitHeight: 24
    Accessible.name: "Громкость звуков"
    background: Rectangle {
        x: slider.leftPadding
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: slider.availableWidth
        height: 4
        radius: 2
        color: Theme.controlFill
        Rectangle {
            width: slider.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Theme.accentGreen
        }
    }
    handle: Rectangle {
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: 16
        height: 16
        radius: 8
        color: "white"
        border.width: 0.5
        border.color: Qt.rgba(0, 0, 0, 0.2)
        FocusRing { control: slider; shapeRadius: 8; outset: 3 }
    }
}
