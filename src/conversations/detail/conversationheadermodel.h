#pragma once
// @brief ConversationHeaderModel: what the detail page's header shows of its conversation:
// the title, the meta line, the source badge, the copy hint and what the actions offer.
//
// The page (ConversationDetail) makes it and tells it when to look again; each value has its
// own notify signal, emitted only when that value changed, so a new summary or a new turn
// redraws nothing here.

#include <support/propertyannouncer.h>

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace vesko {

class ConversationDetail;

class ConversationHeaderModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by ConversationDetail")
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString metaText READ metaText NOTIFY metaTextChanged)
    Q_PROPERTY(QString device READ device NOTIFY deviceChanged)
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY sourceNameChanged)
    Q_PROPERTY(QString sourceHelp READ sourceHelp NOTIFY sourceHelpChanged)
    Q_PROPERTY(QString sourceSymbol READ sourceSymbol NOTIFY sourceSymbolChanged)
    Q_PROPERTY(QString sourceIcon READ sourceIcon NOTIFY sourceIconChanged)
    Q_PROPERTY(QString copyHelp READ copyHelp NOTIFY copyHelpChanged)
    Q_PROPERTY(bool shareEnabled READ shareEnabled NOTIFY shareEnabledChanged)
    Q_PROPERTY(bool refreshEnabled READ refreshEnabled NOTIFY refreshEnabledChanged)
    Q_PROPERTY(bool reprocessEnabled READ reprocessEnabled NOTIFY reprocessEnabledChanged)
    Q_PROPERTY(bool countEnabled READ countEnabled NOTIFY countEnabledChanged)
    /// The speaker count is offered only where processing can honour it.
    Q_PROPERTY(bool countOffered READ countOffered NOTIFY countOfferedChanged)
    Q_PROPERTY(bool pipelineBusy READ pipelineBusy NOTIFY pipelineBusyChanged)
    Q_PROPERTY(QVariantList folders READ folders NOTIFY foldersChanged)
    Q_PROPERTY(QString audioUnavailableText READ audioUnavailableText NOTIFY audioUnavailableTextChanged)
public:
    explicit ConversationHeaderModel(const ConversationDetail &page, QObject *parent = nullptr);

    QString title() const;
    /// "Сегодня, 14:05 · 1234 слова · 7 мин чтения", as of the last refresh.
    const QString &metaText() const { return m_metaText; }
    QString device() const;
    /// The source badge: its text, tooltip and symbol; empty without a source.
    QString sourceName() const;
    QString sourceHelp() const;
    QString sourceSymbol() const;
    /// The site's or the call application's icon once there is one, else empty.
    const QString &sourceIcon() const { return m_sourceIcon; }
    QString copyHelp() const;
    bool shareEnabled() const;
    bool refreshEnabled() const;
    bool reprocessEnabled() const;
    bool countEnabled() const { return reprocessEnabled() && countOffered(); }
    bool countOffered() const;
    bool pipelineBusy() const;
    /// Each folder: {id, name, current}.
    const QVariantList &folders() const { return m_folders; }
    QString audioUnavailableText() const;

    /// Reads again what it keeps between changes: the meta text, the icon, the folders.
    void refresh();
    /// The icon only (the site's icon arrived).
    void refreshIcon();
    /// Emits the notify signal of each value that changed; true when one did.
    bool announce() { return m_announcer.announce(); }

Q_SIGNALS:
    void titleChanged();
    void metaTextChanged();
    void deviceChanged();
    void sourceNameChanged();
    void sourceHelpChanged();
    void sourceSymbolChanged();
    void sourceIconChanged();
    void copyHelpChanged();
    void shareEnabledChanged();
    void refreshEnabledChanged();
    void reprocessEnabledChanged();
    void countEnabledChanged();
    void countOfferedChanged();
    void pipelineBusyChanged();
    void foldersChanged();
    void audioUnavailableTextChanged();

private:
    QVariantList readFolders() const;

    const ConversationDetail &m_page;
    QString m_metaText;
    QString m_sourceIcon;
    QVariantList m_folders;
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
};

} // namespace vesko
