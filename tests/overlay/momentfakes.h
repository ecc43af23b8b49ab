/*
 * Stands in for everything a moment talks to, so a test can script the answers and read back the
 * calls. Plain fields hold the answers to give, while many calls that would have an effect leave a
 * short string in a log, in call order. FakeHost hands out its own FakeTips, and FakeTarget plays
 * the field that receives the text. Replacing text and transforming it both wait on the Clock
 * given to the constructors, held by reference, so that clock must outlive the fakes and has to
 * advance before either finishes.
 */
#pragma once
// Fakes of the moment's neighbours: the application model, the tips and the captured field.
#include <overlay/momentservices.h>

#include <support/async.h>
#include <support/clock.h>
#include <support/shownerror.h>

#include <stdexcept>

namespace vesko::overlay {

struct FakeTips : MomentTips {
    std::optional<MomentTip> offer;
    QStringList log;
    std::optional<MomentTip> choose(int words, bool styles, bool translation, const QDateTime &) override
    {
        // Flags are logged as 1 or 0: three words with styles but no translation give
        // "choose:3:1:0".
        log << QStringLiteral("choose:%1:%2:%3").arg(words).arg(styles).arg(translation);
        // The offer is not used up: the same tip comes back on each call until the test resets it.
        return offer;
    }
    void markPresented(MomentTip tip, bool later, const QDateTime &) override
    {
        // The tip is logged as its enumerator's number, so reordering MomentTip changes the
        // strings tests compare with.
        log << QStringLiteral("presented:%1:%2").arg(int(tip)).arg(later);
    }
    void markUsed(MomentTip tip) override { log << QStringLiteral("used:%1").arg(int(tip)); }
    void markUsedHistoryStyles(const QStringList &styles) override { log << QStringLiteral("history:") + styles.join(','); }
    void markUsedStyleLanguage(const std::optional<QString> &, const std::optional<QString> &) override {}
    void recordSuccess(const QString &id) override { log << QStringLiteral("success:") + id; }
};

struct FakeTarget : MomentTarget {
    Clock &clock;
    QString value = QStringLiteral("Привет. ");
    bool result = true;
    std::optional<QString> failure;
    QStringList replacements;
    explicit FakeTarget(Clock &c)
        : clock(c)
    {
    }
    QString expected() const override { return value; }
    // The caret sits at the end of the value, 8 for the default text with its trailing space,
    // which agrees with the empty text after the selection.
    qint64 selectionLocation() const override { return value.size(); }
    QString textAfterSelection() const override { return {}; }
    QCoro::Task<bool> isFocused() override { co_return true; }
    QCoro::Task<bool> replacePendingInsertion(QString text, std::optional<QByteArray>, OwnerCheck owner) override
    {
        const bool slept = co_await sleepFor(clock, vesko::seconds(0.5));
        (void)slept;
        // Ownership is asked after the wait, not before, so an owner lost during the half second
        // leaves no replacement behind.
        if (!owner())
            co_return false;
        // Recorded even when `result` is false: a lost owner leaves no entry, a failed replacement
        // leaves one. `value` stays as it was, so expected() does not follow the replacement.
        replacements << text;
        co_return result;
    }
    std::optional<QString> lastFailure() const override { return failure; }
};

struct FakeHost : MomentHost {
    QStringList launchersMade;
    std::optional<QString> launcherFailure;
    std::optional<QString> makeBrowserLauncher(const QString &entryId) override
    {
        // The attempt is recorded even when a failure is set to be returned.
        launchersMade << entryId;
        return launcherFailure;
    }
    Clock &clock;
    QString scope = QStringLiteral("user:1:rev");
    bool recording = false;
    bool internet = true;
    bool voiceEdit = false;
    std::optional<QString> style, output;
    QString outStyle = QStringLiteral("formal"), outLanguage;
    FakeTips tipsObject;
    QStringList log;
    std::optional<MomentNote> stored;
    bool failTransform = false;
    bool breakTransform = false;
    QString clipboard;
    std::optional<QByteArray> clipboardRich;
    explicit FakeHost(Clock &c)
        : clock(c)
    {
    }

