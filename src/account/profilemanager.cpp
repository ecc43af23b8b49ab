/*
 * Keeps a signed-in account's profile state and runs its server actions: saving names, the avatar
 * picture and preset, deleting the account, and sending support tickets. An action copies what it
 * needs and m_accountRevision, awaits the server, then goes on only if the object still exists and
 * the revision still matches. resetForAccountChange renews that revision, so late answers for the
 * previous account are dropped, and it clears the busy flags those dropped actions leave set.
 * Results land in info and error texts that views read again after the changed() signal. The
 * avatar exists as an image in memory, a JPEG file, and settings keys that name its owner and
 * address.
 */
#include "profilemanager.h"

#include "authlinks.h"
#include "providerconfirmation.h"

#include <diagnostics/diagnosticsbundle.h>
#include <diagnostics/metrickitcollector.h>
#include <service/deviceidentity.h>
#include <service/hostedbackend.h>
#include <service/replyfinished.h>
#include <service/veskoapierror.h>
#include <support/cancellation.h>
#include <support/clock.h>
#include <support/diagnosticlogger.h>
#include <support/graphemes.h>
#include <support/identifiers.h>
#include <support/paths.h>
#include <support/shownerror.h>
#include <support/typedsettings.h>

#include <QBuffer>
#include <QDesktopServices>
#include <QCoroFuture>
#include <QFile>
#include <QHostAddress>
#include <QImageReader>
#include <QImageWriter>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent>

#include <algorithm>
#include <exception>
#include <set>

