// The onboarding window's content: the brand row, the ribbon art and the stage on show (setup,
// practice, tour). The permission poll runs while the view exists.
//
//   OnboardingView { anchors.fill: parent; model: onboardingModel }
import QtQuick
import QtQuick.Layouts
import Vesko.Artwork
import Vesko.Controls
import Vesko.Onboarding

Rectangle {
    id: view
    required property OnboardingModel model
    color: BetaPalette.paper
    implicitWidth: 860
    implicitHeight: 560
    /// The height the page needs: the brand row, the art and the stage, and a margin under
    /// them. A stage with a session's notice needs more than the window's own height.
    readonly property real neededHeight: 32 + 36 + 12 + page.height + 16

    Binding { target: view.model; property: "reduceMotion"; value: Theme.reduceMotion }
    Component.onCompleted: view.model.startPolling()
    Component.onDestruction: view.model.stopPolling()

    Row {
        x: 40; y: 32
        spacing: 10
        SidebarLogo { width: 36; height: 36; anchors.verticalCenter: parent.verticalCenter; Accessible.ignored: true }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Vesko"
            font.pixelSize: 27
            font.weight: Font.Bold
            color: BetaPalette.ink
        }
    }

    Row {
        id: page
        anchors.horizontalCenter: parent.horizontalCenter
        y: 32 + 36 + 12 + Math.max(0, (view.height - 32 - 36 - 12 - 28 - height) / 2)
        spacing: 34

        // The dictation demo: the account card of the sign-in scene is a new account's, and the
        // person here has signed in already.
        RibbonAuthScene {
            objectName: "onboardingScene"
            Accessible.ignored: true
            anchors.verticalCenter: parent.verticalCenter
            width: 300
            height: Math.min(420, view.height - 140)
            kind: "login"
            inputTick: view.model.tick
        }

        Item {
            id: stageArea
            width: 400
            height: loader.item ? loader.item.implicitHeight : 0

            Loader {
                id: loader
                objectName: "stageLoader"
                width: parent.width
                // The set-up stage waits for the session's answer: its first frame says what holds.
                sourceComponent: view.model.stage === OnboardingModel.Practice ? practice
                    : view.model.stage === OnboardingModel.Tour ? tour
                    : view.model.sessionKnown ? setup : null
                onLoaded: {
                    if (view.model.reduceMotion)
                        return
                    item.opacity = 0
                    item.x = 18
                    enter.target = item
                    enter.restart()
                }
            }
            ParallelAnimation {
                id: enter
                property Item target
                NumberAnimation { target: enter.target; property: "opacity"; to: 1; duration: 220; easing.type: Easing.InOutQuad }
                NumberAnimation { target: enter.target; property: "x"; to: 0; duration: 220; easing.type: Easing.InOutQuad }
            }
        }
    }

    Component { id: setup; OnboardingSetupStage { model: view.model } }
    Component { id: practice; OnboardingPracticeStage { model: view.model } }
    Component { id: tour; OnboardingTourStage { model: view.model } }
}
