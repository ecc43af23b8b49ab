/*
 * Holds one account's dictionary as an envelope, a base copy from the service plus a queue of
 * pending operations, and publishes the two combined. A local edit becomes operations that go
 * through commit() and save(), which writes the file before memory and the published lists change,
 * and a delayed sync follows. runSync() fetches the service's copy, lays the queue over it again
 * and sends the queue in batches until it is empty. Account and device-only switches go through
 * openAccountStorage(), which renews m_revision so that a coroutine waking from a co_await can
 * tell its state is gone. Operations queued by the keyboard process are taken in before an edit, a
 * learning plan or a sync works from the lists.
 */
#include "dictionarymanager.h"

#include <shared/deviceonlypolicy.h>

#include <support/async.h>
#include <support/clock.h>
#include <support/identifiers.h>
#include <support/jsoncoding.h>
#include <support/logging.h>
#include <support/paths.h>
#include <support/typedsettings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

VESKO_DECLARE_LOGGING_CATEGORY(lcDictionary)
VESKO_LOGGING_CATEGORY(lcDictionary, "Dictionary")

namespace vesko {

using namespace Qt::StringLiterals;

namespace {

const QString kOpenFailed = u"Не удалось открыть словарь этого аккаунта. Сохранённые данные не изменены."_s;
// The bounds are literal text here, while validKeyLength() tests maximumKeyLength; a change of the
// constant has to be repeated in this message.
const QString kKeyLength = u"Слово должно содержать от 1 до 64 символов."_s;
// commit() tests maximumPairs and maximumWords, so the numbers in this text must be kept equal to
// those constants.
const QString kLimit = u"Лимит словаря: 200 исправлений и 500 слов."_s;
const QString kSaveFailed = u"Не удалось сохранить изменение словаря на устройстве. Повтори попытку."_s;
const QString kSyncUnavailable = u"Синхронизация словаря временно недоступна. Сохранённые изменения будут отправлены повторно."_s;
const QString kMergeLimit = u"Не удалось объединить словарь. Удали ненужные слова и повтори синхронизацию."_s;
const QString kKeyboardTransfer = u"Изменения словаря сохранены в клавиатуре. Не удалось перенести их в приложение; попробуем ещё раз."_s;
const QString kPlanStale = u"Словарь изменился. Проверь предложение заново."_s;
const QString kUndoStale = u"Словарь уже изменился. Открой слово, чтобы исправить его."_s;

// These strings are written into the account file and sent with each operation. Renaming one would
// leave operations already queued on disk without effect, because applyDictionaryOperation()
// ignores a kind it does not know.
const QString kSetPair = u"set_pair"_s;
const QString kDeletePair = u"delete_pair"_s;
const QString kAddWord = u"add_word"_s;
const QString kDeleteWord = u"delete_word"_s;

const Duration kDebounce = seconds(1.5);

// Splits the kinds into two families, pairs and words. commit() replaces a queued operation only
// within its family, so the key "vesko" can wait once as a pair and once as a word.
bool isPairKind(const QString &kind) { return kind.contains(u"pair"_s); }

// Checks operations that come from the keyboard's file, whose kind is arbitrary text; local
// operations are built from the constants above.
bool isKnownKind(const QString &kind)
{
    return kind == kSetPair || kind == kDeletePair || kind == kAddWord || kind == kDeleteWord;
}

bool isDeletion(const DictionaryOperation &op)
{
    // A set_pair without a value counts as a deletion, because applyDictionaryOperation() erases
    // the pair in that case.
    return op.kind == kDeletePair || op.kind == kDeleteWord || (op.kind == kSetPair && !op.value);
}

// QString::size() counts UTF-16 units, so a character outside the basic plane, such as most emoji,
// uses two of the allowed length.
bool validKeyLength(const QString &key) { return !key.isEmpty() && key.size() <= DictionaryManager::maximumKeyLength; }

// The id is carried over unchanged: absorbKeyboardChanges() recognises an operation it already
// took by it, and the service acknowledges by it.
DictionaryOperation toService(const SharedDictionaryOperation &op) { return DictionaryOperation{op.id, op.kind, op.key, op.value}; }

// The first value that is not a string fails the whole read. The path given by the caller grows
// with the key, so the error names a place such as "$.base.correctionPairs.foo".
CorrectionPairs readPairs(const json::Json &object, const std::string &path)
{
    if (!object.is_object())
        throw json::DecodeError(path, "expected an object");
    CorrectionPairs pairs;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().is_string())
            throw json::DecodeError(path + "." + it.key(), "expected a string");
        pairs[QString::fromStdString(it.key())] = QString::fromStdString(it.value().get<std::string>());
    }
    return pairs;
}

UserDictionary readDictionary(const json::Json &object, const std::string &path)
{
    if (!object.is_object())
        throw json::DecodeError(path, "expected an object");
    UserDictionary d;
    const auto pairs = object.find("correctionPairs");
    // A missing map is an error and not an empty dictionary, so a damaged file is refused instead
    // of being overwritten later by an empty one.
    if (pairs == object.end())
        throw json::DecodeError(path + ".correctionPairs", "missing");
    d.correctionPairs = readPairs(*pairs, path + ".correctionPairs");
    d.customWords = json::required<std::vector<QString>>(object, "customWords");
    d.updatedAt = json::optional<QString>(object, "updatedAt");
    return d;
}

json::OrderedJson writeDictionary(const UserDictionary &d)
{
    json::OrderedJson o = json::OrderedJson::object();
    json::OrderedJson pairs = json::OrderedJson::object();
    for (const auto &[k, v] : d.correctionPairs)
        pairs[k.toStdString()] = v.toStdString();
    o["correctionPairs"] = std::move(pairs);
    json::OrderedJson words = json::OrderedJson::array();
    for (const auto &w : d.customWords)
        words.push_back(w.toStdString());
    o["customWords"] = std::move(words);
    // An absent updatedAt is left out of the object, which readDictionary() reads back as no
    // value.
    if (d.updatedAt)
        o["updatedAt"] = d.updatedAt->toStdString();
    return o;
}

// An id that is no UUID gives the same result as no id, so openAccountStorage() treats it as
// signed out. The canonical form also makes plain string comparison with m_activeAccountID valid.
std::optional<QString> parseAccount(const std::optional<QString> &id)
{
    if (!id)
        return std::nullopt;
    return canonicalUuid(*id);
}