namespace vesko::account {

namespace {

// Besides the ticket log lines, errorDescription passes this category on for unexpected
// exceptions, including those from saving the profile and deleting the account.
const QString kTicketCategory = QStringLiteral("SupportTicket");

// Rethrows the stored exception to choose the text shown to the user, so the pointer must not be
// null; callers fill it from current_exception() inside a handler. The specific types stand before
// std::exception, because a general handler placed first would take any of them that derive from
// it. An exception that matches no named type gives a null string.
QString errorDescription(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VeskoAPIError &e) {
        return e.description();
    } catch (const HostedBackendError &e) {
        return e.message().isEmpty() ? QStringLiteral("Не удалось выполнить запрос. Попробуй ещё раз.") : e.message();
    } catch (const TransportError &e) {
        return mapURLError(e).description();
    } catch (const std::exception &e) {
        return unexpectedErrorText(e, kTicketCategory, QStringLiteral("Не удалось выполнить запрос. Попробуй ещё раз."));
    } catch (...) {
        return {};
    }
}

// Gives a short type label for the log. TransportError has no label of its own here, so it ends up
// in one of the last two branches.
QString errorTypeName(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VeskoAPIError &) {
        return QStringLiteral("VeskoAPIError");
    } catch (const HostedBackendError &) {
        return QStringLiteral("HostedBackendError");
    } catch (const std::exception &) {
        return QStringLiteral("exception");
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// Turns an empty field into an absent one, so a name left blank stays unset in the payload instead
// of being an empty string.
std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

// The settings are kept by reference, so they must outlive this object.
ProfileManager::ProfileManager(VeskoAPIClient apiClient, TypedSettings &defaults, ProfileManagerOptions options, QObject *parent)
    : QObject(parent)
    , m_api(std::move(apiClient))
    , m_defaults(defaults)
    , m_options(std::move(options))
{
    // Redirects are followed, but one that leads from https to http fails the reply. An avatar
    // address accepted for its https therefore stays on https through the later hops.
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // A preset written on another device or by a selection shows at once.
    connect(&m_defaults, &TypedSettings::changed, this, [this](const QString &key) {
        if (key.startsWith(kPresetKeyPrefix))
            Q_EMIT changed();
    });
    // The browser confirmation is built only when there is a backend to confirm with and no
    // injected reauthenticate function, since reauthenticate() would use that function first and
    // never reach this object.
    if (m_options.hostedBackend && !m_options.reauthenticate) {
        std::function<void(const QUrl &)> open = m_options.openURL;
        if (!open)
            open = [](const QUrl &url) { QDesktopServices::openUrl(url); };
        m_providerConfirmation =
            std::make_unique<ProviderConfirmation>(m_options.hostedBackend->config(), Clock::system(), std::move(open));
        // awaitingProviderSignIn() reads its answer from the confirmation object, so a change
        // there has to be announced as a change here.
        connect(m_providerConfirmation.get(), &ProviderConfirmation::waitingChanged, this, &ProfileManager::changed);
    }
}

// Defined here, where ProviderConfirmation is a complete type, as deleting it through its
// unique_ptr requires.
ProfileManager::~ProfileManager() = default;

MetricKitCollector &ProfileManager::reports() const
{
    return m_options.collector ? *m_options.collector : MetricKitCollector::shared();
}

DiagnosticLogger &ProfileManager::logger() const { return m_options.logger ? *m_options.logger : DiagnosticLogger::shared(); }

// --- setters ----------------------------------------------------------------------------------

void ProfileManager::setDeleteAccountPassword(const QString &password)
{
    // An equal value returns without a signal, so a bound field that writes back what it has just
    // read does not start another round of updates. The setters below keep the same rule.
    if (m_deleteAccountPassword == password)
        return;
    m_deleteAccountPassword = password;
    Q_EMIT changed();
}

void ProfileManager::setProfileFirstName(const QString &name)
{
    if (m_profileFirstName == name)
        return;
    m_profileFirstName = name;
    Q_EMIT changed();
}

void ProfileManager::setProfileLastName(const QString &name)
{
    if (m_profileLastName == name)
        return;
    m_profileLastName = name;
    Q_EMIT changed();
}

void ProfileManager::setSupportTicketCategory(SupportTicketCategory category)
{
    if (m_supportTicketCategory == category)
        return;
    m_supportTicketCategory = category;
    Q_EMIT changed();
}

QString ProfileManager::supportTicketCategoryName() const
{
    return coding::EnumCoding<SupportTicketCategory>::raw(m_supportTicketCategory);
}

void ProfileManager::setSupportTicketCategoryName(const QString &name)
{
    // A name that matches no category is ignored, and the previous choice stays.
    if (const auto category = coding::EnumCoding<SupportTicketCategory>::fromRaw(name))
        setSupportTicketCategory(*category);
}

void ProfileManager::setSupportTicketMessage(const QString &message)
{
    if (m_supportTicketMessage == message)
        return;
    m_supportTicketMessage = message;
    Q_EMIT changed();
}

// Keeps the image and a data: URL of the same picture, so a view can show it without reading the
// cache file. PNG is lossless and keeps transparency. No image leaves the URL empty. The signal is
// sent even when the picture is the same as before.
void ProfileManager::setAvatarImage(std::optional<QImage> image)
{
    m_cachedAvatarImage = std::move(image);
    m_avatarSource = QUrl();
    if (m_cachedAvatarImage) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        m_cachedAvatarImage->save(&buffer, "PNG");
        m_avatarSource = QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
    }
    Q_EMIT changed();
}

// Gives -1 when nobody is signed in, when nothing is stored, or when the stored value is not a
// number from 0 to 8. A stored 4 gives 4, while 9 gives -1. The key uses the lower-cased id, as
// the code that writes it does, so a difference in letter case does not lose the choice.
int ProfileManager::avatarPreset() const
{
    const auto id = signedInID();
    if (!id)
        return -1;
    const QVariant stored = m_defaults.value(kPresetKeyPrefix + id->toLower());
    bool ok = false;
    const int preset = stored.toInt(&ok);
    return ok && preset >= 0 && preset <= 8 ? preset : -1;
}

// --- session ----------------------------------------------------------------------------------

std::optional<QString> ProfileManager::signedInID() const
{
    if (!session)
        return std::nullopt;
    const auto user = session->sessionUser();
    return user ? std::optional<QString>(user->id) : std::nullopt;
}

// The result is the refusal, not the success: nullopt means that out has been filled, and a text
// means that it was left untouched and can be shown as the error. The token is checked before the
// server address, so a signed-out user hears about the session first.
std::optional<QString> ProfileManager::takeCredentials(Credentials &out) const
{
    const std::optional<QString> token = session ? session->sessionToken() : std::nullopt;
    if (!token || token->isEmpty())
        return kSessionMissing;
    const QString base = session->serviceBaseURL().trimmed();
    if (base.isEmpty())
        return kServerUnavailable;
    out = {*token, base};
    return std::nullopt;
}

// --- the profile ------------------------------------------------------------------------------

void ProfileManager::resetForAccountChange()
{
    // The revisions change first, so an action still waiting for its answer finds a mismatch when
    // it resumes and leaves the new account's state alone. Such an action returns without clearing
    // its busy flag, which is why the flags are cleared in this method. Clearing the avatar
    // already emits changed() part way through; the emission at the end shows the full reset.
    m_accountRevision = QUuid::createUuid();
    m_avatarChangeRevision = QUuid::createUuid();
    m_avatarSyncError.reset();
    m_isSavingAvatar = false;
    clearCachedAvatar();
    m_isDeletingAccount = false;
    m_deleteAccountErrorText.reset();
    m_deleteAccountPassword.clear();
    m_deleteAccountInfoText.reset();
    // A confirmation still open in the browser belongs to the account that went.
    cancelProviderSignIn();
    m_profileFirstName.clear();
    m_profileLastName.clear();
    m_isSavingProfile = false;
    m_profileSaveInfoText.reset();
    m_profileSaveErrorText.reset();
    m_supportTicketCategory = SupportTicketCategory::bug;
    m_supportTicketMessage.clear();
    m_isSubmittingSupportTicket = false;
    m_supportTicketInfoText.reset();
    m_supportTicketErrorText.reset();
    Q_EMIT changed();
}

// Without a user both names become empty. Text typed but not yet saved is overwritten.
void ProfileManager::loadProfileFields(const std::optional<SessionUser> &user)
{
    m_profileFirstName = user ? user->firstName : QString();
    m_profileLastName = user ? user->lastName : QString();
    Q_EMIT changed();
}

void ProfileManager::loadSignedInProfileFields()
{
    loadProfileFields(session ? session->sessionUser() : std::nullopt);
}

// Fills in the names and downloads the avatar unless a picture is already in memory and its stored
// address equals the user's. refreshAvatarImage takes the address from the session, not from this
// argument, so the session has to hold this user before the call.
void ProfileManager::applyAccountProfile(const SessionUser &user)
{
    loadProfileFields(user);
    if (!user.avatarUrl)
        return;
    if (m_cachedAvatarImage && m_defaults.optionalString(kCachedAvatarURLKey) == *user.avatarUrl)
        return;
    refreshAvatarImage();
}

// Credentials and payload are taken by value, so the coroutine has its own copies while it is
// suspended. After the await it uses the reply and no member.
QCoro::Task<SessionUser> ProfileManager::sendProfileUpdate(Credentials credentials, ProfileUpdatePayload payload)
{
    const CurrentUserResponse reply = co_await m_api.updateProfile(credentials.baseURL, credentials.token, payload);
    co_return SessionUser::fromRecord(reply.user);
}

// Returns the error text to show. nullopt means either that the name was saved or that the account
// changed, or the manager was destroyed, while the request ran; in those last cases there is
// nobody left to tell. Only the first name is put in the payload. Any failure of the request
// becomes one general text.
QCoro::Task<std::optional<QString>> ProfileManager::saveFirstName(QString name)
{
    QPointer<ProfileManager> self(this);
    const QUuid revision = m_accountRevision;
    // The limit counts graphemes rather than code units, so the cut does not split a composed
    // character. toString() makes the copy within the same expression, while the trimmed temporary
    // still exists.
    const QString first = graphemePrefix(name.trimmed(), 60).toString();
    if (first.isEmpty())
        co_return QStringLiteral("Введи своё имя");
    Credentials credentials;
    if (takeCredentials(credentials))
        co_return kSessionMissing;
    ProfileUpdatePayload payload;
    payload.firstName = first;
    std::optional<SessionUser> user;
    try {
        user = co_await sendProfileUpdate(credentials, payload);
    } catch (...) {
    }
    // The pointer has to be tested before the revision, because m_accountRevision is a member and
    // cannot be read once the manager is gone.
    const bool current = self && m_accountRevision == revision;
    if (!user)
        co_return current ? std::optional<QString>(kSaveFailed)
                          : std::nullopt;
    if (!current)
        co_return std::nullopt;
    if (onUserPersisted)
        onUserPersisted(*user);
    // The callback is outside code that may destroy the manager, so the pointer is checked again
    // before members are written.
    if (!self)
        co_return std::nullopt;
    m_profileFirstName = user->firstName;
    m_profileLastName = user->lastName;
    Q_EMIT changed();
    co_return std::nullopt;
}

// Unlike saveFirstName, this reports through the info and error texts and the busy flag. It saves
// both names as typed, trimmed but not shortened, and a blank one is left out of the payload. The
// names are copied before the await, so typing during the request does not change what is sent.
QCoro::Task<> ProfileManager::saveProfile()
{
    QPointer<ProfileManager> self(this);
    const QUuid revision = m_accountRevision;
    const QString first = m_profileFirstName.trimmed();
    const QString last = m_profileLastName.trimmed();
    Credentials credentials;
    if (const auto refusal = takeCredentials(credentials)) {
        m_profileSaveErrorText = refusal;
        Q_EMIT changed();
        co_return;
    }
    m_profileSaveErrorText.reset();
    m_profileSaveInfoText.reset();
    m_isSavingProfile = true;
    Q_EMIT changed();
    ProfileUpdatePayload payload;
    payload.firstName = nonEmpty(first);
    payload.lastName = nonEmpty(last);
    std::optional<SessionUser> user;
    std::exception_ptr failure;
    try {
        user = co_await sendProfileUpdate(credentials, payload);
    } catch (...) {
        // Kept for later instead of being handled here, so that the check below comes first for
        // success and failure alike and no member is touched for a manager or account that is
        // gone.
        failure = std::current_exception();
    }
    if (!self || m_accountRevision != revision)
        co_return;
    if (failure) {
        m_profileSaveErrorText = errorDescription(failure);
        m_isSavingProfile = false;
        Q_EMIT changed();
        co_return;
    }
    if (onUserPersisted)
        onUserPersisted(*user);
    if (!self)
        co_return;
    m_profileSaveInfoText = QStringLiteral("Профиль обновлён");
    m_isSavingProfile = false;
    Q_EMIT changed();
}

// The returned task is dropped on purpose: a QCoro task starts running when it is called and goes
// on after its handle is destroyed. This gives callers that cannot await a plain method.
void ProfileManager::startSavingProfile() { saveProfile(); }

// --- the avatar -------------------------------------------------------------------------------

QString ProfileManager::cachedAvatarFilePath() const
{
    const QString folder = m_options.cacheFolder.isEmpty() ? paths::cacheDir() : m_options.cacheFolder;
    return folder + u'/' + kAvatarFileName;
}

// Gives an empty array for a null image or a failed encoding, and callers treat that as nothing to
// store or send.
QByteArray ProfileManager::jpegData(const QImage &image)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    // JPEG has no alpha: a transparent picture is laid on white rather than on black.
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < source.height(); ++y) {
            const auto *from = reinterpret_cast<const QRgb *>(source.constScanLine(y));
            auto *to = reinterpret_cast<QRgb *>(opaque.scanLine(y));
            for (int x = 0; x < source.width(); ++x) {
                const int a = qAlpha(from[x]);
                // Lays one pixel on white. The channels are already multiplied by alpha, so adding
                // 255 - a supplies the white that shows through. Red at alpha 128 is stored as
                // (128, 0, 0) and becomes (255, 127, 127); a fully transparent pixel becomes 255
                // in each channel. A premultiplied channel is not larger than its alpha, so the
                // sum stays within 255.
                to[x] = qRgb(qRed(from[x]) + 255 - a, qGreen(from[x]) + 255 - a, qBlue(from[x]) + 255 - a);
            }
        }
    }
    if (!writer.write(opaque))
        return {};
    return bytes;
}

