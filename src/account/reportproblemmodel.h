#pragma once
// @brief ReportProblemModel: the report-a-problem sheet's state (topic, message, up to three
// screenshots, the diagnostics toggle) and its submission through the profile manager.
//
// One per presentation of the sheet. Images are read with readFileNoFollow (at most
// 10,485,760 bytes each, decoded within the avatar pixel limit). After a submission the
// result is applied only while the signed-in user and "Vesko.sessionGeneration" are the
// ones it started with; any change of either empties the draft and asks the sheet to close.
//
//   ReportProblemModel { profile: workspace.profile; onDismissRequested: sheet.close() }

#include "profilemanager.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace vesko::account {

class ReportProblemModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::account::ProfileManager *profile READ profile WRITE setProfile NOTIFY profileChanged)
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY changed)
    Q_PROPERTY(QStringList categoryTitles READ categoryTitles CONSTANT)
    Q_PROPERTY(int categoryIndex READ categoryIndex WRITE setCategoryIndex NOTIFY changed)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(bool includeDiagnostics READ includeDiagnostics WRITE setIncludeDiagnostics NOTIFY changed)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorTextOrEmpty NOTIFY changed)
    Q_PROPERTY(bool didSend READ didSend NOTIFY changed)
    /// The attached images as data URLs of their thumbnails, in attachment order.
    Q_PROPERTY(QStringList screenshotSources READ screenshotSources NOTIFY changed)
    Q_PROPERTY(int screenshotCount READ screenshotCount NOTIFY changed)
    Q_PROPERTY(bool canAddImages READ canAddImages NOTIFY changed)
    Q_PROPERTY(QUrl imageFolder READ imageFolder CONSTANT)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    /// The footer's hint while the message is too short; empty otherwise.
    Q_PROPERTY(QString lengthHint READ lengthHint NOTIFY changed)
public:
    static constexpr int kMinimumMessageLength = 10;
    static constexpr int kMaximumImages = 3;
    static constexpr qint64 kMaximumImageBytes = 10'485'760;

    explicit ReportProblemModel(QObject *parent = nullptr);

    ProfileManager *profile() const { return m_profile; }
    void setProfile(ProfileManager *profile);
    QString category() const;
    void setCategory(const QString &name);
    /// "Проблема", "Оплата", "Данные", "Идея", "Другое".
    static QStringList categoryTitles();
    int categoryIndex() const { return int(m_category); }
    void setCategoryIndex(int index);
    const QString &message() const { return m_message; }
    void setMessage(const QString &message);
    bool includeDiagnostics() const { return m_includeDiagnostics; }
    void setIncludeDiagnostics(bool value);
    bool isSubmitting() const { return m_isSubmitting; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    QString errorTextOrEmpty() const { return m_errorText.value_or(QString()); }
    bool didSend() const { return m_didSend; }
    const std::vector<QImage> &screenshots() const { return m_screenshots; }
    QStringList screenshotSources() const { return m_thumbnails; }
    int screenshotCount() const { return int(m_screenshots.size()); }
    bool canAddImages() const { return m_screenshots.size() < std::size_t(kMaximumImages); }
    bool canSubmit() const;
    QString lengthHint() const;
    /// "Ещё N символов, чтобы отправить" for a remainder `remaining`.
    static QString remainderHint(int remaining);

    /// Attaches the files in order; the first error stays shown.
    /// Where the image picker opens: the Pictures folder.
    static QUrl imageFolder();
    Q_INVOKABLE void addImages(const QList<QUrl> &urls);
    /// A drop: refused (false) while submitting.
    Q_INVOKABLE bool dropImages(const QList<QUrl> &urls);
    Q_INVOKABLE void removeScreenshot(int index);
    /// Starts the submission; returns at once.
    Q_INVOKABLE void submit();
    QCoro::Task<> performSubmit();

Q_SIGNALS:
    void changed();
    void profileChanged();
    /// The account changed under the sheet: it closes.
    void dismissRequested();

private:
    struct SessionMark {
        std::optional<QString> userID;
        std::optional<QString> generation;
        bool operator==(const SessionMark &) const = default;
    };
    SessionMark currentMark() const;
    void watchSession();
    void appendImage(QImage image);

    QPointer<ProfileManager> m_profile;
    SupportTicketCategory m_category = SupportTicketCategory::bug;
    QString m_message;
    bool m_includeDiagnostics = true;
    bool m_isSubmitting = false;
    std::optional<QString> m_errorText;
    bool m_didSend = false;
    std::vector<QImage> m_screenshots;
    QStringList m_thumbnails;
    SessionMark m_mark;
    QList<QMetaObject::Connection> m_watches;
};

} // namespace vesko::account
