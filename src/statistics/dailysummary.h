#pragma once
// @brief The daily summary: the service's text turned into headings, numbered points,
// paragraphs and the important thought, and the texts of the summary sheet's header.
//
//   DaySummaryText text(QStringLiteral("- Работа: закрыл три задачи.\nХороший день."));
//   text.blocks  // heading "О чём был день", point 1 {Работа, закрыл три задачи}, paragraph

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace vesko::statistics {

struct DaySummaryText {
    struct Heading {
        QString text;
        bool operator==(const Heading &) const = default;
    };
    struct Point {
        std::optional<QString> topic;
        QString detail;
        qint64 number = 1;
        bool operator==(const Point &) const = default;
    };
    struct Paragraph {
        QString text;
        bool operator==(const Paragraph &) const = default;
    };
    struct Thought {
        QString text;
        bool operator==(const Thought &) const = default;
    };
    using Block = std::variant<Heading, Point, Paragraph, Thought>;

    explicit DaySummaryText(const QString &text);
    /// The item text of a bulleted or numbered line (already trimmed); none for other lines.
    static std::optional<QString> pointText(const QString &line);

    std::vector<Block> blocks;
};

/// What the summary sheet's header shows for a notification's summary fields.
struct DailySummaryHeader {
    QString dateLine;    ///< "среда, 3 декабря 2025", the raw day text, or empty
    QString weekday;     ///< "СР", empty without a day
    QString dayNumber;   ///< "3", "·" without a day
    std::vector<QString> chips; ///< "2 заметки", "1 024 слова"

    static DailySummaryHeader make(const std::optional<QString> &summaryDate, std::optional<qint64> summaryWords,
                                   std::optional<qint64> summaryNotes);
};

/// The number grouped in ru_RU, a space, and the form chosen by the Russian plural rule.
QString countText(qint64 n, const QString &one, const QString &few, const QString &many);

} // namespace vesko::statistics
