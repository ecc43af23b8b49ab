#pragma once
// @brief AcquisitionCardModel: the prompt card above the notes that asks through which channel
// the user came to Vesko. Its rows are the six channel tiles; choosing "Поиск" or "Друзья" sends
// at once, the other four open a one-line detail field. A sent answer is queued in the product
// insights, the card thanks the user and asks its owner to close it 2.2 s later.
//
// The card's owner keeps the model for as long as it may show the card, so the delayed close
// still reaches it after the view has gone.
//
//   AcquisitionCardModel card(clock, [](QString kind, QString name) { insights.recordAcquisition(kind, name); });
//   QObject::connect(&card, &AcquisitionCardModel::closeRequested, owner, &Owner::closeAcquisitionCard);
//   card.choose(2);          // "YouTube": the detail field opens
//   card.setDetail("Диктовка");
//   card.send();             // "website", "YouTube · Диктовка"

#include <engagement/promptmemory.h>
#include <support/clockfwd.h>

#include <support/listmodel.h>

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesko::onboarding {

class AcquisitionCardModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The prompt strip owns the card's model")
    /// The chosen tile's row; -1 while nothing is chosen.
    Q_PROPERTY(int selected READ selected NOTIFY selectionChanged)
    Q_PROPERTY(QString detail READ detail WRITE setDetail NOTIFY detailChanged)
    Q_PROPERTY(bool detailFocused READ detailFocused WRITE setDetailFocused NOTIFY detailFocusedChanged)
    /// The chosen option opens the detail field.
    Q_PROPERTY(bool asksForDetail READ asksForDetail NOTIFY selectionChanged)
    /// The detail field's prompt while it is empty.
    Q_PROPERTY(QString detailPrompt READ detailPrompt NOTIFY selectionChanged)
    /// The selection and detail give an answer: "Отправить" is enabled.
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    Q_PROPERTY(bool thanked READ thanked NOTIFY thankedChanged)
    /// The tiles' symbol names in their order, for the artwork.
    Q_PROPERTY(QStringList symbols READ symbols CONSTANT)
    /// When false the card goes through the whole flow but queues nothing.
    Q_PROPERTY(bool sendsAnswer READ sendsAnswer WRITE setSendsAnswer NOTIFY sendsAnswerChanged)

public:
    enum Role {
        TitleRole = Qt::UserRole + 1, ///< "Поиск"
        SubtitleRole,                 ///< "Яндекс, Google"
        SymbolRole,                   ///< the tile's symbol name, "magnifyingglass"
        ChosenRole,                   ///< the tile is the chosen one
        AccessibleNameRole,           ///< "Поиск, Яндекс, Google"
    };
    Q_ENUM(Role)

    /// Queues the answer's source kind and source name.
    using Recorder = std::function<void(const QString &sourceKind, const QString &sourceName)>;

    AcquisitionCardModel(Clock &clock, Recorder record, QObject *parent = nullptr);

    /// How long the thanks stay before the card asks to be closed.
    static constexpr Duration kCloseDelay = std::chrono::milliseconds(2200);
    /// The tiles' options, in their order.
    static const std::vector<engagement::VeskoAcquisitionOption> &options();
    /// The symbol names of the tiles, in their order (the artwork draws them too).
    static QStringList symbols();

    int count() const override { return int(options().size()); }
    QHash<int, QByteArray> roleNames() const override;

    int selected() const { return m_selected ? int(*m_selected) : -1; }
    QString detail() const { return m_detail; }
    void setDetail(const QString &detail);
    bool detailFocused() const { return m_detailFocused; }
    void setDetailFocused(bool focused);
    bool asksForDetail() const;
    QString detailPrompt() const;
    bool canSend() const { return answer().has_value(); }
    bool thanked() const { return m_thanked; }
    bool sendsAnswer() const { return m_sendsAnswer; }
    void setSendsAnswer(bool sends);

    /// Chooses a tile (again too: the typed detail is cleared); a tile without detail sends.
    Q_INVOKABLE void choose(int row);
    /// The send button and Return in the detail field; nothing without an answer.
    Q_INVOKABLE void send();
    /// The close button: closes at once and sends nothing.
    Q_INVOKABLE void close();
    /// The card is shown anew: nothing chosen, nothing typed, no thanks.
    void reset();

Q_SIGNALS:
    void selectionChanged();
    void detailChanged();
    void detailFocusedChanged();
    void canSendChanged();
    void thankedChanged();
    void sendsAnswerChanged();
    /// The owner removes the card; after the thanks it comes once, 2.2 s later.
    void closeRequested();

protected:
    QVariant rowData(int row, int role) const override;

private:
    std::optional<std::pair<QString, QString>> answer() const;
    void changeSelection(std::optional<std::size_t> row);

    Clock &m_clock;
    Recorder m_record;
    std::optional<std::size_t> m_selected;
    QString m_detail;
    bool m_detailFocused = false;
    bool m_thanked = false;
    bool m_sendsAnswer = true;
};

} // namespace vesko::onboarding