// Decodes downloaded or cached bytes under a pixel cap, and returns nothing for empty, unreadable
// or oversized input. The allocation limit is given in megabytes at 4 bytes a pixel, and the added
// 1 makes up for the integer division. With a cap of 1,000,000 pixels, for instance, 4,000,000 /
// 1,048,576 gives 3, plus 1 is 4.
std::optional<QImage> ProfileManager::decodeImage(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file. A quarter turn swaps width and height but leaves
    // their product, and so the pixel checks, unchanged.
    reader.setAutoTransform(true);
    // The announced size is only the first frame's (a GIF's logical screen can be far larger):
    // the reader may allocate no more than the cap's pixels, and the decoded image is checked too.
    reader.setAllocationLimit(int(kMaxAvatarPixels * 4 / (1024 * 1024)) + 1);
    const QSize size = reader.size();
    // The product is formed in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass the
    // cap. A format that does not announce its size is refused as well.
    if (!size.isValid() || qint64(size.width()) * qint64(size.height()) > kMaxAvatarPixels)
        return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    if (qint64(image.width()) * qint64(image.height()) > kMaxAvatarPixels)
        return std::nullopt;
    return image;
}

// Accepts https for any host, and plain http only for this computer: the name localhost or a
// numeric loopback address. Other schemes, such as file, are refused. QUrl keeps scheme and host
// in lower case, so exact comparison is enough. A host name that is not numeric gives a null
// QHostAddress and fails the loopback test.
bool ProfileManager::isAllowedAvatarURL(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    if (url.scheme() != u"http")
        return false;
    const QHostAddress address(url.host());
    return url.host() == u"localhost" || (!address.isNull() && address.isLoopback());
}