/// A one-shot run of a sync, holding the manager weakly.
QCoro::Task<> runSyncDetached(QPointer<DictionaryManager> manager, CancellationToken token)
{
    // The token is looked at only before the run starts. A run already in progress is stopped by
    // the revision check inside runSync(), not by cancelling this token.
    if (!manager || token.isCancelled())
        co_return;
    co_await manager->runSync();
}

/// Sleeps on the clock, then runs a sync unless cancelled or the manager is gone.
QCoro::Task<> runSyncAfter(QPointer<DictionaryManager> manager, Clock *clock, Duration delay, CancellationToken token)
{
    // The manager can be destroyed and the task replaced during the sleep, so all three conditions
    // are tested again after waking.
    const bool elapsed = co_await sleepFor(*clock, delay, token);
    if (!elapsed || !manager || token.isCancelled())
        co_return;
    co_await manager->runSync();
}

} // namespace

// --- envelope ----------------------------------------------------------------------------------

void applyDictionaryOperation(UserDictionary &d, const DictionaryOperation &op)
{
    // Operations of an unknown kind fall through all the branches and change nothing.
    if (op.kind == kSetPair) {
        if (op.value)
            d.correctionPairs[op.key] = *op.value;
        else
            d.correctionPairs.erase(op.key);
    } else if (op.kind == kDeletePair) {
        d.correctionPairs.erase(op.key);
    } else if (op.kind == kAddWord || op.kind == kDeleteWord) {
        // Stored words are lowered for the comparison but op.key is not, so word keys must already
        // be lower case. An add removes the old spellings first: adding "Vesko" under the key
        // "vesko" to the list [vesko, foo] gives [foo, Vesko], without a duplicate.
        std::erase_if(d.customWords, [&](const QString &w) { return w.toLower() == op.key; });
        if (op.kind == kAddWord && op.value)
            d.customWords.push_back(*op.value);
    }
}

UserDictionary DictionaryEnvelope::resolved() const
{
    // Queue order decides the result: with the base pair a→b and the queue "set a→c, delete a" the
    // pair is gone, while the reverse order would leave a→c.
    UserDictionary d = base;
    for (const auto &op : pending)
        applyDictionaryOperation(d, op);
    return d;
}

QByteArray DictionaryEnvelope::encode() const
{
    json::OrderedJson o = json::OrderedJson::object();
    o["owner"] = owner.toStdString();
    o["base"] = writeDictionary(base);
    json::OrderedJson ops = json::OrderedJson::array();
    for (const auto &op : pending) {
        json::OrderedJson j = json::OrderedJson::object();
        j["id"] = op.id.toStdString();
        j["kind"] = op.kind.toStdString();
        j["key"] = op.key.toStdString();
        // The value is omitted rather than written empty, so a deletion decodes again as an
        // operation without a value.
        if (op.value)
            j["value"] = op.value->toStdString();
        ops.push_back(std::move(j));
    }
    o["pending"] = std::move(ops);
    return QByteArray::fromStdString(json::writeJson(o));
}

// Throws on the first part with a wrong shape and never returns a half-read envelope. The owner is
// only read here; comparing it with the expected account is up to the caller.
DictionaryEnvelope DictionaryEnvelope::decode(const QByteArray &bytes)
{
    const json::Json root = json::parse(bytes);
    if (!root.is_object())
        throw json::DecodeError("$", "expected an object");
    DictionaryEnvelope e;
    e.owner = json::required<QString>(root, "owner");
    const auto base = root.find("base");
    if (base == root.end())
        throw json::DecodeError("$.base", "missing");
    e.base = readDictionary(*base, "$.base");
    const auto pending = root.find("pending");
    if (pending == root.end() || !pending->is_array())
        throw json::DecodeError("$.pending", "expected an array");
    for (const auto &item : *pending) {
        if (!item.is_object())
            throw json::DecodeError("$.pending", "expected objects");
        // The kind is not checked at this point; an unknown one stays in the queue and has no
        // effect in resolved().
        e.pending.push_back(DictionaryOperation{json::required<QString>(item, "id"), json::required<QString>(item, "kind"),
                                                json::required<QString>(item, "key"), json::optional<QString>(item, "value")});
    }
    return e;
}

// --- manager -----------------------------------------------------------------------------------

QString DictionaryManager::defaultRoot() { return paths::applicationSupport() + u"/Vesko/DictionaryAccounts"_s; }

// The two modes have separate files in one account folder, so switching to device-only and back
// does not mix the private words with the synced ones. The account must be in canonical form,
// since it becomes a folder name.
QString DictionaryManager::fileFor(const QString &root, const QString &account, bool deviceOnly)
{
    return root + u'/' + account + (deviceOnly ? u"/dictionary.private.json"_s : u"/dictionary.json"_s);
}

// The clock is kept by reference, so options.clock must not be null and must outlive the manager.
// When m_keyboardRoot ends up empty, both the mirror and the intake of keyboard changes are off.
DictionaryManager::DictionaryManager(VeskoAPIClient client, TypedSettings &preferences, Options options,
                                     NetworkReachability *network, QObject *parent)
    : QObject(parent)
    , m_apiClient(std::move(client))
    , m_preferences(preferences)
    , m_clock(*options.clock)
    , m_directory(options.rootFolder.value_or(defaultRoot()))
    , m_keyboardRoot(options.keyboardRoot ? *options.keyboardRoot : std::optional<QString>(SharedKeyboardDictionaryStore::standardRoot()))
    , m_network(network)
{
    // Reopens the same account so that the device-only setting is read again; if it has not
    // changed for this account, openAccountStorage() returns at once.
    connect(DictationPrivacyNotifier::shared(), &DictationPrivacyNotifier::dictationPrivacyChanged, this,
            [this] { openAccountStorage(m_activeAccountID); });
    if (m_network) {
        connect(m_network, &NetworkReachability::availabilityChanged, this, &DictionaryManager::handleNetworkAvailability);
    }
}

DictionaryManager::~DictionaryManager()
{
    // A coroutine may still be sleeping on the clock. Cancelling ends its wait; its QPointer then
    // keeps it from calling into the destroyed object.
    if (m_debounceTask)
        m_debounceTask->cancel();
    if (m_loadTask)
        m_loadTask->cancel();
    if (m_retryTask)
        m_retryTask->cancel();
}

QVariantMap DictionaryManager::correctionPairsMap() const
{
    QVariantMap map;
    for (const auto &[k, v] : m_correctionPairs)
        map.insert(k, v);
    return map;
}

