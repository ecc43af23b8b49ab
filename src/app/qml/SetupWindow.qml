// The window before the main application: the sign-in stage, then, in the same window or a
// new one, onboarding. Sign-in is the account area's LoginView over the window's
// AuthenticationContent; without a configured sign-in service the window says only what
// Vesko is. Onboarding is the onboarding area's view over the window's OnboardingModel, which
// the application attaches when the window turns to (or opens at) that stage.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Onboarding
import Vesko.Preview

Window {
    id: root
    required property QtObject appModel
    required property string stage
    // The login view's model; null when no sign-in service is configured.
    property QtObject authContent: null
    // The introduction before sign-in; null: the sign-in pages alone.
    property BetaIntroductionModel introduction: null
    // The onboarding view's model; attached with the onboarding stage.
    property OnboardingModel onboarding: null
    // The guest preview of the introduction's try-it steps; the application attaches it.
    property BetaPreviewModel previewModel: null
    // The profile whose account deletion's outcome the sign-in stage shows; null: none.
    property QtObject profile: null
    readonly property string deletionOutcome: profile && profile.deleteAccountInfoText ? profile.deleteAccountInfoText : ""

    title: stage === "onboarding" ? qsTr("Настройка Vesko") : "Vesko"
    color: BetaPalette.paper

    // The onboarding's height: 560, or what a taller page needs (a Wayland session's notice),
    // as far as the screen has room, so that its buttons are never cut off.
    readonly property int onboardingHeight: Math.max(560, Math.min(Math.ceil(onboardingView.item ? onboardingView.item.neededHeight : 0),
                                                                   Screen.desktopAvailableHeight - 40))
    readonly property bool onboardingShown: root.stage === "onboarding" && onboardingView.item !== null
    Binding { when: root.onboardingShown; target: root; property: "minimumHeight"; value: root.onboardingHeight }
    Binding { when: root.onboardingShown; target: root; property: "maximumHeight"; value: root.onboardingHeight }
    Binding { when: root.onboardingShown; target: root; property: "height"; value: root.onboardingHeight }

    // Fade the sign-in view out, take the onboarding size keeping the top edge and the
    // horizontal centre, then fade the onboarding view in.
    function morphToOnboarding() {
        fadeOut.start()
    }

    Shortcut {
        sequences: ["F1", "Ctrl+?"]
        context: Qt.WindowShortcut
        onActivated: root.appModel.requestHelp()
    }

    NumberAnimation {
        id: fadeOut
        target: content; property: "opacity"; to: 0; duration: 160
        onFinished: {
            const centre = root.x + root.width / 2
            root.stage = "onboarding"
            root.minimumWidth = 860; root.maximumWidth = 860; root.width = 860
            root.x = Math.round(centre - 430)
            fadeIn.start()
        }
    }
    NumberAnimation { id: fadeIn; target: content; property: "opacity"; to: 1; duration: 240 }

    Item {
        id: content
        anchors.fill: parent

        Loader {
            id: introductionView
            objectName: "introduction"
            anchors.fill: parent
            active: root.stage === "login" && root.introduction !== null
            visible: active
            sourceComponent: BetaIntroductionView { story: root.introduction; authContent: root.authContent; preview: root.previewModel }
        }

        Loader {
            id: login
            objectName: "login"
            anchors.fill: parent
            active: root.stage === "login" && root.authContent !== null && root.introduction === null
            visible: active
            Component.onCompleted: setSource("qrc:/Vesko/Account/LoginView.qml", { content: root.authContent })
        }

        // Made only when shown: hidden, its texts would still reach screen readers.
        Loader {
            id: fallback
            objectName: "signInFallback"
            anchors.centerIn: parent
            active: root.stage === "login" && root.authContent === null && root.introduction === null
            visible: active
            sourceComponent: ColumnLayout {
                spacing: 16

                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Vesko"
                    font.pixelSize: 34
                    font.bold: true
                    color: "#1f2430"
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Войдите, чтобы диктовать текст в любое поле")
                    font.pixelSize: 16
                    color: "#4a4f5c"
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Вход появится здесь")
                    font.pixelSize: 13
                    color: "#8a8f9c"
                }
            }
        }

        BetaNotice {
            objectName: "deletionOutcome"
            visible: root.stage === "login" && root.deletionOutcome !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            width: Math.min(parent.width - 40, 560)
            z: 2
            title: "Удаление аккаунта"
            message: root.deletionOutcome
            Accessible.name: root.deletionOutcome
        }

        Loader {
            id: onboardingView
            objectName: "onboardingView"
            anchors.fill: parent
            active: root.stage === "onboarding" && root.onboarding !== null
            visible: active
            sourceComponent: OnboardingView { model: root.onboarding }
        }
    }
}
