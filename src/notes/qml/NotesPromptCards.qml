// The strip above the notes list: at most one prompt card, the one the strip's model finds
// due, padded 12 points at the sides and 8 above and below. A card the user closes folds away
// in 0.25 s (at once under reduced motion). The name and survey cards are the onboarding
// views'; their models live in the strip's model.
//
//   NotesPromptCards { prompts: window.promptStrip }
import QtQuick
import Vesko.Controls
import Vesko.Notes
import Vesko.Onboarding

Item {
    id: strip
    required property NotesPromptStrip prompts
    property bool closing: false

    objectName: "mac-notes-prompt-cards"
    implicitHeight: card.item ? card.item.implicitHeight + 16 : 0
    clip: true
    Behavior on implicitHeight {
        enabled: strip.closing && !Theme.reduceMotion
        NumberAnimation { duration: 250; easing.type: Easing.InOutQuad; onRunningChanged: if (!running) strip.closing = false }
    }
    // Shown again, the strip decides afresh, which also lights the sidebar's feedback control.
    Component.onCompleted: prompts.shown()
    Component.onDestruction: prompts.hidden()

    function closeCard() {
        strip.closing = !Theme.reduceMotion
        strip.prompts.closeCard()
    }

    AcquisitionCardPalette { id: cardColours }
    Loader {
        id: card
        x: 12
        y: 8
        width: strip.width - 24
        sourceComponent: strip.prompts.card === "welcome" ? welcome : strip.prompts.card === "invite" ? invite
                         : strip.prompts.card === "name" ? name : strip.prompts.card === "acquisition" ? acquisition : null
    }
    // The survey and the name card ask to be closed themselves, after their thanks or at once.
    Connections {
        target: strip.prompts.acquisitionCard
        function onCloseRequested() { strip.closing = !Theme.reduceMotion }
    }
    Connections {
        target: strip.prompts.nameCard
        function onCloseRequested() { strip.closing = !Theme.reduceMotion }
    }
    Component {
        id: name
        NamePromptCard {
            card: strip.prompts.nameCard
            colors: cardColours
        }
    }
    Component {
        id: acquisition
        AcquisitionCard {
            card: strip.prompts.acquisitionCard
            colors: cardColours
        }
    }
    Component {
        id: welcome
        WelcomeCard {
            tester: strip.prompts.welcomesTester
            cardPalette: cardColours
            onTelegram: strip.prompts.openCommunity()
            onClose: strip.closeCard()
        }
    }
    Component {
        id: invite
        InviteFriendsCard {
            cardPalette: cardColours
            onInvite: strip.prompts.openFriends()
            onClose: strip.closeCard()
        }
    }
}