QStringList DictionaryManager::customWordsList() const { return QStringList(m_customWords.begin(), m_customWords.end()); }

std::vector<VeskoDictionaryEntry> DictionaryManager::entries() const
{
    return DictionaryRuleGraph::entries(m_customWords, m_correctionPairs);
}

std::optional<SharedKeyboardDictionaryStore> DictionaryManager::keyboardStore() const
{
    // Built anew for each use because it depends on m_privateScope; a kept store would go on
    // addressing the other mode's file after a switch. The result always holds a value, which is
    // why callers dereference it unchecked.
    return SharedKeyboardDictionaryStore(m_keyboardRoot, m_privateScope, m_preferences);
}

void DictionaryManager::setSyncError(const std::optional<QString> &message)
{
    if (m_syncError == message)
        return;
    m_syncError = message;
    Q_EMIT syncErrorChanged();
}

void DictionaryManager::setLoading(bool value)
{
    if (m_isLoading == value)
        return;
    m_isLoading = value;
    Q_EMIT isLoadingChanged();
}

// Clears the lists and also the error, so a message about a failed opening has to be set after
// this call, as openAccountStorage() does.
void DictionaryManager::publishEmpty()
{
    m_correctionPairs.clear();
    m_customWords.clear();
    m_effective = UserDictionary{};
    Q_EMIT dictionaryChanged();
    setLoading(false);
    if (m_isPendingSync) {
        m_isPendingSync = false;
        Q_EMIT isPendingSyncChanged();
    }
    setSyncError(std::nullopt);
}

void DictionaryManager::publishEnvelope()
{
    if (!m_envelope)
        return;
    // The three published members are derived from the envelope and replaced together. An edit
    // made directly to them would be lost at the next publish.
    m_effective = m_envelope->resolved();
    m_correctionPairs = m_effective.correctionPairs;
    m_customWords = m_effective.customWords;
    Q_EMIT dictionaryChanged();
    // Device-only dictionaries are never sent, so they never count as waiting for a sync.
    const bool pending = !m_privateScope && !m_envelope->pending.empty();
    if (pending != m_isPendingSync) {
        m_isPendingSync = pending;
        Q_EMIT isPendingSyncChanged();
    }
    // Mirror into the keyboard's shared file; the keyboard's own queue stays in place.
    if (!m_activeAccountID || !m_keyboardRoot)
        return;
    // A failed mirror is logged and nothing more: the account's own file does not depend on it,
    // and the next publish writes the mirror again.
    try {
        auto store = keyboardStore();
        const auto words = m_customWords;
        const auto pairs = m_correctionPairs;
        store->save(*m_activeAccountID, [&](SharedDictionarySnapshot &s) { s.adopt(words, pairs, {}); });
    } catch (const std::exception &e) {
        qCDebug(lcDictionary) << "keyboard mirror not written:" << e.what();
    }
}

// The only place where the account or the mode changes. It drops all state of the previous scope,
// publishes an empty dictionary and then loads the file for the new one; a refused file leaves the
// account active but m_storageReady false, so edits and syncs stop early and the file stays
// untouched.
void DictionaryManager::openAccountStorage(const std::optional<QString> &accountID)
{
    const std::optional<QString> account = parseAccount(accountID);
    const bool scope = account ? isDeviceOnlyRecognitionEnabled(account, m_preferences) : false;
    // Without this return each runSync(), which calls here first, would renew the revision and
    // throw away the queue state and timers of the open account.
    if (account && m_activeAccountID == account && scope == m_privateScope)
        return;
    if (!account && !m_activeAccountID && !m_privateScope)
        return;

    DictionaryRuleGraph::clearResolvedCache();
    // True when only the device-only mode changed. The address and token then remain valid and are
    // kept, so that leaving the mode can start a sync without a new requestSync().
    const bool same = account && m_activeAccountID == account;
    // From here on a run started earlier sees a different revision after its next co_await and
    // ends without saving into the new scope.
    m_revision = QUuid::createUuid();
    for (auto *task : {&m_debounceTask, &m_loadTask, &m_retryTask}) {
        if (*task)
            (*task)->cancel();
        task->reset();
    }
    m_retryAttempts = 0;
    // Cleared so that a run for the new revision can start while the old one still waits for the
    // network; finishSync() of the old run then finds no match and leaves the new run's flags
    // alone.
    m_syncingRevision.reset();
    m_requested = false;
    m_inFlightIDs.clear();
    if (!same) {
        m_baseURLString.clear();
        m_sessionToken.clear();
    }
    m_activeAccountID = account;
    m_privateScope = scope;
    m_envelope.reset();
    if (!m_rejected.empty()) {
        m_rejected.clear();
        Q_EMIT rejectedOperationsChanged();
    }
    // Comes before the file is read, so listeners do not keep the former account's words, and a
    // file that is refused below leaves the lists empty.
    publishEmpty();
    m_storageReady = false;
    // A stamp belongs to one keyboard file; forgetting it makes the next absorbKeyboardChanges()
    // read the file of the new scope.
    m_lastKeyboardStamp.reset();
    if (!account)
        return;

    const QString path = fileFor(m_directory, *account, scope);
    // An account without a file starts with this empty envelope. Nothing is written to disk until
    // the first save().
    DictionaryEnvelope envelope{*account, UserDictionary{}, {}};
    // QFileInfo::exists() follows links and is false for a dangling one, so the link test is
    // needed as well; otherwise such a link would pass for a missing file.
    if (QFileInfo::exists(path) || paths::isSymlink(path)) {
        try {
            if (paths::isSymlink(path))
                throw DictionaryFileError(DictionaryFileError::Kind::read, u"symbolic link"_s);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw DictionaryFileError(DictionaryFileError::Kind::read, file.errorString());
            envelope = DictionaryEnvelope::decode(file.readAll());
            // A file that ended up in the wrong folder is refused, so one account's words and
            // queue are not shown or sent under another.
            if (envelope.owner != *account)
                throw DictionaryFileError(DictionaryFileError::Kind::corrupt, u"another owner"_s);
        } catch (const std::exception &e) {
            qCWarning(lcDictionary) << "dictionary file refused:" << e.what();
            setSyncError(kOpenFailed);
            return;
        }
    }
    m_envelope = std::move(envelope);
    m_storageReady = true;
    publishEnvelope();
    // Only a mode switch back to syncing gets here with an address and token; for a newly opened
    // account they were cleared above and requestSync() starts the run.
    if (same && !scope && !m_baseURLString.isEmpty() && !m_sessionToken.isEmpty())
        startLoadTask();
}

