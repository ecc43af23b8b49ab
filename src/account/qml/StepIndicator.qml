import QtQuick
import QtQuick.Layouts

RowLayout {
    id: steps
    required property var content
    required property int step
    spacing: 8
    Layout.fillWidth: true
    Layout.bottomMargin: 6
    Accessible.role: Accessible.Indicator
    Accessible.name: steps.content.stepLabel(steps.step)

    Rectangle { Layout.fillWidth: true; height: 4; radius: 2; color: AuthColors.accent }
    Rectangle { Layout.fillWidth: true; height: 4; radius: 2; color: AuthColors.accent; opacity: steps.step === 1 ? 1 : 0.16 }
}
