#pragma once
// @brief The daily summary sheet without its window: the header's texts, the summary as typed
// blocks, and copying the raw text with its confirmation for 1.5 s after the first press.
//
//   DailySummarySheetModel sheet({&clock, [&](const QString &t) { clipboard.setText(t); }});
//   sheet.setSummary(date, text, words, notes);
//   sheet.copy();   // copied until 1.5 s after the first press

#include "dailysummary.h"

#include <support/clockfwd.h>

#include <support/listmodel.h>

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace vesko::statistics {

/// The summary's blocks in order, each with its kind and texts.
class DailySummaryBlocksModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the summary sheet")
public:
    enum Role {
        KindRole = Qt::UserRole + 1, ///< "heading", "point", "paragraph" or "thought"
        TextRole,                    ///< a heading's, paragraph's or thought's text
        TopicRole,                   ///< a point's topic; empty for none
        DetailRole,                  ///< a point's detail
        NumberRole,                  ///< a point's number
    };
    using ListModel::ListModel;
    int count() const override { return int(m_blocks.size()); }
    QHash<int, QByteArray> roleNames() const override;
    void setBlocks(std::vector<DaySummaryText::Block> blocks) { resetRows(m_blocks, std::move(blocks)); }

protected:
    QVariant rowData(int row, int role) const override;

private:
    std::vector<DaySummaryText::Block> m_blocks;
};

struct DailySummarySheetOptions {
    Clock *clock = &systemClock();
    /// Puts plain text on the clipboard.
    std::function<void(const QString &)> copyText;
};

class DailySummarySheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the statistics page")
    Q_PROPERTY(QString dateLine READ dateLine NOTIFY summaryChanged)
    Q_PROPERTY(QString weekday READ weekday NOTIFY summaryChanged)
    Q_PROPERTY(QString dayNumber READ dayNumber NOTIFY summaryChanged)
    Q_PROPERTY(QStringList chips READ chips NOTIFY summaryChanged)
    Q_PROPERTY(DailySummaryBlocksModel *blocks READ blocks CONSTANT)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
public:
    explicit DailySummarySheetModel(DailySummarySheetOptions options, QObject *parent = nullptr);
    ~DailySummarySheetModel() override;

    void setSummary(std::optional<QString> summaryDate, std::optional<QString> summaryText, std::optional<qint64> summaryWords,
                    std::optional<qint64> summaryNotes);
    QString dateLine() const { return m_header.dateLine; }
    QString weekday() const { return m_header.weekday; }
    QString dayNumber() const { return m_header.dayNumber; }
    QStringList chips() const { return {m_header.chips.begin(), m_header.chips.end()}; }
    DailySummaryBlocksModel *blocks() const { return m_blocks.get(); }
    bool copied() const { return m_copied; }
    /// The raw summary text, markers included, on the clipboard.
    Q_INVOKABLE void copy();

Q_SIGNALS:
    void summaryChanged();
    void copiedChanged();

private:
    Clock *m_clock;
    std::function<void(const QString &)> m_copyText;
    DailySummaryHeader m_header = DailySummaryHeader::make(std::nullopt, std::nullopt, std::nullopt);
    QString m_text;
    std::unique_ptr<DailySummaryBlocksModel> m_blocks;
    bool m_copied = false;
    std::vector<ClockTimerId> m_timers;
};

} // namespace vesko::statistics
