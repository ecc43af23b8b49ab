// Tour: three things worth knowing, and the button that ends onboarding.
import QtQuick
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Onboarding

ColumnLayout {
    id: stage
    required property OnboardingModel model
    spacing: 12

    OnboardingStageHeading {
        Layout.fillWidth: true
        title: "Ещё три вещи."
        subtitle: "Остальное найдёшь в настройках, когда понадобится."
    }

    OnboardingCard {
        Layout.fillWidth: true
        TourRow {
            symbol: "capsule.bottomhalf.filled"
            title: "Капсула внизу экрана"
            text: "Наведи на неё: запись мышкой, стиль для следующей диктовки и окно Vesko."
        }
        Rectangle { x: 56; width: parent.width - 56; height: 1; color: Qt.rgba(0, 0, 0, 0.08) }
        TourRow {
            symbol: "hand.tap"
            title: "Нажатие вместо удержания"
            text: "Для длинных мыслей: нажми клавишу, говори сколько нужно и нажми ещё раз. Включается в настройках."
        }
        Rectangle { x: 56; width: parent.width - 56; height: 1; color: Qt.rgba(0, 0, 0, 0.08) }
        TourRow {
            symbol: "sparkles"
            title: "Стиль и перевод"
            text: "После вставки нажми ✨ в капсуле: коротко, деловой, эмоджи или другой язык."
            // The capsule's own button symbol, not an emoji font's.
            inlineSymbol: "sparkles"
        }
    }

    BetaPrimaryButton {
        objectName: "finishButton"
        Layout.fillWidth: true
        Layout.topMargin: 6
        text: "Перейти в Vesko"
        onClicked: stage.model.completeOnboarding()
    }
    BetaQuietButton {
        Layout.fillWidth: true
        text: "Назад"
        onClicked: stage.model.setStage(OnboardingModel.Practice)
    }

    component TourRow: Item {
        id: row
        required property string symbol
        required property string title
        required property string text
        /// The symbol drawn where the text has ✨; none: the text as it is.
        property string inlineSymbol
        width: parent ? parent.width : 0
        implicitHeight: texts.implicitHeight + 24
        Accessible.role: Accessible.StaticText
        Accessible.name: row.title + ". " + row.text

        Rectangle {
            id: disc
            x: 16; y: 12
            width: 26; height: 26; radius: 13
            color: BetaPalette.line
            SymbolIcon { anchors.centerIn: parent; width: 11; height: 11; symbol: row.symbol; color: BetaPalette.green }
        }
        Column {
            id: texts
            anchors.left: disc.right
            anchors.leftMargin: 14
            anchors.right: parent.right
            anchors.rightMargin: 16
            y: 12
            spacing: 3
            Text {
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: BetaPalette.ink
            }
            SymbolText {
                width: parent.width
                sentence: row.text
                marker: row.inlineSymbol.length > 0 ? "✨" : ""
                symbol: row.inlineSymbol
                font.pixelSize: 13
                color: BetaPalette.muted
            }
        }
    }
}
