// The login window's content before sign-in: the brand, a five-page story beside its artwork,
// "Далее" through the pages and "Уже есть аккаунт? Войти". While the sign-in is open only the
// account area's sign-in content shows; its back action returns here with the page kept.
// Wide from 700 points, compact below.
//
//   BetaIntroductionView { anchors.fill: parent; story: introduction; authContent: content }
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Artwork
import Vesko.Controls
import Vesko.Onboarding
import Vesko.Preview

Rectangle {
    id: view
    required property BetaIntroductionModel story
    // The sign-in pages' model (the account area's AuthenticationContent); null: none.
    property QtObject authContent: null
    // The login window never shows the keyboard-first bar or a close button.
    property bool keyboardFirst: false
    property bool isSignedIn: false
    // The guest preview behind the try-it steps; null: the story leads straight to sign-in.
    property BetaPreviewModel preview: null
    // Agreement to the preview terms, for this view's lifetime only.
    property bool previewConsent: false
    readonly property string stage: preview ? preview.stage : "welcome"
    readonly property bool showsStory: keyboardFirst || stage === "welcome"
    readonly property bool showsResult: !keyboardFirst && (stage === "result" || stage === "account")
    readonly property bool showsRecord: !keyboardFirst && stage === "record"
    readonly property bool wide: story.isWide(width)
    readonly property bool reduceMotion: Theme.reduceMotion
    color: BetaPalette.paper

    // The story's animation, shared by its artwork and the hint's key cap.
    RibbonStory { id: storyEngine }

    // The header's back button: one stage back; a running recording is dropped first.
    function stepBack() {
        if (!preview)
            return
        const was = preview.stage
        const wasRecording = preview.isRecording
        preview.cancelActivity()
        if (wasRecording)
            preview.discardRecording()
        preview.setStage(was === "record" ? "welcome" : "record")
    }
    // A swipe on the story's artwork turns its page, only while the story shows.
    function handleStorySwipe(step) {
        if (stage === "welcome")
            story.moveStory(step)
    }
    function startPreview() {
        if (preview)
            preview.setStage("record")
    }
    function checkPreview() {
        if (preview && !keyboardFirst)
            preview.checkAvailability()
    }

    // The preview is handed in after the window is made.
    onPreviewChanged: checkPreview()
    Component.onCompleted: checkPreview()
    Component.onDestruction: if (preview) preview.cancelActivity()
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (!view.preview)
                return
            if (Qt.application.state === Qt.ApplicationActive && !view.keyboardFirst)
                view.preview.checkAvailability()
            else if (Qt.application.state !== Qt.ApplicationActive && view.preview.isRecording)
                view.preview.stopRecording()
        }
    }
    // Switching between the introduction and the sign-in pages is one content leaving and
    // another appearing: the running activity stops and the availability is read again.
    Connections {
        target: view.story
        function onShowingAuthChanged() {
            if (!view.preview)
                return
            view.preview.cancelActivity()
            view.checkPreview()
        }
    }

    Loader {
        id: signIn
        objectName: "signIn"
        anchors.fill: parent
        active: view.story.showingAuth && view.authContent !== null
        visible: active
        Component.onCompleted: setSource("qrc:/Vesko/Account/LoginView.qml", { content: Qt.binding(() => view.authContent) })
    }

    // The record step's way on to sign-in stays in the window: where the step runs past its
    // bottom edge (a notice, the consent), a bar along that edge holds it.
    readonly property Item recordItem: recordStep.item
    readonly property bool skipInFooter: showsRecord && recordItem !== null && !recordItem.occupied
                                         && frame.y + frame.implicitHeight + 24 + (recordItem.skipElsewhere ? recordItem.skipRoom : 0) > height

    Rectangle {
        id: skipBar
        objectName: "skipBar"
        visible: view.skipInFooter && !signIn.active
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: visible ? 68 : 0
        color: BetaPalette.paper
        Rectangle { width: parent.width; height: 1; color: Qt.rgba(0, 0, 0, 0.06) }
        BetaQuietButton {
            objectName: "skipPreviewBar"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 560)
            height: Math.max(44, implicitHeight)
            font.pixelSize: 15
            text: view.recordItem ? view.recordItem.skipTitle : ""
            onClicked: view.story.openSignIn()
        }
    }

    Flickable {
        id: scroller
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: skipBar.top
        visible: !signIn.active
        contentWidth: width
        // The frame starts below the top margin and keeps 24 under it: all of it scrolls in.
        contentHeight: Math.max(height, frame.y + frame.height + 24)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}
        FocusReveal { flickable: scroller }
        Connections {
            target: view.story
            function onStoryChanged() { scroller.contentY = 0 }
        }
        Connections {
            target: view.preview
            function onStageChanged() { scroller.contentY = 0 }
        }

        ColumnLayout {
            id: frame
            x: view.wide ? 40 : 24
            y: view.wide ? 36 : 20
            width: scroller.width - 2 * x
            height: Math.max(implicitHeight, scroller.height - y - 24)
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: 32
                spacing: 10
                SidebarLogo { Layout.preferredWidth: 36; Layout.preferredHeight: 36; Accessible.ignored: true }
                Text {
                    text: "Vesko"
                    font.pixelSize: 27
                    font.weight: Font.Bold
                    color: BetaPalette.ink
                }
                Item { Layout.fillWidth: true }
                BetaQuietButton {
                    objectName: "back"
                    visible: view.stage !== "welcome"
                    Layout.minimumWidth: 44
                    Layout.minimumHeight: 44
                    font.pixelSize: 15
                    text: "Назад"
                    onClicked: view.stepBack()
                }
            }

            Item { Layout.fillHeight: true; visible: view.wide }

            RowLayout {
                Layout.fillWidth: true
                Layout.maximumWidth: view.wide ? 360 + 36 + 390 : Number.POSITIVE_INFINITY
                Layout.alignment: Qt.AlignHCenter
                spacing: 36
                RibbonStoryView {
                    id: storyArt
                    objectName: "storyArt"
                    visible: view.wide && view.showsStory
                    Layout.fillWidth: true
                    Layout.preferredWidth: 360
                    Layout.maximumWidth: 360
                    // The story's design aspect, 13 : 14.
                    Layout.preferredHeight: width * 14 / 13
                    story: storyEngine
                    index: view.story.storyIndex
                    onSwiped: step => view.handleStorySwipe(step)
                    Accessible.ignored: true
                }
                BetaRecordingArtwork {
                    objectName: "recordingArt"
                    visible: view.wide && view.showsRecord
                    Layout.fillWidth: true
                    Layout.preferredWidth: 360
                    Layout.maximumWidth: 360
                    Layout.alignment: Qt.AlignTop
                    minimumHeight: 320
                    recording: view.preview ? view.preview.isRecording : false
                    busy: view.preview ? view.preview.isBusy : false
                    level: view.preview ? view.preview.level : 0
                    elapsed: view.preview ? view.preview.elapsed : 0
                    ready: view.preview ? view.preview.availability === "available" : false
                }
                Loader {
                    objectName: "resultCardFrame"
                    active: view.wide && view.showsResult
                    visible: active
                    Layout.fillWidth: true
                    Layout.preferredWidth: 360
                    Layout.maximumWidth: 360
                    Layout.preferredHeight: 300
                    Layout.alignment: Qt.AlignTop
                    sourceComponent: BetaResultCard {
                        preview: view.preview
                        consent: view.previewConsent
                        onConsentToggled: on => view.previewConsent = on
                    }
                }
                Loader {
                    id: recordStep
                    objectName: "recordStep"
                    active: view.showsRecord
                    visible: active
                    Layout.fillWidth: true
                    Layout.preferredWidth: 390
                    Layout.maximumWidth: view.wide ? 390 : Number.POSITIVE_INFINITY
                    Layout.preferredHeight: item ? item.implicitHeight : 0
                    Layout.alignment: Qt.AlignTop
                    sourceComponent: BetaRecordStep {
                        width: parent ? parent.width : 0
                        preview: view.preview
                        compact: !view.wide
                        consent: view.previewConsent
                        isSignedIn: view.isSignedIn
                        skipElsewhere: view.skipInFooter
                        onConsentToggled: on => view.previewConsent = on
                        onShowAuth: view.story.openSignIn()
                    }
                }
                Loader {
                    objectName: "resultStep"
                    active: view.showsResult
                    visible: active
                    Layout.fillWidth: true
                    Layout.preferredWidth: 390
                    Layout.maximumWidth: view.wide ? 390 : Number.POSITIVE_INFINITY
                    Layout.preferredHeight: item ? item.implicitHeight : 0
                    Layout.alignment: Qt.AlignTop
                    sourceComponent: BetaResultStep {
                        width: parent ? parent.width : 0
                        preview: view.preview
                        compact: !view.wide
                        consent: view.previewConsent
                        isSignedIn: view.isSignedIn
                        title: view.story.resultTitle
                        hotkeyHint: view.story.resultHint
                        onConsentToggled: on => view.previewConsent = on
                        onShowAuth: view.story.openSignIn()
                    }
                }
                // A column, not a layout: the story's wrapped texts take their height from the
                // width they are given, which nested layouts would not pick up again.
                Column {
                    id: welcome
                    objectName: "welcomeColumn"
                    visible: view.showsStory
                    Layout.fillWidth: true
                    Layout.preferredWidth: 390
                    Layout.maximumWidth: view.wide ? 390 : Number.POSITIVE_INFINITY
                    spacing: 20

                    RibbonStoryView {
                        objectName: "compactStoryArt"
                        visible: !view.wide
                        width: welcome.width
                        height: Math.max(view.height / 2, 220) * 0.6
                        story: storyEngine
                        index: view.story.storyIndex
                        onSwiped: step => view.handleStorySwipe(step)
                        Accessible.ignored: true
                    }

                    // The story block keeps one height on every page in the wide layout, so the
                    // buttons under it stay in place: at least 220, and the tallest page with
                    // its hint at this width, so no page runs into the dots.
                    Item {
                        id: storyBlock
                        width: welcome.width
                        readonly property real tallest: {
                            let most = 0
                            for (let i = 0; i < measures.count; ++i) {
                                const measured = measures.itemAt(i)
                                if (measured)
                                    most = Math.max(most, measured.need)
                            }
                            return most
                        }
                        // Read from its parts: a hidden row lays out nothing and measures 0.
                        readonly property real hintHeight: Math.max(hintCap.implicitHeight, hintText.implicitHeight)
                        height: view.wide ? Math.max(220, tallest)
                                          : page.implicitHeight + (hint.visible ? hintHeight + 20 : 0)

                        // Every page laid out unseen at this width, as the page itself is.
                        Repeater {
                            id: measures
                            model: view.story.pageCount
                            Column {
                                required property int index
                                readonly property real need: implicitHeight + (index === 0 ? storyBlock.hintHeight + 20 : 0)
                                width: storyBlock.width
                                spacing: 14
                                opacity: 0
                                Accessible.ignored: true
                                Text {
                                    width: parent.width
                                    text: view.story.titles[parent.index]
                                    textFormat: Text.PlainText
                                    wrapMode: Text.WordWrap
                                    font.pixelSize: parent.index === 0 ? 43 : 36
                                    font.weight: Font.Bold
                                    font.letterSpacing: -0.8
                                    Accessible.ignored: true
                                }
                                Text {
                                    width: parent.width
                                    text: view.story.bodies[parent.index]
                                    textFormat: Text.PlainText
                                    wrapMode: Text.WordWrap
                                    font.pixelSize: 15
                                    Accessible.ignored: true
                                }
                            }
                        }

                        Column {
                            id: page
                            objectName: "storyPage"
                            width: parent.width
                            spacing: 14
                            Accessible.role: Accessible.StaticText
                            Accessible.name: view.story.spokenPage
                            Text {
                                width: parent.width
                                text: view.story.title
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                font.pixelSize: view.story.storyIndex === 0 ? 43 : 36
                                font.weight: Font.Bold
                                font.letterSpacing: -0.8
                                color: BetaPalette.ink
                            }
                            Text {
                                width: parent.width
                                text: view.story.body
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                font.pixelSize: 15
                                color: BetaPalette.muted
                            }
                        }
                        Connections {
                            target: view.story
                            function onStoryChanged() {
                                if (view.reduceMotion)
                                    return
                                page.x = view.story.storyForward ? 28 : -28
                                page.opacity = 0
                                slide.restart()
                            }
                        }
                        ParallelAnimation {
                            id: slide
                            NumberAnimation { target: page; property: "x"; to: 0; duration: 320; easing.type: Easing.InOutQuad }
                            NumberAnimation { target: page; property: "opacity"; to: 1; duration: 320; easing.type: Easing.InOutQuad }
                        }
                        Row {
                            id: hint
                            visible: view.story.showsHoldHint
                            y: page.implicitHeight + 20
                            spacing: 12
                            Accessible.role: Accessible.StaticText
                            Accessible.name: view.story.holdHint.replace("\n", " ")
                            RibbonHotkeyCap {
                                id: hintCap
                                anchors.verticalCenter: parent.verticalCenter
                                holdVisual: storyEngine.holdVisual
                                holdIsDemo: storyEngine.holdIsDemo
                            }
                            Text {
                                id: hintText
                                anchors.verticalCenter: parent.verticalCenter
                                text: view.story.holdHint
                                font.pixelSize: 14
                                color: BetaPalette.muted
                                Accessible.ignored: true
                            }
                        }
                    }

                    // The page dots: one element for screen readers, adjustable.
                    Row {
                        id: dots
                        objectName: "pageIndicator"
                        anchors.horizontalCenter: parent.horizontalCenter
                        topPadding: 8
                        spacing: 7
                        Accessible.role: Accessible.Slider
                        Accessible.name: view.story.pageLabel
                        Accessible.onIncreaseAction: view.story.moveStory(1)
                        Accessible.onDecreaseAction: view.story.moveStory(-1)
                        Repeater {
                            model: view.story.pageCount
                            Rectangle {
                                required property int index
                                readonly property bool current: index === view.story.storyIndex
                                width: current ? 24 : 8
                                height: 6
                                radius: 3
                                color: current ? BetaPalette.accent : Qt.rgba(61 / 255, 138 / 255, 90 / 255, 0.15)
                                Accessible.ignored: true
                                Behavior on width { enabled: !view.reduceMotion; NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
                                MouseArea {
                                    anchors.fill: parent
                                    anchors.margins: -8
                                    onClicked: view.story.moveStory(parent.index - view.story.storyIndex)
                                }
                            }
                        }
                    }

                    BetaPrimaryButton {
                        objectName: "storyPrimary"
                        width: welcome.width
                        text: view.story.primaryTitle
                        // Without the guest preview the last page leads to sign-in.
                        onClicked: view.story.storyIndex < view.story.pageCount - 1 ? view.story.moveStory(1)
                                   : view.preview ? view.startPreview() : view.story.openSignIn()
                    }
                    BetaQuietButton {
                        objectName: "signInButton"
                        width: welcome.width
                        height: 44
                        font.pixelSize: 15
                        text: "Уже есть аккаунт? Войти"
                        onClicked: view.story.openSignIn()
                    }
                    // Keeps its place on every page; shown on the last one while the try-it is off.
                    Text {
                        objectName: "unavailableNote"
                        width: welcome.width
                        readonly property bool shown: view.preview !== null && view.story.storyIndex === view.story.pageCount - 1
                                                      && view.preview.availability === "unavailable"
                        text: "Пробная запись временно недоступна. Можешь войти в аккаунт или проверить её позже."
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 13
                        color: BetaPalette.muted
                        opacity: shown ? 1 : 0
                        Accessible.ignored: !shown
                    }
                }
            }

            Item { Layout.fillHeight: true; visible: view.wide }
        }
    }
}
