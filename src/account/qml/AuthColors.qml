pragma Singleton
import QtQuick
import Vesko.Onboarding

// The login window's colours: the welcome flow's palette under the names the sign-in pages use.
QtObject {
    readonly property color background: BetaPalette.paper
    readonly property color ink: BetaPalette.ink
    readonly property color muted: BetaPalette.muted
    readonly property color accent: BetaPalette.accent
    readonly property color error: BetaPalette.brick
    readonly property color disabledFill: BetaPalette.line
}
