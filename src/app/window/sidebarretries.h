#pragma once
// @brief The sidebar entry for saved dictations that wait for processing and its popover: the
// count, the list of drafts (title, time and length), the retry of one and of all.
//
// The list is loaded when the popover opens, from the model's pendingRetryDrafts for the
// signed-in user; it keeps its last rows between openings.
//
//   SidebarRetriesModel retries(model);
//   retries.click();        // loads the list and opens the popover
//   retries.retry(0);       // closes it and processes the first draft

#include "appmodel.h"

#include <support/listmodel.h>

#include <QDateTime>
#include <QtQml/qqmlregistration.h>

namespace vesko::app {

class SidebarRetriesModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main window model owns the retries entry")
    /// The drafts waiting, listed or not: the rows are read when the list opens.
    Q_PROPERTY(int count READ waiting NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY stateChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY stateChanged)
    Q_PROPERTY(QString retryAllTitle READ retryAllTitle NOTIFY stateChanged)
    Q_PROPERTY(bool rowsEnabled READ rowsEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool retryAllEnabled READ retryAllEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY listChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY listChanged)
    /// Which of the listed drafts go by themselves and why the others wait for the person.
    Q_PROPERTY(QString why READ why NOTIFY listChanged)
    Q_PROPERTY(int listHeight READ listHeight NOTIFY listChanged)
public:
    static constexpr const char *kNote = "Записи сохранены на этом компьютере.";
    enum Role {
        RequestIDRole = Qt::UserRole + 1, ///< the draft's request id
        TitleRole,                        ///< its recognised text, or "Диктовка" (also the display role)
        DetailRole,                       ///< "d MMM, H:mm · m:ss"
    };

    /// What a row shows of one draft.
    struct Row {
        QString requestID;
        QString title;
        QString detail;
        /// Queued for the automatic retry: its failure passes by itself.
        bool byItself = false;
    };

    explicit SidebarRetriesModel(AppModel &model, QObject *parent = nullptr);

    int waiting() const { return m_model.pendingCloudRetryCount(); }
    QString title() const;
    QString accessibleName() const { return title() + QStringLiteral(": ") + QString::number(waiting()); }
    QString heading() const { return QStringLiteral("Ожидают обработки · ") + QString::number(waiting()); }
    QString retryAllTitle() const;
    bool rowsEnabled() const { return !m_model.isRecording() && !m_model.isTranscribing(); }
    bool retryAllEnabled() const { return rowsEnabled() && !m_model.retryBatchInProgress(); }
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    bool loadFailed() const { return m_loadFailed; }
    /// The text in place of the list: the load failed, or nothing is waiting; empty otherwise.
    QString statusText() const;
    int listHeight() const { return listHeightFor(int(m_rows.size())); }
    QString why() const { return whyFor(m_rows); }
    /// Empty without rows.
    static QString whyFor(const std::vector<Row> &rows);
    const std::vector<Row> &rows() const { return m_rows; }

    /// 42 points a row, at most 300.
    static int listHeightFor(int rows);
    /// Minutes, a colon and two-digit seconds; whole seconds, never below 0.
    static QString durationText(qint64 milliseconds);
    static Row rowFor(const flow::RetryDraft &draft);

    Q_INVOKABLE void click();
    Q_INVOKABLE void load();
    Q_INVOKABLE void retry(int row);
    Q_INVOKABLE void retryAll();

    int count() const override { return int(m_rows.size()); }
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void stateChanged();
    void shownChanged();
    void listChanged();

protected:
    QVariant rowData(int row, int role) const override;

private:
    AppModel &m_model;
    std::vector<Row> m_rows;
    bool m_loadFailed = false;
    bool m_shown = false;
};

} // namespace vesko::app