// Throws and leaves m_envelope and the lists as they were if anything fails; callers turn the
// exception into a message or a failed run.
void DictionaryManager::save(const DictionaryEnvelope &given)
{
    DictionaryEnvelope envelope = given;
    // Nothing is ever sent in this mode, so the queue is folded into the base: base {} with "set
    // a→b" queued is stored as base {a→b} with an empty queue. Otherwise the queue would grow
    // without end.
    if (m_privateScope) {
        envelope.base = given.resolved();
        envelope.pending.clear();
    }
    // Keeps an envelope built for one account from being written after another has become active.
    if (!m_storageReady || !m_activeAccountID || envelope.owner != *m_activeAccountID)
        throw DictionaryFileError(DictionaryFileError::Kind::write, u"the account is not open"_s);
    const QString folder = m_directory + u'/' + envelope.owner;
    QString error;
    if (!paths::ensurePrivateDir(folder, &error))
        throw DictionaryFileError(DictionaryFileError::Kind::write, error);
    const QString path = fileFor(m_directory, envelope.owner, m_privateScope);
    if (!paths::writeFileAtomically(path, envelope.encode(), &error))
        throw DictionaryFileError(DictionaryFileError::Kind::write, error);
    if (m_privateScope)
        paths::excludeFromBackup(path); // best effort, never fails the save
    // Must follow the write: the lists then never show a change that is not on disk.
    m_envelope = std::move(envelope);
    publishEnvelope();
}

// Takes all the operations or none of them. False comes with a message in syncError, except when
// no account is open, where it returns silently.
bool DictionaryManager::commit(const std::vector<DictionaryOperation> &operations)
{
    if (!m_storageReady || !m_envelope)
        return false;
    if (operations.empty())
        return true;
    for (const auto &op : operations) {
        if (!validKeyLength(op.key)) {
            setSyncError(kKeyLength);
            return false;
        }
    }
    DictionaryEnvelope next = *m_envelope;
    for (const auto &op : operations) {
        // A newer change replaces the queued one for the same key, so "a→b" followed by "a→c"
        // sends only the second. An operation in flight must stay, because the acknowledgement is
        // compared with the ids of the batch; the new one then waits behind it and wins by order.
        std::erase_if(next.pending, [&](const DictionaryOperation &queued) {
            return !m_inFlightIDs.contains(queued.id) && queued.key == op.key && isPairKind(queued.kind) == isPairKind(op.kind);
        });
        next.pending.push_back(op);
    }
    // A dictionary already over a limit (from the service or the keyboard) still takes
    // changes that do not grow it; deletions always go through.
    const UserDictionary after = next.resolved();
    // Relevant to the queue limit only: a deletion makes the queue longer even though it shrinks
    // the dictionary, and blocking it would leave the user no way to get below a limit.
    const bool onlyDeletions = std::all_of(operations.begin(), operations.end(), isDeletion);
    // m_effective still holds the state before this commit. With a limit of 200 and 210 pairs
    // stored, changing a value keeps 210 and passes, while a new pair makes 211 and is refused.
    const bool pairsOver = after.correctionPairs.size() > maximumPairs && after.correctionPairs.size() > m_effective.correctionPairs.size();
    const bool wordsOver = after.customWords.size() > maximumWords && after.customWords.size() > m_effective.customWords.size();
    const bool pendingOver = next.pending.size() > maximumPending && next.pending.size() > m_envelope->pending.size() && !onlyDeletions;
    if (pairsOver || wordsOver || pendingOver) {
        setSyncError(kLimit);
        return false;
    }
    try {
        save(next);
    } catch (const std::exception &e) {
        qCWarning(lcDictionary) << "dictionary not saved:" << e.what();
        setSyncError(kSaveFailed);
        return false;
    }
    // Removes the message of an earlier failed attempt. scheduleSync() does nothing for a
    // device-only dictionary.
    setSyncError(std::nullopt);
    scheduleSync();
    return true;
}

bool DictionaryManager::commitShared(const std::vector<SharedDictionaryOperation> &operations)
{
    std::vector<DictionaryOperation> ops;
    ops.reserve(operations.size());
    for (const auto &op : operations)
        ops.push_back(toService(op));
    return commit(ops);
}

bool DictionaryManager::addCorrection(const QString &wrong, const QString &right)
{
    // Must come first: the operations below are computed from m_correctionPairs, and a keyboard
    // change taken in later could contradict them. The other editing methods begin the same way.
    absorbKeyboardChanges();
    std::vector<SharedDictionaryOperation> ops;
    try {
        // The rule graph throws when it does not accept the correction; its description is shown
        // and nothing is committed.
        ops = DictionaryRuleGraph::applyOperations(m_correctionPairs, wrong, right);
    } catch (const UnifiedDictionaryError &e) {
        setSyncError(e.description());
        return false;
    }
    return commitShared(ops);
}

bool DictionaryManager::addEntry(const VeskoDictionaryEntry &entry)
{
    absorbKeyboardChanges();
    std::vector<SharedDictionaryOperation> ops;
    try {
        ops = DictionaryRuleGraph::addEntry(m_customWords, m_correctionPairs, entry.word, entry.alternatives, entry.isVocabularyWord);
    } catch (const UnifiedDictionaryError &e) {
        setSyncError(e.description());
        return false;
    }
    return commitShared(ops);
}

bool DictionaryManager::removeEntry(const VeskoDictionaryEntry &entry)
{
    absorbKeyboardChanges();
    std::vector<SharedDictionaryOperation> ops;
    try {
        ops = DictionaryRuleGraph::removeEntry(m_customWords, m_correctionPairs, entry.word, entry.alternatives, entry.isVocabularyWord);
    } catch (const UnifiedDictionaryError &e) {
        setSyncError(e.description());
        return false;
    }
    // The variants are the stored pair keys; a lower-cased key would miss one with capitals.
    std::vector<SharedDictionaryOperation> exact;
    // Pair deletions from the rule graph are dropped here and built again below from the entry's
    // own spelling; its other operations pass unchanged.
    for (const auto &op : ops) {
        if (op.kind != kDeletePair)
            exact.push_back(op);
    }
    for (const auto &variant : entry.alternatives) {
        // Variants that are not stored as a key are skipped, so no deletion without effect gets
        // queued.
        if (m_correctionPairs.contains(variant))
            exact.push_back(SharedDictionaryOperation{newLowerUuid(), kDeletePair, variant, std::nullopt});
    }
    return commitShared(exact);
}

