#pragma once
// @brief The dictionary learning notices of the overlay and the overlay as the learning shows them.

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace vesko::overlay {

/// One entry of a dictionary learning notice: the wrong text, the rule before and after.
struct LearningChange {
    QString wrong;
    std::optional<QString> previous;
    std::optional<QString> correct;
};

/// Information is a plain notice of the overlay (the recording limit warning).
enum class LearningNoticeKind { Suggestion, Applied, NotSaved, NotPrepared, Information };

/// A dictionary learning notice of the overlay (kinds: a question, the applied plan, two
/// failures). Every action holds the model weakly.
struct LearningNotice {
    QUuid id;
    LearningNoticeKind kind = LearningNoticeKind::Suggestion;
    QString text;
    QString title;
    QString actionTitle;
    double duration = 0;
    QDateTime createdAt;
    std::function<void()> onAction;
    std::function<void()> onDismiss;
    std::vector<LearningChange> changes;
    std::function<void()> onOpen;
    std::function<void()> onEnableAutomatic;
    bool carriesDictionaryDetails() const { return kind == LearningNoticeKind::Suggestion || kind == LearningNoticeKind::Applied; }
};

/// The overlay as the dictionary learning uses it (overlay area).
class LearningNotices {
public:
    virtual ~LearningNotices() = default;
    virtual void show(const LearningNotice &notice) = 0;
    virtual void hide() = 0;
    virtual void setPositionBottom() = 0;
    /// The notice on screen carries dictionary details.
    virtual bool showsDictionaryNotice() const = 0;
};

} // namespace vesko::overlay
