import QtQuick
import QtQuick.Layouts
import Vesko.Controls

// A caption above a boxed input bound to a text property of the sign-in manager.
ColumnLayout {
    id: labeled
    required property var content
    required property string label
    required property string property
    required property int field
    property string prompt: ""
    property bool optional: false
    property bool password: false
    property bool visibleText: false
    signal toggleVisibility()

    readonly property bool focused: content.focus === labeled.field
    spacing: 6
    Layout.fillWidth: true

    Row {
        spacing: 6
        Accessible.role: Accessible.StaticText
        Accessible.name: labeled.optional ? labeled.label + ", необязательно" : labeled.label
        Text { text: labeled.label; font.pixelSize: 13; font.weight: Font.DemiBold; color: AuthColors.ink }
        Text { visible: labeled.optional; text: "необязательно"; font.pixelSize: 12; color: AuthColors.muted }
    }

    Rectangle {
        Layout.fillWidth: true
        height: 46
        radius: 12
        color: "white"
        border.width: labeled.focused ? 1.5 : 1
        border.color: labeled.focused ? AuthColors.accent : Qt.rgba(0, 0, 0, 0.1)
        Behavior on border.width { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }

        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            z: -1
            radius: 15
            color: AuthColors.accent
            opacity: labeled.focused ? 0.14 : 0
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 6
            spacing: 6
            InputField {
                id: input
                objectName: "field-" + labeled.property
                Layout.fillWidth: true
                boxed: false
                font.pixelSize: 15
                color: AuthColors.ink
                placeholderText: labeled.prompt
                placeholderTextColor: Qt.rgba(AuthColors.muted.r, AuthColors.muted.g, AuthColors.muted.b, 0.8)
                echoMode: labeled.password && !labeled.visibleText ? TextInput.Password : TextInput.Normal
                text: labeled.content.auth[labeled.property]
                Accessible.name: labeled.optional ? labeled.label + ", необязательно" : labeled.label
                // Qt clears the name of a field that hides its text.
                readonly property string screenReaderName: labeled.optional ? labeled.label + ", необязательно" : labeled.label
                onTextEdited: labeled.content.editField(labeled.property, text)
                onActiveFocusChanged: if (activeFocus) labeled.content.focus = labeled.field
                onAccepted: labeled.content.fieldReturn(labeled.field)
                Connections {
                    target: labeled.content
                    function onChanged() {
                        if (labeled.focused && !input.activeFocus)
                            input.forceActiveFocus()
                    }
                }
            }
            SymbolButton {
                id: eye
                visible: labeled.password
                objectName: labeled.content.visibilityIdentifier(labeled.label)
                implicitWidth: 32
                implicitHeight: 32
                // The usual eye of a password field: crossed out while the text shows.
                contentItem: Item {
                    SymbolIcon {
                        anchors.centerIn: parent
                        width: 18; height: 18
                        symbol: labeled.visibleText ? "eye.slash" : "eye"
                        color: AuthColors.muted
                    }
                }
                // A toggle: one name, read as checked while the password shows.
                readonly property int screenReaderRole: Accessible.CheckBox
                Accessible.name: labeled.content.visibilityLabel(labeled.label, false)
                Accessible.checked: labeled.visibleText
                // The button's own state too: Qt Quick puts it over the line above as a reader connects.
                checked: labeled.visibleText
                focusRadius: 8
                focusOutset: 0
                onClicked: labeled.toggleVisibility()
            }
        }
    }
}