bool DictionaryManager::updateEntry(const std::optional<VeskoDictionaryEntry> &original, const QString &word,
                                    const std::vector<QString> &alternatives)
{
    absorbKeyboardChanges();
    std::vector<SharedDictionaryOperation> ops;
    try {
        ops = DictionaryRuleGraph::merge(m_customWords, m_correctionPairs, original, word, alternatives);
    } catch (const UnifiedDictionaryError &e) {
        setSyncError(e.description());
        return false;
    }
    return commitShared(ops);
}

// Reads the dictionary of either mode for the open account, without switching to it. The current
// mode comes from memory and includes unsent changes; the other one comes from its file.
UserDictionary DictionaryManager::snapshot(const QString &accountID, bool deviceOnly) const
{
    const auto account = canonicalUuid(accountID);
    if (!account || m_activeAccountID != account)
        throw DictionaryFileError(DictionaryFileError::Kind::noPermission, u"only the open account can be read"_s);
    // If the current mode's file was refused at opening, this condition is false and the code
    // below reads it again, so the caller gets the exception instead of an empty dictionary.
    if (deviceOnly == m_privateScope && m_storageReady && m_envelope)
        return m_effective;
    const QString path = fileFor(m_directory, *account, deviceOnly);
    if (paths::isSymlink(path))
        throw DictionaryFileError(DictionaryFileError::Kind::read, u"symbolic link"_s);
    // No file means that nothing was ever saved in that mode, which is a valid empty dictionary
    // and not an error.
    if (!QFileInfo::exists(path))
        return UserDictionary{};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DictionaryFileError(DictionaryFileError::Kind::read, file.errorString());
    const DictionaryEnvelope envelope = DictionaryEnvelope::decode(file.readAll());
    if (envelope.owner != *account)
        throw DictionaryFileError(DictionaryFileError::Kind::corrupt, u"the file belongs to another account"_s);
    return envelope.resolved();
}

// Each of the three stores is tried even if an earlier one fails, and the first error is rethrown
// at the end. An exception therefore means that something may remain, not that nothing was
// removed.
void DictionaryManager::eraseLocalData(const QString &accountID, const std::optional<QString> &root,
                                       SharedKeyboardDictionaryStore &keyboard, const std::optional<QString> &contentRoot)
{
    const auto account = canonicalUuid(accountID);
    // Checked before anything is deleted, since the id becomes part of the path that is removed
    // recursively.
    if (!account)
        throw DictionaryFileError(DictionaryFileError::Kind::invalidName, u"the account id is not a UUID"_s);
    std::exception_ptr first;
    try {
        keyboard.remove(*account);
    } catch (...) {
        first = std::current_exception();
    }
    try {
        SharedKeyboardContentStore(contentRoot).remove(*account);
    } catch (...) {
        if (!first)
            first = std::current_exception();
    }
    try {
        // This folder holds the files of both modes, synced and device-only, so both go together.
        const QString folder = root.value_or(defaultRoot()) + u'/' + *account;
        QFileInfo info(folder);
        // A link is removed itself; removing recursively through it would delete the contents of
        // the folder it points to. A folder that does not exist counts as already erased.
        if (info.isSymLink()) {
            if (!QFile::remove(folder))
                throw DictionaryFileError(DictionaryFileError::Kind::write, u"cannot remove "_s + folder);
        } else if (info.exists() && !QDir(folder).removeRecursively()) {
            throw DictionaryFileError(DictionaryFileError::Kind::write, u"cannot remove "_s + folder);
        }
    } catch (...) {
        if (!first)
            first = std::current_exception();
    }
    if (first)
        std::rethrow_exception(first);
}

// --- sync --------------------------------------------------------------------------------------

void DictionaryManager::requestSync(const QString &accountID, const QString &baseURLString, const QString &sessionToken)
{
    const std::optional<QString> given = accountID;
    // Also switches accounts: an id that is no UUID closes the open one here, and the check below
    // then returns.
    openAccountStorage(given);
    const auto account = canonicalUuid(accountID);
    if (!account || m_activeAccountID != account || !m_storageReady)
        return;
    m_baseURLString = baseURLString;
    m_sessionToken = sessionToken;
    // A run for this revision is already under way. The request is only noted, and runSync()
    // fetches once more before it finishes, so many requests during one run cost one extra pass.
    if (m_syncingRevision == m_revision) {
        m_requested = true;
        return;
    }
    startLoadTask();
}

// The task returned by runSyncDetached() is not kept; a QCoro coroutine continues without its task
// object, and the weak pointer covers the manager's end.
void DictionaryManager::startLoadTask()
{
    if (m_loadTask)
        m_loadTask->cancel();
    m_loadTask.emplace();
    QPointer<DictionaryManager> self(this);
    const CancellationToken token = m_loadTask->token();
    runSyncDetached(self, token);
}

void DictionaryManager::scheduleSync()
{
    if (m_privateScope)
        return;
    // Replaces the wait in progress, so the delay counts from the latest change.
    if (m_debounceTask)
        m_debounceTask->cancel();
    m_debounceTask.emplace();
    QPointer<DictionaryManager> self(this);
    const CancellationToken token = m_debounceTask->token();
    runSyncAfter(self, &m_clock, kDebounce, token);
}

void DictionaryManager::scheduleAcknowledgementRetry()
{
    // The counter returns to zero when a batch is acknowledged and saved, or when the account or
    // mode changes. After the last attempt the queue stays on disk until another trigger starts a
    // run.
    if (m_retryAttempts >= maximumAcknowledgementRetries) {
        qCWarning(lcDictionary) << "acknowledgement still incomplete after" << m_retryAttempts << "retries; waiting for the next trigger";
        return;
    }
    ++m_retryAttempts;
    // The delay doubles from two seconds up to a minute: attempts 1 to 5 wait 2, 4, 8, 16 and 32
    // seconds, and the sixth would be 64 but is cut to 60.
    const Duration delay = std::min<Duration>(seconds(2.0 * (1 << (m_retryAttempts - 1))), seconds(60));
    qCWarning(lcDictionary) << "acknowledgement did not match the batch; retry" << m_retryAttempts << "in" << toSeconds(delay) << "s";
    if (m_retryTask)
        m_retryTask->cancel();
    m_retryTask.emplace();
    QPointer<DictionaryManager> self(this);
    const CancellationToken token = m_retryTask->token();
    runSyncAfter(self, &m_clock, delay, token);
}

