/*
 * Holds the draft of a problem report (category, message, images, diagnostics choice) and sends it
 * through the ProfileManager it is given. Setters and image calls change the draft and emit
 * changed(); performSubmit() copies it into the profile, awaits the upload and takes the outcome
 * from the profile's error text. A SessionMark taken from the user id and the session generation
 * guards the draft: when it changes, the texts and images are dropped and the sheet is asked to
 * close. m_screenshots and m_thumbnails run in parallel, so an index means the same picture in
 * both.
 */
#include "reportproblemmodel.h"

#include <shared/formatting.h>
#include <support/graphemes.h>
#include <support/paths.h>
#include <support/typedsettings.h>

#include <QBuffer>
#include <QLocale>

namespace vesko::account {

namespace {

const QString kGenerationKey = QStringLiteral("Vesko.sessionGeneration");

QString thumbnailSource(const QImage &image)
{
    // Fits the picture into 200 x 140 with its proportions kept: 4000 x 2000 becomes 200 x 100.
    // Smaller pictures are enlarged to the same box.
    const QImage small = image.scaled(200, 140, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace

ReportProblemModel::ReportProblemModel(QObject *parent)
    : QObject(parent)
{
}

void ReportProblemModel::setProfile(ProfileManager *profile)
{
    if (m_profile == profile)
        return;
    // The old connections go first; otherwise the previous profile's signals would still run the
    // check against the new one.
    for (const auto &watch : std::as_const(m_watches))
        disconnect(watch);
    m_watches.clear();
    m_profile = profile;
    watchSession();
    Q_EMIT profileChanged();
    Q_EMIT changed();
}

ReportProblemModel::SessionMark ReportProblemModel::currentMark() const
{
    SessionMark mark;
    if (!m_profile)
        return mark;
    if (m_profile->session) {
        if (const auto user = m_profile->session->sessionUser())
            mark.userID = user->id;
    }
    // The generation tells two sessions apart even when the user id is the same in both.
    mark.generation = m_profile->defaults().optionalString(kGenerationKey);
    return mark;
}

void ReportProblemModel::watchSession()
{
    m_mark = currentMark();
    if (!m_profile)
        return;
    // The initial values are the sheet's own; only a later change closes it.
    auto check = [this] {
        // ProfileManager::changed also fires for names, avatars and ticket fields, so most calls
        // can end here; only a different mark clears the draft.
        if (currentMark() == m_mark)
            return;
        // Taken over before the signals, so a second notification of the same session change finds
        // equal marks and does nothing.
        m_mark = currentMark();
        m_screenshots.clear();
        m_thumbnails.clear();
        m_message.clear();
        Q_EMIT changed();
        Q_EMIT dismissRequested();
    };
    m_watches << connect(m_profile, &ProfileManager::changed, this, check);
    m_watches << connect(&m_profile->defaults(), &TypedSettings::changed, this, [check](const QString &key) {
        if (key == kGenerationKey)
            check();
    });
}

QString ReportProblemModel::category() const { return coding::EnumCoding<SupportTicketCategory>::raw(m_category); }

void ReportProblemModel::setCategory(const QString &name)
{
    if (const auto category = coding::EnumCoding<SupportTicketCategory>::fromRaw(name))
        setCategoryIndex(int(*category));
}

QStringList ReportProblemModel::categoryTitles()
{
    // The position in this list is what setCategoryIndex() casts to SupportTicketCategory, so the
    // titles must keep the order of the enumerators, and the list's length bounds the accepted
    // indexes (0..4).
    return {QStringLiteral("Проблема"), QStringLiteral("Оплата"), QStringLiteral("Данные"), QStringLiteral("Идея"), QStringLiteral("Другое")};
}

void ReportProblemModel::setCategoryIndex(int index)
{
    if (index < 0 || index >= int(categoryTitles().size()) || index == int(m_category))
        return;
    m_category = SupportTicketCategory(index);
    Q_EMIT changed();
}

void ReportProblemModel::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT changed();
}

void ReportProblemModel::setIncludeDiagnostics(bool value)
{
    if (m_includeDiagnostics == value)
        return;
    m_includeDiagnostics = value;
    Q_EMIT changed();
}

bool ReportProblemModel::canSubmit() const
{
    // Counts what a reader sees as characters, after trimming: an emoji built from several code
    // points is one, and padding with spaces does not help. lengthHint() counts the same way, so
    // the hint disappears exactly when the length suffices.
    return !m_isSubmitting && graphemeCount(m_message.trimmed()) >= kMinimumMessageLength;
}

QString ReportProblemModel::remainderHint(int remaining)
{
    // The noun follows the number: 1 символ, 2 символа, 5 символов.
    const QString word = russianPlural(remaining, QStringLiteral("символ"), QStringLiteral("символа"), QStringLiteral("символов"));
    return QStringLiteral("Ещё ") + QLocale(QLocale::Russian, QLocale::Russia).toString(remaining) + u' ' + word
           + QStringLiteral(", чтобы отправить");
}

QString ReportProblemModel::lengthHint() const
{
    const int count = int(graphemeCount(m_message.trimmed()));
    if (count >= kMinimumMessageLength)
        return {};
    // Tests the untrimmed text: a message of spaces only gets the remainder hint with the full
    // minimum, not the invitation to write.
    if (m_message.isEmpty())
        return QStringLiteral("Опиши проблему или идею — хотя бы пару слов");
    return remainderHint(kMinimumMessageLength - count);
}

void ReportProblemModel::appendImage(QImage image)
{
    m_thumbnails << thumbnailSource(image);
    m_screenshots.push_back(std::move(image));
}

void ReportProblemModel::addImages(const QList<QUrl> &urls)
{
    m_errorText.reset();
    // A file that fails does not stop the rest: of a good, a broken and another good one, both
    // good ones are attached and the error text stays. Only reaching the image limit ends the
    // loop.
    for (const QUrl &url : urls) {
        if (!canAddImages()) {
            m_errorText = QStringLiteral("Можно приложить не больше трёх изображений.");
            break;
        }
        std::optional<QImage> image;
        if (url.isLocalFile()) {
            const auto bytes = paths::readFileNoFollow(url.toLocalFile(), kMaximumImageBytes);
            if (bytes && bytes->size() <= kMaximumImageBytes)
                image = ProfileManager::decodeImage(*bytes);
        }
        if (image)
            appendImage(std::move(*image));
        else
            m_errorText = QStringLiteral("Не удалось открыть изображение. Выбери файл не больше 10 МБ.");
    }
    Q_EMIT changed();
}

bool ReportProblemModel::dropImages(const QList<QUrl> &urls)
{
    // A successful submission clears the images, so one dropped while it runs would vanish unsent.
    if (m_isSubmitting)
        return false;
    addImages(urls);
    return true;
}

void ReportProblemModel::removeScreenshot(int index)
{
    if (index < 0 || index >= screenshotCount())
        return;
    m_screenshots.erase(m_screenshots.begin() + index);
    m_thumbnails.removeAt(index);
    Q_EMIT changed();
}

// The task starts running at once and goes on after its handle is dropped; the outcome arrives
// through changed().
void ReportProblemModel::submit() { performSubmit(); }

QCoro::Task<> ReportProblemModel::performSubmit()
{
    if (m_isSubmitting)
        co_return;
    QPointer<ReportProblemModel> self(this);
    const SessionMark started = currentMark();
    m_isSubmitting = true;
    m_errorText.reset();
    Q_EMIT changed();
    QPointer<ProfileManager> profile = m_profile;
    if (!profile) {
        m_isSubmitting = false;
        m_errorText = ProfileManager::kSessionMissing;
        Q_EMIT changed();
        co_return;
    }
    // submitSupportTicket() takes only the images and the diagnostics choice, so the category and
    // the trimmed message travel through the profile's own fields and must be set before the call.
    profile->setSupportTicketCategory(m_category);
    profile->setSupportTicketMessage(m_message.trimmed());
    const std::vector<QImage> screenshots = m_screenshots;
    const bool diagnostics = m_includeDiagnostics;
    co_await profile->submitSupportTicket(screenshots, diagnostics);
    // self comes first because currentMark() reads this object. After a change of session the
    // result belongs to the earlier one and is not shown.
    if (!self || !profile || currentMark() != started)
        co_return;
    m_isSubmitting = false;
    // An empty error text is what marks success; the draft is cleared only then, so a failed
    // report can be sent again as it stands.
    const QString failure = profile->supportTicketErrorTextOrEmpty();
    if (!failure.isEmpty()) {
        m_errorText = failure;
    } else {
        m_didSend = true;
        m_screenshots.clear();
        m_thumbnails.clear();
        m_message.clear();
    }
    Q_EMIT changed();
}

QUrl ReportProblemModel::imageFolder() { return QUrl::fromLocalFile(paths::dialogFolder(paths::DialogContent::Images)); }

} // namespace vesko::account

#include "moc_reportproblemmodel.cpp"