    QString sessionScope() const override { return scope; }
    bool isRecording() const override { return recording; }
    bool isTranscribing() const override { return false; }
    bool hasInternet() const override { return internet; }
    bool recognitionAllowsStyles() const override { return true; }
    bool processingNote() const override { return false; }
    std::optional<QString> recordingStyle() const override { return style; }
    std::optional<QString> recordingOutput() const override { return output; }
    bool recordingIsVoiceEdit() const override { return voiceEdit; }
    QString dictationLanguage() const override { return QStringLiteral("ru"); }
    QString outputStyle() const override { return outStyle; }
    QString outputLanguage() const override { return outLanguage; }
    // Only logged: outputStyle() goes on returning `outStyle` until the test changes that field.
    // The language setter below works the same way.
    void setOutputStyle(const QString &s) override { log << QStringLiteral("outputStyle:") + s; }
    void setOutputLanguage(const QString &l) override { log << QStringLiteral("outputLanguage:") + l; }
    QStringList historyStyles() const override { return {QStringLiteral("brief")}; }
    MomentTips *tips() override { return &tipsObject; }
    void setSelectedVersion(const QString &noteID, const std::optional<QString> &id) override
    {
        lastVersionNote = noteID;
        log << QStringLiteral("version:") + id.value_or(QStringLiteral("none"));
    }
    QString lastVersionNote;
    QCoro::Task<QString> transform(MomentNote, std::optional<QString> s, std::optional<QString> l, QString text,
                                   std::optional<QString> source, CancellationToken cancel) override
    {
        // Logged before the wait, so cancelled and failed requests appear too. An absent value
        // becomes "-": style "formal" and text "Привет" alone give "transform:formal:-:Привет:-".
        log << QStringLiteral("transform:%1:%2:%3:%4")
                   .arg(s.value_or(QStringLiteral("-")), l.value_or(QStringLiteral("-")), text,
                        source.value_or(QStringLiteral("-")));
        // A wait cut short by the token throws before the failure flags are looked at, so
        // cancellation wins over both.
        const bool elapsed = co_await sleepFor(clock, vesko::seconds(1), cancel);
        if (!elapsed)
            throw CancelledError();
        // The application's host words its failures; anything else is an error of no area.
        if (failTransform)
            throw ShownError(QStringLiteral("Сервис недоступен"));
        // Reached only when `failTransform` is off; with both flags set the ShownError is thrown.
        if (breakTransform)
            throw std::runtime_error("cloud_http_503");
        co_return QStringLiteral("version-1");
    }
    QCoro::Task<std::optional<MomentNote>> readTranscript(QString) override
    {
        // A copy: QCoro's co_return moves from an lvalue.
        std::optional<MomentNote> copy = stored;
        co_return copy;
    }
    bool writeClipboard(const QString &text, const std::optional<QByteArray> &rich) override
    {
        clipboard = text;
        // Overwritten even by an empty optional, so rich data from an earlier write does not
        // linger beside newer plain text.
        clipboardRich = rich;
        return true;
    }
    bool soundEnabled() const override { return true; }
    float soundVolume() const override { return 0.8f; }
    bool keepFinalDictationPeriod() const override { return false; }
    QString removingFinalPeriod(const QString &text, bool) const override
    {
        // Drops one period at most, and only as the very last character: "Да.." becomes "Да.",
        // while "Да. " with its trailing space is unchanged.
        return text.endsWith(QLatin1Char('.')) ? text.chopped(1) : text;
    }
    bool startsSentence(const QString &, const QString &before) const override
    {
        // Trimming lets the default "Привет. " count as a finished sentence despite its space.
        // Empty text before the caret gives false.
        return before.trimmed().endsWith(QLatin1Char('.'));
    }
    QString addingFinalPeriod(const QString &text) const override { return text + QLatin1Char('.'); }
    /// The text before the caret the last fitting was given.
    mutable QString fittedBefore;
    QString adjustCaseForPrecedingText(const QString &text, const QString &before, const QStringList &) const override
    {
        // Written from a const method, hence the mutable field. The text itself comes back with
        // its case untouched.
        fittedBefore = before;
        return text;
    }
    QStringList keepCaseWords() const override { return {}; }
    void replaceLastTranscript(const QString &text, const std::optional<QByteArray> &, bool literal) override
    {
        // One call adds two entries, "last:" with the text and then "cache:" with 1 or 0, which
        // matters to a test that counts or indexes the log.
        log << QStringLiteral("last:") + text << QStringLiteral("cache:%1").arg(literal);
    }
    bool autoLearnCorrections() const override { return true; }
    std::optional<QString> signedInUserID() const override { return QStringLiteral("user"); }
    void trackCorrections(std::shared_ptr<MomentTarget>, const QString &text, const QString &, bool) override
    {
        log << QStringLiteral("track:") + text;
    }
    std::optional<QString> errorText() const override { return std::nullopt; }
    void setErrorShownInOverlay(const QString &) override {}
};


} // namespace vesko::overlay