void DictionaryManager::handleNetworkAvailability(NetworkReachability::Availability availability)
{
    if (availability != NetworkReachability::Availability::available)
        return;
    // No token is needed to stop this run: runSync() returns by itself when no account is open,
    // when there are no credentials, or when another run is active.
    QPointer<DictionaryManager> self(this);
    const CancellationToken none;
    runSyncDetached(self, none);
}

void DictionaryManager::finishSync(const QUuid &startedRevision)
{
    // A run that outlived an account switch must not clear the in-flight ids or the loading flag,
    // which may by now belong to a newer run.
    if (m_syncingRevision != startedRevision)
        return;
    m_syncingRevision.reset();
    m_inFlightIDs.clear();
    setLoading(false);
}

// Refused operations are kept only in memory for the interface and disappear with the next account
// or mode switch. Callers save the envelope without the operation first, so one reported here is
// no longer queued.
void DictionaryManager::reject(const DictionaryOperation &operation, const char *reason)
{
    qCWarning(lcDictionary) << "dictionary operation" << operation.id << operation.kind << "refused:" << reason;
    m_rejected.push_back(operation);
    Q_EMIT rejectedOperationsChanged();
}

// One run per revision: fetch, rebase the queue, send it in batches, and repeat if another request
// came meanwhile. After each co_await the order is fixed: first whether the manager exists, then
// whether the revision still matches, and only then may members be used.
QCoro::Task<> DictionaryManager::runSync()
{
    QPointer<DictionaryManager> self(this);
    const std::optional<QString> current = m_activeAccountID;
    // With the same account this only has an effect if the device-only setting changed meanwhile;
    // the scope is then switched before anything is sent.
    openAccountStorage(current);
    absorbKeyboardChanges();
    if (m_privateScope)
        co_return;
    if (!m_storageReady || !m_activeAccountID || m_baseURLString.isEmpty() || m_sessionToken.isEmpty())
        co_return;
    if (m_syncingRevision == m_revision) {
        m_requested = true;
        co_return;
    }

    // Copied because the members can change during a co_await. The whole run, repeats included,
    // uses the address and token it started with.
    const QUuid started = m_revision;
    const QString account = *m_activeAccountID;
    const QString baseURL = m_baseURLString;
    const QString token = m_sessionToken;
    const VeskoAPIClient client = m_apiClient;
    m_syncingRevision = started;
    setLoading(true);
    m_requested = false;
    int rejectedCount = 0;
    bool oneByOne = false;
    bool ackMismatch = false;

    // Whether the state this run started for is gone (the run then ends quietly).
    auto stale = [&]() { return !self || m_revision != started || !m_activeAccountID; };
    // Called after stale(), which has already ruled out a destroyed manager; it adds the case
    // where the envelope is missing or has another owner.
    auto foreign = [&]() { return !m_envelope || m_envelope->owner != account; };

    // Quiet leaves messages and lists alone because they belong to another scope by then. Failure
    // keeps the queue and shows a message; done means that the queue was emptied.
    enum class End { quiet, failure, done };
    End end = End::failure;

    while (true) { // one fetch and the batches after it
        std::optional<UserDictionary> fetched;
        bool fetchFailed = false;
        try {
            fetched = co_await client.fetchDictionary(baseURL, token);
        } catch (const std::exception &e) {
            qCInfo(lcDictionary) << "dictionary fetch failed:" << e.what();
            fetchFailed = true;
        }
        // Returns instead of breaking out, because the code after the loop uses members of the
        // manager.
        if (!self)
            co_return;
        if (stale()) {
            end = End::quiet;
            break;
        }
        if (fetchFailed || !fetched) {
            end = End::failure;
            break;
        }
        if (foreign()) {
            end = End::quiet;
            break;
        }
        try {
            // Takes the queue as it is now, including edits made during the fetch. If the base had
            // the word a with "add b" queued and the service now returns a and c, the user sees a,
            // c and b, so no unsent change is lost.
            DictionaryEnvelope rebased{account, *fetched, m_envelope->pending};
            save(rebased);
        } catch (const std::exception &e) {
            qCWarning(lcDictionary) << "rebase not saved:" << e.what();
            end = End::failure;
            break;
        }
        // After a fresh fetch full batches are tried again, even if the previous pass had to send
        // single operations.
        oneByOne = false;

        bool failed = false;
        bool quiet = false;
        while (!m_envelope->pending.empty()) {
            // Always taken from the front, so the service receives the operations in the order
            // they were made.
            const std::size_t count = std::min(m_envelope->pending.size(), oneByOne ? std::size_t(1) : batchSize);
            const std::vector<DictionaryOperation> batch(m_envelope->pending.begin(), m_envelope->pending.begin() + count);
            // These ids keep commit() from replacing an operation that is being sent, and the
            // answer is checked against them below.
            m_inFlightIDs.clear();
            for (const auto &op : batch)
                m_inFlightIDs.insert(op.id);
            std::optional<DictionaryOperationsResponse> response;
            std::optional<int> refusedStatus;
            try {
                response = co_await client.sendDictionaryChanges(baseURL, token, batch);
            } catch (const VeskoAPIError &e) {
                // Only 400 and 409 are taken as a refusal of the content, which resending would
                // not change. Any other error leaves the queue as it is and ends the pass as a
                // failure.
                if (e.kind() == VeskoAPIError::Kind::api && (e.statusCode() == 400 || e.statusCode() == 409))
                    refusedStatus = e.statusCode();
                else
                    qCInfo(lcDictionary) << "dictionary changes not sent:" << e.what();
            } catch (const std::exception &e) {
                qCInfo(lcDictionary) << "dictionary changes not sent:" << e.what();
            }
            if (!self)
                co_return;
            if (stale() || foreign()) {
                quiet = true;
                break;
            }
            if (response) {
                // Going through a set exposes repeated ids: for a batch of 1 and 2 the answer [1,
                // 1] has two entries but a set of one, and [1] alone differs from the batch. Both
                // count as a mismatch, and nothing is removed from the queue.
                const std::set<QString> acknowledged(response->acknowledgedIds.begin(), response->acknowledgedIds.end());
                if (acknowledged.size() != response->acknowledgedIds.size() || acknowledged != m_inFlightIDs) {
                    qCWarning(lcDictionary) << "acknowledged ids do not match the batch:" << response->acknowledgedIds.size() << "for"
                                            << m_inFlightIDs.size();
                    ackMismatch = true;
                    failed = true;
                    break;
                }
                // The answer's dictionary becomes the new base. The queue is read again from the
                // envelope, because edits may have been added while the request was under way, and
                // only acknowledged ids leave it.
                DictionaryEnvelope next{account, response->dictionary, m_envelope->pending};
                std::erase_if(next.pending, [&](const DictionaryOperation &op) { return acknowledged.contains(op.id); });
                try {
                    save(next);
                } catch (const std::exception &e) {
                    // The operations remain queued with the same ids, so the next run sends them
                    // again.
                    qCWarning(lcDictionary) << "acknowledgement not saved:" << e.what();
                    failed = true;
                    break;
                }
                m_inFlightIDs.clear();
                m_retryAttempts = 0;
                continue;
            }
            if (refusedStatus) {
                m_inFlightIDs.clear();
                // A refused batch does not tell which operation was at fault, so it is sent again
                // one by one. Of three operations with a bad second one, the first and third go
                // through and only the second is dropped.
                if (batch.size() == 1) {
                    DictionaryEnvelope next = *m_envelope;
                    std::erase_if(next.pending, [&](const DictionaryOperation &op) { return op.id == batch.front().id; });
                    try {
                        // Saving also publishes, so the refused change disappears from the user's
                        // lists at this point.
                        save(next);
                    } catch (const std::exception &e) {
                        qCWarning(lcDictionary) << "refusal not saved:" << e.what();
                        failed = true;
                        break;
                    }
                    reject(batch.front(), refusedStatus == 400 ? "status 400" : "status 409");
                    ++rejectedCount;
                } else {
                    oneByOne = true;
                }
                continue;
            }
            // Neither an answer nor a refusal: sending failed for another reason, and trying again
            // right away would loop.
            failed = true;
            break;
        }
        if (quiet) {
            end = End::quiet;
            break;
        }
        if (failed) {
            end = End::failure;
            break;
        }
        // Completion: the queue is empty.
        if (stale()) {
            end = End::quiet;
            break;
        }
        // The count covers the whole run, repeated passes included, so a later clean pass does not
        // hide an earlier refusal.
        if (rejectedCount == 0)
            setSyncError(std::nullopt);
        else
            setSyncError(u"Сервер не принял изменений словаря: "_s + QString::number(rejectedCount) + u". Остальные синхронизированы."_s);
        // Cleared before repeating; a request that arrives during the next pass sets it again and
        // is not lost.
        if (m_requested) {
            m_requested = false;
            continue;
        }
        end = End::done;
        break;
    }

    // The stale check keeps this message from appearing over an account opened in the meantime.
    if (end == End::failure && !stale()) {
        setSyncError(kSyncUnavailable);
        publishEnvelope();
    }
    finishSync(started);
    // Only a mismatched acknowledgement is retried on a timer. After other failures the next edit,
    // requestSync() or return of the network starts a new run.
    if (end == End::failure && ackMismatch && !stale())
        scheduleAcknowledgementRetry();
}

