#pragma once
// @brief Orca on the test desktop, as a blind user runs it: speech-dispatcher of its own with
// the dummy output module, Orca with preferences of its own and its debug log, from which
// every line it spoke is read back. VESKO_ORCA_DEBUG_FILE names the start of a file for Orca's
// own debug account of every event it got (".1", ".2" for each Orca of the run), when its speech
// alone does not explain a failure.
//
//   ScreenReader orca;
//   ASSERT_TRUE(orca.start());
//   const qsizetype from = orca.spokenCount();
//   ... a key, a dictation ...
//   ASSERT_TRUE(orca.waitForSpoken(QRegularExpression("Запись"), 20s, from));

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

namespace vesko::e2e {

class ScreenReader {
public:
    /// Made before the test's own environment moves XDG_RUNTIME_DIR, where the sound server is.
    ScreenReader();
    ~ScreenReader();

    /// Starts speech-dispatcher and Orca and waits until Orca listens; false with a reason.
    bool start(QString *error = nullptr);
    void stop();

    /// Every utterance Orca spoke so far, in order.
    QStringList spoken() const;
    qsizetype spokenCount() const { return spoken().size(); }
    /// The first utterance from `from` on that matches, waiting for it.
    std::optional<QString> waitForSpoken(const QRegularExpression &pattern, std::chrono::milliseconds timeout, qsizetype from = 0) const;
    /// What Orca spoke from `from` on, one utterance a line, for failure messages.
    QString spokenSince(qsizetype from) const;
    /// The end of what Orca printed, for failure messages.
    QString logTail(int lines = 80) const;

private:
    QProcessEnvironment m_environment;
    QTemporaryDir m_dir;
    QProcess m_speech;
    QProcess m_orca;
};

} // namespace vesko::e2e
