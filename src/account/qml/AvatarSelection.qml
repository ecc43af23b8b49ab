// The avatar choice: nine built-in faces of one 3 x 3 sheet; the chosen one is marked. It
// brings the account's face in each time it is shown; the saving line and the error come from
// the profile.
//
//   AvatarSelection { profile: workspace.profile }
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.Settings
import Vesko.Account

SettingsGroup {
    id: group
    property ProfileManager profile
    readonly property int selected: profile ? profile.avatarPreset : -1
    title: "Аватар"
    onVisibleChanged: if (visible && profile) profile.startRefreshingAvatarSelection()
    Component.onCompleted: if (visible && profile) profile.startRefreshingAvatarSelection()

    Column {
        width: parent.width
        padding: 16
        spacing: 12
        Flickable {
            width: parent.width - 32
            height: 68
            contentWidth: faces.width
            clip: true
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            Row {
                id: faces
                spacing: 8
                Repeater {
                    model: 9
                    T.AbstractButton {
                        id: face
                        required property int index
                        readonly property bool chosen: group.selected === index
                        objectName: "avatarFace" + index
                        width: 64
                        height: 68
                        enabled: group.profile !== null && !group.profile.isSavingAvatar
                        opacity: enabled ? (down ? 0.75 : 1) : 0.45
                        focusPolicy: Qt.StrongFocus
                        readonly property int screenReaderRole: Accessible.RadioButton
                        Accessible.checked: chosen
                        // The button's own state too: Qt Quick puts it over the line above as a reader connects.
                        checked: chosen
                        Accessible.name: "Аватар " + (index + 1)
                        onClicked: group.profile.startSelectingAvatar(index)
                        background: Rectangle {
                            radius: 12
                            color: face.chosen ? Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g, Theme.accentGreen.b, 0.12)
                                               : Qt.rgba(Theme.controlFill.r, Theme.controlFill.g, Theme.controlFill.b, 0.45)
                            border.width: face.chosen ? 1.5 : 0
                            border.color: Theme.accentGreen
                            FocusRing { control: face; shapeRadius: 12; outset: 3 }
                        }
                        contentItem: Item {
                            Image {
                                anchors.centerIn: parent
                                width: 48
                                height: 48
                                source: "VeskoAvatarFaces.svg"
                                sourceSize: Qt.size(144, 144)
                                sourceClipRect: Qt.rect((face.index % 3) * 48, Math.floor(face.index / 3) * 48, 48, 48)
                            }
                            SymbolIcon {
                                visible: face.chosen
                                anchors.top: parent.top
                                anchors.right: parent.right
                                anchors.margins: 5
                                width: 13
                                height: 13
                                symbol: "checkmark.circle.fill"
                                color: Theme.accentGreen
                            }
                        }
                    }
                }
            }
        }
        Row {
            visible: group.profile !== null && group.profile.isSavingAvatar
            spacing: 8
            Spinner { running: parent.visible; width: 16; height: 16; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Сохраняем аватар"; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.secondaryInk; anchors.verticalCenter: parent.verticalCenter }
        }
        Text {
            objectName: "avatarError"
            width: parent.width - 32
            visible: text.length > 0
            text: group.profile ? group.profile.avatarSyncError : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.destructiveInk
        }
    }
}