// --- keyboard exchange -------------------------------------------------------------------------

void DictionaryManager::absorbKeyboardChanges()
{
    // Moves the keyboard's queued operations into the envelope in a fixed order: save here first,
    // then clear the keyboard's queue. If the process ends in between, the operations exist in
    // both places and the id check below skips them next time; the reverse order could lose them.
    if (!m_storageReady || !m_activeAccountID || !m_envelope || !m_keyboardRoot)
        return;
    const QString account = *m_activeAccountID;
    auto store = keyboardStore();
    const auto stamp = store->modificationDate(account);
    // An unchanged file is not read again. The stamp is stored only once the file has been dealt
    // with, so after a failure the next call tries again.
    if (!stamp || stamp == m_lastKeyboardStamp)
        return;
    const QString path = store->fileURL(account, m_privateScope);
    // Tested before loading, so that an oversized file is not parsed on the main thread.
    if (QFileInfo(path).size() > qint64(maximumKeyboardFileBytes)) {
        qCWarning(lcDictionary) << "keyboard dictionary file too large:" << QFileInfo(path).size();
        return;
    }
    SharedDictionarySnapshot snapshot;
    try {
        snapshot = store->loadSnapshot(account);
    } catch (const std::exception &e) {
        qCDebug(lcDictionary) << "keyboard dictionary not read:" << e.what();
        return;
    }
    // The owner is lowered because the active account is in canonical form. A file with nothing to
    // take is remembered by its stamp, so it is not parsed on every edit.
    if (snapshot.pending.empty() || snapshot.owner.toLower() != account) {
        m_lastKeyboardStamp = stamp;
        return;
    }

    DictionaryEnvelope next = *m_envelope;
    std::set<QString> taken;
    std::vector<DictionaryOperation> refused;
    for (const auto &shared : snapshot.pending) {
        // Every id that was read is noted, including known and invalid ones, so that all of them
        // leave the keyboard's queue and do not come back with the next read.
        taken.insert(shared.id);
        if (std::any_of(next.pending.begin(), next.pending.end(), [&](const DictionaryOperation &op) { return op.id == shared.id; }))
            continue;
        // The keyboard is another process: its operations pass the checks of a local commit.
        const bool valid = isKnownKind(shared.kind) && validKeyLength(shared.key)
            && (!shared.value || shared.value->size() <= SharedDictionarySnapshot::maximumPairTextLength) && !shared.id.isEmpty();
        if (!valid) {
            refused.push_back(toService(shared));
            continue;
        }
        // Appended behind the app's own queue, so for the same key the keyboard's change wins over
        // one already queued here.
        next.pending.push_back(toService(shared));
    }
    const UserDictionary merged = next.resolved();
    // As in commit(), an excess blocks only what makes it larger. Nothing is taken over then, and
    // the operations stay in the keyboard's file until there is room.
    const bool wordsOver = merged.customWords.size() > maximumWords && merged.customWords.size() > m_effective.customWords.size();
    const bool pendingOver = next.pending.size() > maximumPending && next.pending.size() > m_envelope->pending.size();
    if (wordsOver || pendingOver) {
        setSyncError(kMergeLimit);
        return;
    }
    try {
        save(next);
    } catch (const std::exception &e) {
        qCWarning(lcDictionary) << "keyboard changes not saved:" << e.what();
        setSyncError(kKeyboardTransfer);
        return;
    }
    // Reported only after the save succeeded; otherwise the next attempt would read and report the
    // same operations again.
    for (const auto &op : refused)
        reject(op, "invalid keyboard operation");
    try {
        // save() has already published, so these lists contain the keyboard's changes that were
        // just merged.
        const auto words = m_effective.customWords;
        const auto pairs = m_effective.correctionPairs;
        // Unlike the mirror in publishEnvelope(), this write passes the taken ids, which removes
        // those operations from the keyboard's queue.
        store->save(account, [&](SharedDictionarySnapshot &s) { s.adopt(words, pairs, taken); });
    } catch (const std::exception &e) {
        qCWarning(lcDictionary) << "keyboard queue not cleared:" << e.what();
        setSyncError(kKeyboardTransfer);
        return;
    }
    // Read again because the writes above changed the file; with the earlier stamp the next call
    // would take our own write for a keyboard change.
    m_lastKeyboardStamp = store->modificationDate(account);
    setSyncError(std::nullopt);
    scheduleSync();
}