// Shows the saved picture only if the owner key names the signed-in account, so one account's file
// is not shown to another. Whenever a check fails, the current picture stays as it was.
void ProfileManager::loadCachedAvatar()
{
    const auto id = signedInID();
    if (!id)
        return;
    const auto owner = m_defaults.optionalString(kCachedAvatarOwnerKey);
    if (!owner || *owner != id->toLower())
        return;
    const auto bytes = paths::readFileNoFollow(cachedAvatarFilePath(), kMaxAvatarBytes);
    if (!bytes || bytes->size() > kMaxAvatarBytes)
        return;
    if (auto image = decodeImage(*bytes))
        setAvatarImage(std::move(image));
}

// The keys are removed before the file. Should the file resist deletion, loadCachedAvatar still
// finds no owner and does not use it.
void ProfileManager::clearCachedAvatar()
{
    m_defaults.remove(kCachedAvatarOwnerKey);
    m_defaults.remove(kCachedAvatarURLKey);
    QFile::remove(cachedAvatarFilePath());
    setAvatarImage(std::nullopt);
}

// Shows the picture first and then writes it to disk, so a failed write still leaves it visible
// for this run. The address key comes last, after the file is in place: applyAccountProfile takes
// a matching address as a sign that no download is needed.
void ProfileManager::storeCachedAvatar(const QImage &image)
{
    const auto user = session ? session->sessionUser() : std::nullopt;
    if (!user)
        return;
    m_defaults.setValue(kCachedAvatarOwnerKey, user->id.toLower());
    setAvatarImage(image);
    const QByteArray jpeg = jpegData(image);
    if (jpeg.isEmpty())
        return;
    const QString path = cachedAvatarFilePath();
    // Drops the last path component: /a/b/c gives /a/b.
    const QString folder = path.section(u'/', 0, -2);
    if (!paths::ensurePrivateDir(folder) || !paths::writeFileAtomically(path, jpeg))
        return;
    // The session is read again because setAvatarImage has emitted changed() since the first read,
    // and a listener may have altered it.
    const auto now = session ? session->sessionUser() : std::nullopt;
    if (now && now->avatarUrl)
        m_defaults.setValue(kCachedAvatarURLKey, *now->avatarUrl);
}

// Checks the address before any request. Strict parsing makes a malformed address invalid instead
// of repairing it. The revision is read before the download, so a later account change can be
// noticed. Refusals and failures are silent and leave the current picture in place.
QCoro::Task<> ProfileManager::refreshAvatarImage()
{
    const QUuid revision = m_accountRevision;
    const auto user = session ? session->sessionUser() : std::nullopt;
    if (!user || !user->avatarUrl)
        co_return;
    const QUrl url(*user->avatarUrl, QUrl::StrictMode);
    if (!isAllowedAvatarURL(url))
        co_return;
    co_await downloadAvatar(url, revision);
}

