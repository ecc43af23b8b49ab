#pragma once
// @brief The built-in help: nine topics, each an article of titled sections, and the support
// links. Two articles name the current hotkey and recording mode, so every article is built
// when it is opened. An article may send the user to the settings section it talks about.
//
//   HelpContentModel help(model);
//   help.sections(u"dictation"_s);   // the hotkey's display text, twice
//   help.openSettings(u"offline"_s);  // the dictation section with its advanced block open

#include <conversations/views/conversationhelp.h>

#include <support/listmodel.h>

#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesko {
class TypedSettings;
}

namespace vesko::app {

class AppModel;
class DictationSettingsModel;

/// The community channel: "Vesko.community.telegramURL" when it is an https link on the
/// messenger's host with a path, else the built-in channel.
QUrl communityChannelURL(const TypedSettings &defaults);

class HelpContentModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings page owns its help")
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    Q_PROPERTY(QUrl instructionsURL READ instructionsURL CONSTANT)
    Q_PROPERTY(QUrl supportMailURL READ supportMailURL CONSTANT)
    Q_PROPERTY(QUrl communityURL READ communityURL NOTIFY signedInChanged)
public:
    enum Role {
        TopicRole = Qt::UserRole + 1, ///< the topic's id, "start"
        TitleRole,                    ///< its title
        SymbolRole,                   ///< its first section's symbol
        LastRole,                     ///< the last topic: no divider below it
    };

    struct Topic {
        QString id;
        QString title;
        QStringList paragraphs;
        std::optional<QString> settings;
    };

    /// `dictation`: the section whose advanced block the offline article opens (none: only
    /// the stored expansion is set).
    HelpContentModel(AppModel &model, DictationSettingsModel *dictation, QObject *parent = nullptr);

    /// The nine topics with the current hotkey and mode.
    std::vector<Topic> topics() const;
    /// One section per paragraph (titles and symbols from the topic's table, "Подробнее" beyond
    /// it); the conversation topic takes the conversation feature's sections.
    static std::vector<HelpArticleSection> sections(const Topic &topic);
    /// "Удерживай …" or "Нажми …" for the mode, naming the hotkey.
    static QString modeSentence(bool toggle, const QString &hotkey);

    /// {id, symbol, title, text} of each section of the topic; empty for an unknown one.
    Q_INVOKABLE QVariantList articleSections(const QString &topicID) const;
    Q_INVOKABLE QString articleTitle(const QString &topicID) const;
    /// "Открыть «…»" for a topic with a section, empty otherwise.
    Q_INVOKABLE QString openSettingsTitle(const QString &topicID) const;
    /// "offline" also opens the dictation section's advanced block; then the settings tab and
    /// the topic's section ("Справка" for a topic without one).
    Q_INVOKABLE void openSettings(const QString &topicID);

    bool signedIn() const;
    QUrl instructionsURL() const;
    QUrl supportMailURL() const;
    QUrl communityURL() const;

    int count() const override { return 9; }
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void signedInChanged();

protected:
    QVariant rowData(int row, int role) const override;

private:
    std::optional<Topic> topic(const QString &id) const;
    AppModel &m_model;
    DictationSettingsModel *m_dictation;
};

} // namespace vesko::app