// --- learning ----------------------------------------------------------------------------------

QString DictionaryManager::learningModeKey(const QString &account) { return u"Vesko.dictionary.learningMode."_s + account; }

// The setting is stored per account. A missing value, another type or other text means that the
// user is asked.
bool DictionaryManager::isAutomaticLearning() const
{
    if (!m_activeAccountID)
        return false;
    const QVariant value = m_preferences.value(learningModeKey(*m_activeAccountID));
    return value.typeId() == QMetaType::QString && value.toString() == u"automatic"_s;
}

// Works out what the corrections would change without changing the dictionary. No result means
// either a refusal, with the reason in syncError, or nothing to change, with syncError empty;
// without an open account syncError is left as it was.
std::optional<DictionaryManager::LearningPlan> DictionaryManager::learningPlan(const std::vector<DictionaryReplacement> &corrections)
{
    absorbKeyboardChanges();
    if (!m_activeAccountID || !m_storageReady)
        return std::nullopt;
    setSyncError(std::nullopt);
    CorrectionPairs working = m_correctionPairs;
    for (const auto &r : corrections) {
        try {
            // Each correction is applied to the result of the previous ones, so rules within one
            // report can build on each other. One refused correction discards the whole plan.
            working = DictionaryRuleGraph::applyPairOperations(working, DictionaryRuleGraph::applyOperations(working, r.original, r.corrected));
        } catch (const UnifiedDictionaryError &e) {
            setSyncError(e.description());
            return std::nullopt;
        }
    }
    // Keys from both sides are needed: those only in the old map are removals, those only in the
    // new one are additions.
    std::set<QString> keys;
    for (const auto &[k, v] : m_correctionPairs)
        keys.insert(k);
    for (const auto &[k, v] : working)
        keys.insert(k);
    std::vector<SharedDictionaryOperation> ops;
    for (const auto &key : keys) {
        const auto now = m_correctionPairs.find(key);
        const auto later = working.find(key);
        const std::optional<QString> a = now == m_correctionPairs.end() ? std::nullopt : std::optional(now->second);
        const std::optional<QString> b = later == working.end() ? std::nullopt : std::optional(later->second);
        // Only the net difference becomes operations. From {a→b} to {a→c, d→c} the plan sets a and
        // d; a pair changed and restored along the way yields nothing.
        if (a == b)
            continue;
        if (b)
            ops.push_back(SharedDictionaryOperation{newLowerUuid(), kSetPair, key, b});
        else
            ops.push_back(SharedDictionaryOperation{newLowerUuid(), kDeletePair, key, std::nullopt});
    }
    if (ops.empty())
        return std::nullopt;
    // Both maps and the revision are stored with the plan: apply() requires the pairs to equal the
    // first, and revertLearningPlan() requires them to equal the second.
    return LearningPlan{QUuid::createUuid(), *m_activeAccountID, m_privateScope, m_revision, corrections, m_correctionPairs,
                        std::move(working), std::move(ops)};
}

// The operations are a difference from plan.before and give plan.after only on exactly those
// pairs. Any other pair edit, a mode switch or a reopened account therefore makes the plan stale;
// changes to custom words do not.
bool DictionaryManager::apply(const LearningPlan &plan)
{
    absorbKeyboardChanges();
    if (!m_activeAccountID || *m_activeAccountID != plan.ownerID || m_privateScope != plan.deviceOnly || m_revision != plan.scopeRevision
        || m_correctionPairs != plan.before) {
        setSyncError(kPlanStale);
        return false;
    }
    return commitShared(plan.operations);
}

// Undo works only while the pairs are exactly what the plan left behind. Even a later edit of an
// unrelated pair blocks it, so that undo cannot overwrite newer changes.
bool DictionaryManager::revertLearningPlan(const LearningPlan &plan)
{
    absorbKeyboardChanges();
    if (!m_activeAccountID || *m_activeAccountID != plan.ownerID || m_privateScope != plan.deviceOnly || m_revision != plan.scopeRevision
        || m_correctionPairs != plan.after) {
        setSyncError(kUndoStale);
        return false;
    }
    // The key exactly as the plan holds it: a lower-cased key would leave a pair with capitals.
    std::vector<SharedDictionaryOperation> ops;
    // Builds the inverse from plan.before: with a→b stored earlier, "set a→c" is undone by "set
    // a→b", and a key the plan added is deleted. The ids are new because the plan's own operations
    // may be sent already.
    for (const auto &op : plan.operations) {
        const auto old = plan.before.find(op.key);
        if (old != plan.before.end())
            ops.push_back(SharedDictionaryOperation{newLowerUuid(), kSetPair, op.key, old->second});
        else
            ops.push_back(SharedDictionaryOperation{newLowerUuid(), kDeletePair, op.key, std::nullopt});
    }
    return commitShared(ops);
}

// One line per operation: a pair present afterwards is shown with its new value, and a removed one
// with the value it had before.
QString DictionaryManager::LearningPlan::summary() const
{
    QStringList lines;
    for (const auto &op : operations) {
        const auto a = after.find(op.key);
        if (a != after.end()) {
            lines << u"«"_s + op.key + u"» → «"_s + a->second + u"»"_s;
        } else {
            const auto b = before.find(op.key);
            lines << u"Убрать правило «"_s + op.key + u"» → «"_s + (b != before.end() ? b->second : QString()) + u"»"_s;
        }
    }
    return lines.join(u'\n');
}

} // namespace vesko

#include "moc_dictionarymanager.cpp"

#include "moc_dictionarypagerequests.cpp"
