// A record whose processing failed: the meta line, the title and the failure card with the
// retry (disabled while the pipeline is busy) and the delete.
import QtQuick
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationDetail

ColumnLayout {
    id: page
    required property ConversationDetail detail
    required property ConversationHeaderModel heading
    objectName: "ConversationFailedPage"
    spacing: 18

    Text {
        Layout.preferredHeight: 64
        Layout.fillWidth: true
        verticalAlignment: Text.AlignVCenter
        text: page.heading.metaText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.secondaryInk
    }
    Text {
        Layout.fillWidth: true
        text: page.heading.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 26
        font.weight: Font.Bold
        color: Theme.primaryInk
    }
    ConversationDetailCard {
        Layout.fillWidth: true
        Text {
            text: "Не удалось обработать запись"
            font.pixelSize: 17
            font.weight: Font.Bold
            color: Theme.primaryInk
        }
        Text {
            Layout.fillWidth: true
            text: page.detail.failedMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.secondaryInk
        }
        RowLayout {
            spacing: 8
            ConversationButtonStyle {
                objectName: "failed-retry"
                text: "Повторить обработку"
                primary: true
                enabled: page.detail.retryEnabled
                onClicked: page.detail.retryProcessing()
            }
            ConversationButtonStyle {
                objectName: "failed-delete"
                text: "Удалить"
                onClicked: page.detail.deleteFailed()
            }
        }
    }
    Item { Layout.fillHeight: true }
}
