import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Artwork
import Vesko.Controls

// The login window's content: header, artwork place and the page card of the current page.
Item {
    id: root
    required property var content
    readonly property bool wide: width >= 700
    implicitWidth: 760
    implicitHeight: 620

    Rectangle { anchors.fill: parent; color: AuthColors.background }

    Flickable {
        anchors.fill: parent
        id: scroller
        contentHeight: column.y + column.implicitHeight + 24
        clip: true
        FocusReveal { flickable: scroller }

        ColumnLayout {
            id: column
            x: root.wide ? 40 : 28
            y: root.wide ? 36 : 24
            width: root.width - 2 * x
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: root.wide ? 0 : 20
                spacing: 10
                SidebarLogo { implicitWidth: 36; implicitHeight: 36; Layout.preferredWidth: 36; Layout.preferredHeight: 36; Accessible.ignored: true }
                Text { text: "Vesko"; font.pixelSize: 27; font.bold: true; color: AuthColors.ink }
                Item { Layout.fillWidth: true }
                SymbolButton {
                    id: back
                    objectName: "back"
                    visible: root.content.backVisible
                    text: "Назад"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: AuthColors.ink
                    leftPadding: 8
                    rightPadding: 8
                    implicitWidth: Math.max(44, implicitContentWidth + 16)
                    implicitHeight: 44
                    focusRadius: 10
                    focusOutset: 0
                    onClicked: root.content.back()
                }
            }

            GridLayout {
                Layout.fillWidth: true
                Layout.topMargin: root.wide ? 24 : 0
                columns: root.wide ? 2 : 1
                columnSpacing: 34
                rowSpacing: 8

                // The sign-in scene: beside the form when wide, a low strip above it when narrow.
                RibbonAuthScene {
                    objectName: "artwork"
                    Layout.alignment: Qt.AlignHCenter | Qt.AlignVCenter
                    Layout.fillWidth: !root.wide
                    Layout.preferredWidth: root.wide ? 300 : -1
                    Layout.maximumWidth: root.wide ? 384 : -1
                    Layout.preferredHeight: root.wide ? 420 : width * 210 / 390
                    Layout.bottomMargin: root.wide ? 0 : 8
                    compact: !root.wide
                    kind: root.content.sceneKind
                    sent: root.content.sceneSent
                    name: root.content.auth.authFirstName
                    email: root.content.auth.authEmail
                    code: root.content.auth.authReferralCode
                    passwordStrength: root.content.passwordStrength
                    inputTick: root.content.inputTick
                    calm: root.content.sceneCalm
                    Accessible.ignored: true
                }

                Loader {
                    id: card
                    objectName: "card"
                    Layout.alignment: Qt.AlignTop
                    Layout.fillWidth: true
                    Layout.maximumWidth: root.wide ? 340 : 420
                    enabled: root.content.cardEnabled
                    readonly property var files: ["LoginPage.qml", "IdentityPage.qml", "PasswordPage.qml", "ResetPage.qml",
                                                  "MailPage.qml", "NewPasswordPage.qml", "PasswordChangedPage.qml"]
                    property int shown: root.content.content
                    property int shownPage: root.content.page
                    // The page is a named pane: a screen reader says its heading as the focus
                    // enters it, and a page that shows takes the focus unless a control of it
                    // already has it.
                    property string pageTitle: ""
                    property bool replacing: false
                    Accessible.role: Accessible.Pane
                    Accessible.name: pageTitle
                    function headingOf(item) {
                        for (let i = 0; item && i < item.children.length; ++i) {
                            const child = item.children[i]
                            if (child.objectName === "pageHeading")
                                return child.text.replace(/\s+/g, " ")
                            const within = headingOf(child)
                            if (within !== "")
                                return within
                        }
                        return ""
                    }
                    function firstFocusable(item) {
                        for (let i = 0; item && i < item.children.length; ++i) {
                            const child = item.children[i]
                            if (!child.visible || !child.enabled)
                                continue
                            if (child.activeFocusOnTab)
                                return child
                            const within = firstFocusable(child)
                            if (within)
                                return within
                        }
                        return null
                    }
                    function focusPage() {
                        if (!item || (Window.activeFocusItem && Window.activeFocusItem.visible
                                      && Window.activeFocusItem !== Window.contentItem))
                            return
                        const first = firstFocusable(item)
                        if (first)
                            first.forceActiveFocus(Qt.TabFocusReason)
                    }
                    function show() {
                        replacing = item !== null
                        setSource(files[shown], {"content": root.content})
                    }
                    onShownChanged: show()
                    onShownPageChanged: if (shown === 4) show()
                    Component.onCompleted: show()
                    onLoaded: {
                        pageTitle = headingOf(item)
                        Qt.callLater(focusPage)
                        item.width = Qt.binding(() => card.width)
                        item.opacity = 0
                        fadeIn.restart()
                    }
                    NumberAnimation {
                        id: fadeIn
                        target: card.item
                        property: "opacity"
                        to: 1
                        duration: root.content.reduceMotion ? 0 : 220
                        easing.type: Easing.InOutQuad
                    }
                }
            }
        }
    }
}
