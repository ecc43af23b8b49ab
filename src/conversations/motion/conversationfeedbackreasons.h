#pragma once
// @brief The reasons offered when a summary is rated down, with their stable raw values (they
// travel to the service), and the list model of the chips that offer them.

#include <support/listmodel.h>

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace vesko::motion {

struct ConversationFeedbackReason {
    QString raw;
    QString title;

    /// "inaccurate", "general", "missing", in this order.
    static const std::vector<ConversationFeedbackReason> &all();
    /// The reason of exactly this raw value (case-sensitive).
    static std::optional<ConversationFeedbackReason> fromRaw(const QString &raw);
};

/// The chips in order; `selected` (a raw value, or empty) marks the chosen one.
class ConversationFeedbackReasonsModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString selected READ selected WRITE setSelected NOTIFY selectedChanged)

public:
    enum Role {
        RawRole = Qt::UserRole + 1, ///< the reason's raw value, as the service takes it
        TitleRole,                  ///< its chip's text (also the display role)
        ChosenRole,                 ///< the chosen one
    };
    using ListModel::ListModel;

    int count() const override;
    QHash<int, QByteArray> roleNames() const override;
    QString selected() const { return m_selected; }
    void setSelected(const QString &selected);

Q_SIGNALS:
    void selectedChanged();

protected:
    QVariant rowData(int row, int role) const override;

private:
    QString m_selected;
};

} // namespace vesko::motion