QCoro::Task<> ProfileManager::downloadAvatar(QUrl url, QUuid revision)
{
    QPointer<ProfileManager> self(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // The reply is a child of m_network and goes away with the manager, hence the guarded pointer.
    const QPointer<QNetworkReply> reply(m_network.get(request));
    // A reply that announces or delivers more than the limit is dropped before it is kept.
    connect(reply, &QNetworkReply::downloadProgress, reply, [raw = reply.data()](qint64 received, qint64 total) {
        // total is -1 when the server announces no length; the count of received bytes then
        // enforces the limit. Aborting finishes the reply with an error, so the wait below ends
        // and the download counts as failed.
        if (received > kMaxAvatarBytes || total > kMaxAvatarBytes)
            raw->abort();
    });
    try {
        co_await replyFinished(reply);
    } catch (const CancelledError &) {
        co_return;
    }
    // This check must come before the reply is used, because destroying the manager has destroyed
    // the reply too.
    if (!self)
        co_return;
    // Without an HTTP answer the attribute is missing and reads as 0, which falls outside 200 to
    // 299.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
    const QByteArray bytes = ok ? reply->readAll() : QByteArray();
    reply->deleteLater();
    if (!ok || bytes.size() > kMaxAvatarBytes)
        co_return;
    const auto image = decodeImage(bytes);
    // storeCachedAvatar files the picture under whoever is signed in at that moment, so an answer
    // requested for an earlier account has to stop here.
    if (!image || m_accountRevision != revision)
        co_return;
    storeCachedAvatar(*image);
}

// Saves the preset in the user's server metadata and copies it to the local settings only once the
// server has accepted it. It needs a preset from 0 to 8, no other avatar save running, and the
// same account signed in both in the session and at the hosted backend. Returns true only after
// the local value is written.
QCoro::Task<bool> ProfileManager::selectAvatar(int preset)
{
    QPointer<ProfileManager> self(this);
    static const QString refused = QStringLiteral("Не удалось сохранить аватар. Проверь вход в аккаунт.");
    HostedBackendClient *hosted = m_options.hostedBackend;
    const auto signedIn = signedInID();
    const auto hostedUser = hosted ? hosted->currentUser() : std::nullopt;
    if (preset < 0 || preset > 8 || m_isSavingAvatar || !signedIn || !hostedUser || hostedUser->id.toLower() != signedIn->toLower()) {
        m_avatarSyncError = refused;
        Q_EMIT changed();
        co_return false;
    }
    const QString id = signedIn->toLower();
    const QUuid revision = m_accountRevision;
    // Renewed before the request, so a refreshAvatarSelection that is already waiting drops its
    // answer, which may hold the older preset.
    m_avatarChangeRevision = QUuid::createUuid();
    m_isSavingAvatar = true;
    m_avatarSyncError.reset();
    Q_EMIT changed();
    // The nested braces build objects, not arrays: preset 3 gives {"data":{"vesko_avatar":3}}.
    const nlohmann::json attributes{{"data", {{"vesko_avatar", preset}}}};
    std::optional<HostedUser> updated;
    try {
        updated = co_await hosted->updateUser(attributes);
    } catch (...) {
    }
    if (!self || m_accountRevision != revision)
        co_return false;
    if (!updated) {
        m_avatarSyncError = QStringLiteral("Не удалось сохранить аватар. Проверь подключение к интернету.");
        m_isSavingAvatar = false;
        Q_EMIT changed();
        co_return false;
    }
    m_isSavingAvatar = false;
    const auto now = signedInID();
    // The answer must belong to the account that asked, and that account must still be signed in;
    // otherwise the preset would be stored under the wrong id.
    if (!now || now->toLower() != id || updated->id.toLower() != id) {
        Q_EMIT changed();
        co_return false;
    }
    m_defaults.setValue(kPresetKeyPrefix + id, preset);
    Q_EMIT changed();
    co_return true;
}

// Brings over a preset chosen on another device. The answer is used only if the account is still
// the same and no selection was started here meanwhile, since the local choice is the newer one. A
// failed request sets the error text and leaves the stored preset unchanged.
QCoro::Task<> ProfileManager::refreshAvatarSelection()
{
    QPointer<ProfileManager> self(this);
    HostedBackendClient *hosted = m_options.hostedBackend;
    const auto signedIn = signedInID();
    const auto hostedUser = hosted ? hosted->currentUser() : std::nullopt;
    if (!signedIn || !hostedUser || hostedUser->id.toLower() != signedIn->toLower())
        co_return;
    const QString id = signedIn->toLower();
    const QUuid revision = m_accountRevision;
    const QUuid avatarRevision = m_avatarChangeRevision;
    std::optional<HostedUser> fetched;
    try {
        fetched = co_await hosted->fetchUser();
    } catch (...) {
    }
    if (!self)
        co_return;
    if (!fetched) {
        if (m_accountRevision == revision) {
            m_avatarSyncError = QStringLiteral("Не удалось обновить аватар. Проверь подключение к интернету.");
            Q_EMIT changed();
        }
        co_return;
    }
    const auto now = signedInID();
    if (m_accountRevision != revision || m_avatarChangeRevision != avatarRevision || !now || now->toLower() != id
        || fetched->id.toLower() != id)
        co_return;
    const auto value = fetched->userMetadata.find("vesko_avatar");
    if (value != fetched->userMetadata.end() && value->is_number_integer()) {
        // Read as 64 bits so that the range check sees the real number: 4294967299 cut to 32 bits
        // would become 3 and pass as a valid preset. A missing, non-integer or out-of-range value
        // leaves the local preset as it is.
        const auto preset = value->get<qint64>();
        if (preset >= 0 && preset <= 8)
            m_defaults.setValue(kPresetKeyPrefix + id, int(preset));
    }
    m_avatarSyncError.reset();
    Q_EMIT changed();
}

void ProfileManager::startSelectingAvatar(int preset) { selectAvatar(preset); }

void ProfileManager::startRefreshingAvatarSelection() { refreshAvatarSelection(); }

// --- deletion ---------------------------------------------------------------------------------

QStringList ProfileManager::linkedAuthProviders(HostedBackendClient *client)
{
    const auto user = client ? client->currentUser() : std::nullopt;
    if (!user)
        return {};
    // The set removes repeated names and puts them in order.
    std::set<QString> names(user->identityProviders.begin(), user->identityProviders.end());
    return QStringList(names.begin(), names.end());
}

// An account with an email identity confirms with its password, even if other providers are linked
// too. An empty list, as when there is no backend or no backend user, also falls back to the
// password.
bool ProfileManager::deletionUsesPassword() const
{
    const QStringList providers = linkedAuthProviders(m_options.hostedBackend);
    return providers.isEmpty() || providers.contains(QStringLiteral("email"));
}

bool ProfileManager::awaitingProviderSignIn() const { return m_providerConfirmation && m_providerConfirmation->isWaiting(); }

void ProfileManager::cancelProviderSignIn()
{
    if (m_providerConfirmation)
        m_providerConfirmation->cancel();
}

// Returns false when no confirmation object exists or it does not take the link, so the caller can
// try it elsewhere.
bool ProfileManager::takeAuthCallback(const QUrl &link)
{
    return m_providerConfirmation && m_providerConfirmation->takeCallback(link);
}

// Confirms the user's identity by the first route that applies: the injected function, the browser
// for a linked provider other than email, or else reauthenticateForDeletion with the given tokens.
QCoro::Task<HostedSession> ProfileManager::reauthenticate(QString provider, std::optional<QString> identityToken,
                                                          std::optional<QString> nonce)
{
    if (m_options.reauthenticate)
        co_return co_await m_options.reauthenticate(provider, identityToken, nonce);
    // A desktop has no platform sign-in button: the account's own providers sign in again
    // through the browser.
    if (m_providerConfirmation && provider != QLatin1String("email") && linkedProviders().contains(provider)) {
        ProviderConfirmation *confirmation = m_providerConfirmation.get();
        try {
            // A failed link becomes a VeskoAPIError below, whose text deleteAccount can show.
            // Other exceptions pass through, and deleteAccount relies on that for CancelledError,
            // which it handles without a message.
            co_return co_await confirmation->confirm(provider);
        } catch (const AuthLinkFailure &) {
        }
        throw VeskoAPIError::network(QStringLiteral("Повтори вход через провайдера."));
    }
    co_return co_await reauthenticateForDeletion(provider, identityToken, nonce);
}

// Runs the local removal steps one after another and returns true if the dictionary, recordings or
// hook step threw. A failing step does not keep the next from running, and a step that is not set
// counts as done.
QCoro::Task<bool> ProfileManager::runLocalWipe(QString accountID)
{
    bool failed = false;
    if (localData.removeQueuedEvents)
        localData.removeQueuedEvents(accountID);
    for (const auto *step : {&localData.removeDictionary, &localData.removeRecordings}) {
        if (!*step)
            continue;
        try {
            (*step)(accountID);
        } catch (...) {
            failed = true;
        }
    }
    if (onDeleteLocalAccountData) {
        // Called through a copy, so the function object stays alive during the await even if the
        // member is replaced or the manager destroyed.
        const auto hook = onDeleteLocalAccountData;
        try {
            co_await hook(accountID);
        } catch (...) {
            failed = true;
        }
    }
    co_return failed;
}

// Confirms identity if a provider is given, checks that the account is unchanged, asks the server
// to delete it, signs out, wipes the local data and then shows the outcome. Without a provider the
// typed password is sent as proof. A second call while one is running returns at once and changes
// nothing.
QCoro::Task<> ProfileManager::deleteAccount(std::optional<QString> reauthProvider, std::optional<QString> identityToken,
                                            std::optional<QString> nonce)
{
    static const QString changedSession = QStringLiteral("Сессия изменилась. Повтори подтверждение удаления.");
    QPointer<ProfileManager> self(this);
    const QUuid revision = m_accountRevision;
    const std::optional<QString> starting = signedInID();
    if (m_isDeletingAccount)
        co_return;
    Credentials credentials;
    if (const auto refusal = takeCredentials(credentials)) {
        m_deleteAccountErrorText = refusal;
        Q_EMIT changed();
        co_return;
    }
    m_deleteAccountErrorText.reset();
    m_deleteAccountInfoText.reset();
    m_isDeletingAccount = true;
    Q_EMIT changed();

    std::exception_ptr failure;
    bool deleted = false;
    try {
        std::optional<QString> reauthToken;
        if (reauthProvider) {
            const HostedSession confirmed = co_await reauthenticate(*reauthProvider, identityToken, nonce);
            // The browser may have signed in a different account than the one being deleted, so
            // the ids are compared before the token is used.
            if (!starting || confirmed.user.id.toLower() != starting->toLower())
                throw VeskoAPIError::network(QStringLiteral("Сейчас выполнен вход в другой аккаунт. Удаление отменено."));
            reauthToken = confirmed.accessToken;
        }
        // Confirmation can take as long as the user needs, so everything is checked again: the
        // manager, the account and the session. The token is also read afresh, as the one taken at
        // the start may have been replaced meanwhile.
        if (!self || m_accountRevision != revision)
            throw VeskoAPIError::network(changedSession);
        if (signedInID() != starting)
            throw VeskoAPIError::network(changedSession);
        const std::optional<QString> token = session ? session->sessionToken() : std::nullopt;
        if (!token || token->isEmpty())
            throw VeskoAPIError::network(changedSession);
        // Only one proof is sent: the fresh token if there is one, otherwise the password.
        const std::optional<QString> password =
            reauthToken ? std::nullopt : std::optional<QString>(m_deleteAccountPassword);
        deleted = co_await m_api.deleteAccount(credentials.baseURL, *token, password, reauthToken);
    } catch (const CancelledError &) {
        // The provider's sign-in was given up: the sheet stays, without a message.
        if (self && m_accountRevision == revision) {
            m_isDeletingAccount = false;
            Q_EMIT changed();
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_accountRevision != revision)
        co_return;
    if (failure) {
        m_deleteAccountErrorText = errorDescription(failure);
        m_isDeletingAccount = false;
        Q_EMIT changed();
        co_return;
    }
    m_deleteAccountPassword.clear();
    Q_EMIT changed();

    // The function is copied because signing out may reset or destroy the objects that hold it
    // while the await is pending.
    if (signedInID() == starting && onSignOutRequested) {
        const auto signOut = onSignOutRequested;
        co_await signOut();
    }
    bool wipeFailed = false;
    // The id saved at the start is needed here, as signedInID() gives nothing once the session is
    // closed.
    if (starting && self)
        wipeFailed = co_await runLocalWipe(*starting);
    // The revision is not compared here: signing out may itself renew it, and the outcome still
    // has to be shown. What matters is that nobody is signed in, so the message does not appear
    // over another account. It is written after the sign-out because resetForAccountChange clears
    // this text.
    if (!self || signedInID())
        co_return;
    QString outcome = deleted ? QStringLiteral("Аккаунт удалён.")
                              : QStringLiteral("Запрос на удаление принят. Доступ закрыт, удаление данных продолжается.");
    if (wipeFailed)
        outcome += QStringLiteral(" Не удалось очистить локальные записи на этом устройстве.");
    m_deleteAccountInfoText = outcome;
    m_isDeletingAccount = false;
    Q_EMIT changed();
}

// Takes the password route, as no provider is given.
void ProfileManager::startDeletingAccount() { deleteAccount(); }

void ProfileManager::startDeletingAccountWith(const QString &provider) { deleteAccount(provider); }

// --- problem reports --------------------------------------------------------------------------

QCoro::Task<> ProfileManager::submitSupportTicket(std::vector<QImage> screenshots, bool includeDiagnostics)
{
    QPointer<ProfileManager> self(this);
    const QUuid revision = m_accountRevision;
    const QString first = m_profileFirstName.trimmed();
    const QString last = m_profileLastName.trimmed();
    const SupportTicketCategory category = m_supportTicketCategory;
    Credentials credentials;
    if (const auto refusal = takeCredentials(credentials)) {
        m_supportTicketErrorText = refusal;
        Q_EMIT changed();
        co_return;
    }
    const QString message = m_supportTicketMessage.trimmed();
    // Counted in graphemes after trimming, so spaces around a short text do not help it reach 10.
    if (graphemeCount(message) < 10) {
        m_supportTicketErrorText = QStringLiteral("Опиши проблему чуть подробнее.");
        Q_EMIT changed();
        co_return;
    }
    m_supportTicketErrorText.reset();
    m_supportTicketInfoText.reset();
    m_isSubmittingSupportTicket = true;
    Q_EMIT changed();

    // Captures this coroutine's own locals by reference, so it must not be handed to anything that
    // outlives the coroutine.
    auto current = [&] { return self && m_accountRevision == revision; };
    DiagnosticLogger &log = logger();
    std::exception_ptr failure;
    bool sentDiagnostics = false;
    try {
        HostedBackendClient *hosted = m_options.hostedBackend;
        const auto hostedUser = hosted ? hosted->currentUser() : std::nullopt;
        const auto signedIn = signedInID();
        // The uploads go into a folder named by the backend user's id, while the ticket is sent
        // with the session's token; both have to mean the same account.
        if (!hostedUser || !signedIn || signedIn->toLower() != hostedUser->id.toLower())
            throw VeskoAPIError::network(QStringLiteral("Сессия не совпадает с аккаунтом. Войди заново."));
        const QString userID = hostedUser->id.toLower();
        log.info(kTicketCategory, QStringLiteral("submit start: userId=%1 hasSession=%2 screenshots=%3 diagnostics=%4")
                                      .arg(userID, hosted->storedSession() ? QStringLiteral("true") : QStringLiteral("false"))
                                      .arg(screenshots.size())
                                      .arg(includeDiagnostics ? QStringLiteral("true") : QStringLiteral("false")));
        std::vector<QString> urls;
        for (std::size_t i = 0; i < screenshots.size(); ++i) {
            const QByteArray jpeg = jpegData(screenshots[i]);
            // A picture that cannot be encoded is left out and the ticket goes on. A failed
            // upload, by contrast, is thrown again below and ends the submission.
            if (jpeg.isEmpty())
                continue;
            const QString path = userID + u'/' + newLowerUuid() + QStringLiteral(".jpg");
            const QString bucket = QStringLiteral("support-screenshots");
            const QString type = QStringLiteral("image/jpeg");
            const QString cache = QStringLiteral("3600");
            QString stored;
            try {
                stored = co_await hosted->upload(bucket, path, jpeg, type, cache, false);
            } catch (...) {
                const auto error = std::current_exception();
                // Both texts are put in by one arg() call, so a percent sign followed by a digit
                // inside the error text is not taken for a placeholder.
                if (self)
                    log.warn(kTicketCategory, QStringLiteral("screenshot upload failed index=%1 errorType=%2 err=%3")
                                                  .arg(i)
                                                  .arg(errorTypeName(error), errorDescription(error)));
                throw;
            }
            if (!current())
                co_return;
            urls.push_back(stored);
        }
        std::optional<QString> diagnosticsPath;
        if (includeDiagnostics) {
            // The bundle waits for the logger's queue and reads every file: off this thread.
            DiagnosticLogger *logger = &log;
            const DiagnosticsBundleInfo info = DiagnosticsBundleInfo::current();
            MetricKitCollector *collector = &reports();
            // Captures no part of the manager, so the job can finish after the manager is gone;
            // the logger and the collector have to outlive it.
            auto build = [logger, collector, info] { return diagnosticsBundle(*logger, *collector, info); };
            const std::optional<QString> bundle = co_await QtConcurrent::run(build);
            if (!current())
                co_return;
            if (bundle) {
                const QByteArray bytes = bundle->toUtf8();
                try {
                    diagnosticsPath = co_await uploadProblemDiagnostics(*hosted, userID, bytes);
                    log.info(kTicketCategory, QStringLiteral("Diagnostic bundle uploaded (%1 bytes)").arg(bytes.size()));
                } catch (...) {
                    // Diagnostics are optional: without them the ticket is still sent, just with
                    // no diagnostics path.
                    log.warn(kTicketCategory, QStringLiteral("Failed to upload diagnostics: ") + errorDescription(std::current_exception()));
                }
            }
        }
        if (!current())
            co_return;
        SupportTicketPayload payload;
        payload.category = coding::EnumCoding<SupportTicketCategory>::raw(category);
        payload.message = message;
        payload.firstName = nonEmpty(first);
        payload.lastName = nonEmpty(last);
        payload.appVersion = nonEmpty(m_options.appVersion);
        DeviceIdentitySnapshot device;
        if (m_options.deviceIdentity)
            device = m_options.deviceIdentity->resolve(userID);
        payload.osVersion = device.osVersion;
        payload.deviceName = device.name;
        payload.deviceModel = device.model;
        if (!urls.empty())
            payload.screenshotUrls = urls;
        payload.diagnosticsUrl = diagnosticsPath;
        sentDiagnostics = diagnosticsPath.has_value();
        co_await m_api.submitSupportTicket(credentials.baseURL, credentials.token, payload);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!current())
        co_return;
    // The message and category stay in place for another try, which uploads the screenshots again
    // under new names.
    if (failure) {
        m_supportTicketErrorText = errorDescription(failure);
        m_isSubmittingSupportTicket = false;
        Q_EMIT changed();
        co_return;
    }
    // Reached only after the ticket was accepted. If the bundle could not be uploaded, the logs
    // and reports are kept, so a later ticket can still carry them.
    if (sentDiagnostics) {
        // The next report starts from fresh files.
        log.clearLogs();
        reports().removeReports();
    }
    m_supportTicketMessage.clear();
    m_supportTicketCategory = SupportTicketCategory::bug;
    m_supportTicketInfoText = QStringLiteral("Сообщение отправлено");
    m_isSubmittingSupportTicket = false;
    Q_EMIT changed();
}

} // namespace vesko::account

#include "moc_profilemanager.cpp"
