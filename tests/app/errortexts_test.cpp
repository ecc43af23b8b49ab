// The words a person reads when something fails: every area's mapping from its error types to
// the text its views show, walked case by case. Each text must be a Russian sentence; codes,
// identifiers, file names and English stay in the log.
#include <account/authmanager.h>
#include <account/devicelist.h>
#include <conversations/engine/conversationsmodel.h>
#include <conversations/engine/enginefailures.h>
#include <conversations/records/conversationerror.h>
#include <dictation/flow/flowservices.h>
#include <dictation/pipeline/cloudresulterror.h>
#include <notes/notetextjobs.h>
#include <recognition/downloaderrors.h>
#include <recognition/localrecognitionengine.h>
#include <service/veskoapierror.h>
#include <shared/deviceonlypolicy.h>
#include <support/filestoreerror.h>
#include <support/jsoncoding.h>
#include <text/processing/cloudstylization.h>

#include <tensor/errors.h>

#include <QRegularExpression>

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace vesko;

namespace {

/// Why `text` is not a sentence to show a person; empty when it is one.
std::string faultOf(const QString &text)
{
    // The checks run in order and the first match names the fault. A text such as "cloud_http_503"
    // is therefore reported as not Russian and does not get as far as the snake_case check.
    if (text.trimmed().isEmpty())
        return "empty";
    // The letters Ё and ё lie outside the А-Я and а-я ranges and have to be listed. One Cyrillic
    // letter is enough to pass here; mixed texts are left to the checks below.
    static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
    if (!cyrillic.match(text).hasMatch())
        return "not Russian";
    static const QRegularExpression snake(QStringLiteral("[A-Za-z0-9]+_[A-Za-z0-9_]+"));
    if (snake.match(text).hasMatch())
        return "a snake_case identifier";
    // Matches a small letter followed by a capital, as "rD" in NSURLErrorDomain, or two or more
    // capitals followed by a small letter. "HTTP" and "Wi-Fi" pass, but a form like "URLs" is
    // refused.
    static const QRegularExpression camel(QStringLiteral("[a-z][A-Z]|[A-Z]{2,}[a-z]"));
    if (camel.match(text).hasMatch())
        return "a CamelCase identifier";
    // The extension must follow a word character or a hyphen and end at a word boundary, so a full
    // stop between two sentences does not count.
    static const QRegularExpression file(QStringLiteral("[\\w-]\\.(json|safetensors|txt|wav|flac|bin|db|log|cpp|h)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (file.match(text).hasMatch())
        return "a file name";
    // Refuses a minus with three or more digits ("-1001"), any run of four or more digits, and a
    // colon between a word character and a digit ("Error:0"). "HTTP 503" passes, having three
    // digits after a space. A plain amount such as 1024 in a text would be refused too.
    static const QRegularExpression code(QStringLiteral("-\\d{3,}|\\d{4,}|\\w:\\d"));
    if (code.match(text).hasMatch())
        return "an error code";
    // Latin words are names of the product and of things the user knows by them; an HTTP
    // status is worded as the texts of the service give it ("Сервис стилизации: HTTP 503").
    static const QStringList names{QStringLiteral("Vesko"), QStringLiteral("Wi-Fi"), QStringLiteral("HTTP"), QStringLiteral("ZIP"),
                                   QStringLiteral("AI"), QStringLiteral("Telegram"), QStringLiteral("Ctrl"), QStringLiteral("Esc")};
    // The hyphen is part of a word, so "Wi-Fi" is captured whole and found in the list; otherwise
    // it would fall apart into "Wi" and "Fi". The lookup is case-sensitive, so a new Latin name
    // must be listed exactly as the texts spell it.
    static const QRegularExpression latin(QStringLiteral("[A-Za-z][A-Za-z-]*"));
    for (auto it = latin.globalMatch(text); it.hasNext();) {
        const QString word = it.next().captured();
        if (!names.contains(word))
            return "the English word \"" + word.toStdString() + "\"";
    }
    // An empty string means that no fault was found; callers test it with empty() or size().
    return {};
}

struct Case {
    // The pointer is kept, not a copy, so a name must outlive the list, as a string literal does.
    const char *name;
    // Holding the error as an exception_ptr lets unrelated types share one list and reach a
    // mapping in the form it takes.
    std::exception_ptr error;
};

// make_exception_ptr stores the error under its static type E, so the concrete type has to be
// passed: an error handed over as its base would be sliced and caught as that base.
template<typename E>
Case make(const char *name, E error)
{
    return {name, std::make_exception_ptr(std::move(error))};
}

/// What the user can meet from a dictation, a restyle or a note's text job.
std::vector<Case> processingErrors()
{
    // Several payloads are deliberately unfit to show, such as "SSL handshake failed" or a path to
    // x.json, so a mapping that passes the raw message through fails the check. The network error
    // and the errorMessage results carry wording meant for the user, which may appear as it is.
    std::vector<Case> cases{
        make("stylization 503", StylizationError::invalidResponse(503)),
        make("stylization 500", StylizationError::invalidResponse(500)),
        make("stylization unauthorized", StylizationError::unauthorized()),
        make("stylization empty", StylizationError::emptyResult()),
        make("stylization processing", StylizationError::processing()),
        make("stylization unavailable", StylizationError::unavailable()),
        make("device only", DictationPrivacyError::cloudActionUnavailable()),
        make("service offline", VeskoAPIError::offline()),
        make("service network", VeskoAPIError::network(QStringLiteral("Соединение прервалось. Проверь подключение и повтори."))),
        make("service 503", VeskoAPIError::api(503, std::nullopt, errorMessage(503, std::nullopt, std::nullopt))),
        make("service refusal", VeskoAPIError::api(400, QStringLiteral("bad_request"), errorMessage(400, QStringLiteral("bad_request"), std::nullopt))),
        make("service invalid response", VeskoAPIError::invalidResponse()),
        make("service base URL", VeskoAPIError::invalidBaseURL()),
        make("timed out", TransportError(TransportError::Code::timedOut, QStringLiteral("Operation timed out"))),
        make("connection lost", TransportError(TransportError::Code::connectionLost, QStringLiteral("Remote host closed"))),
        make("transport other", TransportError(TransportError::Code::other, QStringLiteral("SSL handshake failed"))),
        make("decode", json::DecodeError("text", "expected a string")),
        make("file store", FileStoreError(FileStoreError::fileReadCorruptFile, QStringLiteral("/home/u/.local/share/Vesko/x.json"))),
        make("runtime", std::runtime_error("tensor shape mismatch at layer 7")),
    };
    // These codes are picked by hand, unlike in modelErrors, which walks the whole range; a new
    // code that a dictation can meet has to be added here.
    for (auto code : {LocalRecognitionError::Code::notInstalled, LocalRecognitionError::Code::busy, LocalRecognitionError::Code::damagedModel,
                      LocalRecognitionError::Code::insufficientSpace, LocalRecognitionError::Code::unsupportedLanguage,
                      LocalRecognitionError::Code::deviceTooHot, LocalRecognitionError::Code::notReady})
        cases.push_back(make(LocalRecognitionError::name(code), LocalRecognitionError(code)));
    return cases;
}

/// What preparing, downloading or loading a local model can meet.
std::vector<Case> modelErrors()
{
    // The payloads again hold file names, layer names and paths that must not surface. The
    // "retries used up" case wraps another exception, so a mapping is also tried on a nested
    // error.
    std::vector<Case> cases{
        make("asset table", ModelAssetTableError(QStringLiteral("asset table: no integrity data for weights.fp16.safetensors"))),
        make("bad manifest", tensor::EngineError::invalidManifest("model.encoder.layers.0.self_attn width 768")),
        make("missing weights", tensor::EngineError::weightsNotFound("/models/gigaam-v3-mlx-fp16/weights.fp16.safetensors")),
        make("hub 503", ModelDownloadHTTPError(503)),
        make("timed out", NetworkTransferError(NetworkTransferError::timedOut, QStringLiteral("Operation timed out"))),
        make("cannot write", NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot create /x/Downloads"))),
        make("insecure", InsecureDownloadError()),
        make("disk full", DiskFullError()),
        make("stalled", ModelDownloadStalled()),
        make("retries used up", ModelDownloadFailed(3, std::make_exception_ptr(ModelDownloadStalled()))),
        make("metered", WiFiRequired()),
        make("not authorised", TranscriberError(TranscriberError::Code::transcriptionFailed, QStringLiteral("Не авторизован"))),
        make("too short", TranscriberError(TranscriberError::Code::audioTooShort)),
        make("runtime", std::runtime_error("cannot create /home/u/.local/share/Vesko/Recognition/v1")),
    };
    // Walks the codes by number, which relies on them running without gaps from zero with notReady
    // as the last. A code added after notReady would be skipped until this bound is moved.
    for (int i = 0; i <= int(LocalRecognitionError::Code::notReady); ++i) {
        const auto code = LocalRecognitionError::Code(i);
        cases.push_back(make(LocalRecognitionError::name(code), LocalRecognitionError(code)));
    }
    return cases;
}

// Runs each error through one area's mapping and judges the result with faultOf. Taking a
// std::function lets plain functions and lambdas that fill in extra arguments share this helper.
void expectSentences(const char *area, const std::function<QString(const std::exception_ptr &)> &mapping, const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        const QString text = mapping(c.error);
        const std::string fault = faultOf(text);
        // EXPECT lets the loop go on, so one run reports all the bad texts of an area. The message
        // names the area, the case, the fault and the text.
        EXPECT_TRUE(fault.empty()) << area << ", " << c.name << ": " << fault << " in \"" << text.toStdString() << "\"";
    }
}

} // namespace

// Tests the checker itself: if faultOf accepted everything, the sentence tests below would pass
// without proving anything.
TEST(ErrorTexts, TheCheckRefusesWhatReachedPeopleBefore)
{
    // The samples stop at different checks. "Ошибка NSURLErrorDomain:-1001" has Cyrillic and no
    // underscore and fails as CamelCase; the sentence with weights.fp16.safetensors fails as a
    // file name; "Сбой: tensor shape mismatch" gets through to the last check and fails on the
    // word "tensor".
    for (const char *raw : {"cloud_http_503", "asset table: no integrity data for weights.fp16.safetensors",
                            "Invalid manifest: model.encoder.layers.0 width 768", "Ошибка NSURLErrorDomain:-1001",
                            "Не удалось записать weights.fp16.safetensors", "Сбой: tensor shape mismatch", "VeskoMac.Error:0"})
        EXPECT_FALSE(faultOf(QString::fromUtf8(raw)).empty()) << raw;
    // Guards against a check that is too strict: an HTTP status of three digits, the listed names
    // Wi-Fi and Vesko, and a short number with a unit must all pass.
    for (const char *fine : {"Сервис стилизации: HTTP 503", "Подключись к Wi-Fi: Vesko загрузит их автоматически.",
                             "Для загрузки и подготовки модели нужно не менее 2 ГБ свободного места."})
        EXPECT_TRUE(faultOf(QString::fromUtf8(fine)).empty()) << fine;
}

TEST(ErrorTexts, EveryAreaShowsARussianSentenceForEveryErrorItMeets)
{
    // The same list goes through the mappings of several areas, because each has its own function
    // and a text put right in one may still be raw in another.
    expectSentences("dictation", flow::userMessage, processingErrors());
    expectSentences("notes", notes::noteErrorDescription, processingErrors());
    // failureText takes a second text besides the error; the lambda supplies it to fit the
    // one-argument form the helper expects.
    expectSentences("devices", [](const std::exception_ptr &e) { return account::DeviceList::failureText(e, QStringLiteral("Список устройств не загрузился")); },
                    processingErrors());
    expectSentences("account", account::AuthManager::failureDescription, processingErrors());
    expectSentences("models", downloadErrorMessage, modelErrors());
    // Conversations are checked twice, here against the model errors and below against the
    // processing errors, as one mapping serves both.
    expectSentences("conversations", enginetasks::errorDescription, modelErrors());
    std::vector<Case> conversation = processingErrors();
    // Added to this list alone, so the areas above are not asked about an error type of the
    // conversations.
    conversation.push_back(make("conversation", ConversationError(QStringLiteral("Не удалось открыть сохранённые разговоры"))));
    expectSentences("conversations", enginetasks::errorDescription, conversation);
    expectSentences("conversation summaries",
                    [](const std::exception_ptr &e) { return ConversationsModel::failureText(e, QStringLiteral("Итоги не получились")); },
                    conversation);
}

// The sentences that replace what was protocol, or a promise this build cannot keep.
TEST(ErrorTexts, EachFailureIsToldInTheWordsThatSayWhatHappened)
{
    // Hides the file's own Case inside this test: each row brings its mapping and the exact text
    // expected from it.
    struct Case {
        const char *name;
        std::function<QString(const std::exception_ptr &)> mapping;
        std::exception_ptr error;
        QString expected;
    };
    // Taken from the error type, not written out, so the rows below demand that an engine's
    // manifest and weights errors read the same as a damaged model, whatever the wording is.
    const QString damaged = LocalRecognitionError::message(LocalRecognitionError::Code::damagedModel);
    const QString busy = QStringLiteral("Сервис стилизации временно недоступен. Попробуй ещё раз.");
    // One exception_ptr serves two rows: copies share the stored exception, and it can be rethrown
    // any number of times.
    const auto asset = std::make_exception_ptr(ModelAssetTableError(QStringLiteral("asset table: no integrity data for manifest.json")));
    // Stylization errors are told apart by status: 503 reads as temporarily unavailable in
    // dictation and notes alike, 429 as too many requests, and 400 as a text the service could not
    // handle.
    const std::vector<Case> cases{
        {"an unreadable model, dictated", flow::userMessage,
         std::make_exception_ptr(tensor::EngineError::invalidManifest("model.encoder width 768")), damaged},
        {"missing weights, dictated", flow::userMessage,
         std::make_exception_ptr(tensor::EngineError::weightsNotFound("/models/x/weights.fp16.safetensors")), damaged},
        {"stylization 503, dictated", flow::userMessage, std::make_exception_ptr(StylizationError::invalidResponse(503)), busy},
        {"stylization 503, a note", notes::noteErrorDescription, std::make_exception_ptr(StylizationError::invalidResponse(503)), busy},
        {"stylization 429", flow::userMessage, std::make_exception_ptr(StylizationError::invalidResponse(429)),
         QStringLiteral("Слишком много запросов к сервису стилизации. Попробуй чуть позже.")},
        {"stylization 400", flow::userMessage, std::make_exception_ptr(StylizationError::invalidResponse(400)),
         QStringLiteral("Сервис стилизации не смог обработать текст. Попробуй ещё раз.")},
        {"a model this build cannot download", downloadErrorMessage, asset, localengine::notDownloadableText()},
        {"the conversation pack this build cannot download", enginetasks::errorDescription, asset, localengine::notDownloadableText()},
        {"never reached, dictated", flow::userMessage, std::make_exception_ptr(CloudResultError(CloudResultError::Case::unreached)),
         QStringLiteral("Не удалось подключиться к серверу Vesko. Запись сохранена для повтора в разделе «Заметки».")},
    };
    // Compares whole sentences, where expectSentences judges only their form, so rewording one of
    // the written-out texts means changing its row too.
    for (const Case &c : cases)
        EXPECT_EQ(c.mapping(c.error), c.expected) << c.name;
    // The error keeps its own description for the log and the translation records.
    EXPECT_EQ(StylizationError::invalidResponse(503).errorDescription(), QStringLiteral("Сервис стилизации: HTTP 503"));
}

// A computer is not sent to Wi-Fi, and a missing model is promised as the download it is.
TEST(ErrorTexts, NoTextSendsTheComputerToWiFiOrPromisesADownloadThisBuildCannotMake)
{
    // These texts are fetched directly, without an error going through a mapping, because some of
    // them are shown as a state and not as a failure.
    const QStringList texts{LocalRecognitionError::message(LocalRecognitionError::Code::notInstalled), localengine::missingModelText(false),
                            localengine::notDownloadableText(), ConversationsModel::wiFiNeededMessage()};
    for (const QString &text : texts) {
        // Needs its own check, since faultOf lists Wi-Fi among the allowed names and would let it
        // pass.
        EXPECT_FALSE(text.contains(QStringLiteral("Wi-Fi"))) << text.toStdString();
        EXPECT_FALSE(faultOf(text).size()) << text.toStdString();
    }
    // Parakeet can always be fetched and verified: a missing model is one still to come.
    EXPECT_EQ(LocalRecognitionError::message(LocalRecognitionError::Code::notInstalled),
              QStringLiteral("Данные для распознавания ещё не скачаны: Vesko загрузит их автоматически, когда будет интернет. Запись сохранена."));
}
