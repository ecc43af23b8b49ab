/*
 * Stands in for the real engines so that tests can steer loading and transcription from outside.
 * create() counts the load, may fail or wait, and returns a recognizer that refers back to the
 * factory for its answers and switches. Both kinds of wait share one mutex and one condition
 * variable, each with its own flag. A held call blocks its thread, so the release has to come from
 * another one.
 */
#pragma once
// A recognizer factory for tests: counts loads, can hold a load until released, and answers
// with scripted text.

#include "localrecognizer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace vesko::test {

class FakeRecognizerFactory : public LocalRecognizerFactory {
public:
    // Counts attempts: a load that then fails is included.
    std::atomic<int> loads{0};
    // Recognizers built and not yet destroyed, which shows whether an engine was let go.
    std::atomic<int> alive{0};
    // The padding is deliberate: it is returned as it stands, so trimming is left to the caller.
    QString text = QStringLiteral("  привет мир \n");
    std::vector<GigaAMTimedWord> words{{QStringLiteral("привет"), 0.0, 0.4}};
    /// The engine of the last load and the language of the last transcription.
    std::optional<LocalRecognitionEngine> lastEngine;
    // Written without the lock, so read it after the transcription has finished.
    QString lastLanguage;

    /// Makes the next loads wait until release().
    void holdLoads()
    {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_hold = false;
        }
        // Wakes everyone because loads and transcriptions wait on the same variable; a waiter
        // whose own flag is still set goes back to sleep.
        m_cv.notify_all();
    }
    /// Makes transcriptions wait until releaseTranscriptions().
    void holdTranscriptions()
    {
        std::lock_guard lock(m_mutex);
        m_holdTranscribe = true;
    }
    void releaseTranscriptions()
    {
        {
            std::lock_guard lock(m_mutex);
            m_holdTranscribe = false;
        }
        m_cv.notify_all();
    }
    // Lets a test see that a load has really reached the wait before it goes on.
    int waitingLoads() const { return m_waiting; }
    /// Throws from the load or from each transcription, as an engine that cannot read its files.
    std::atomic<bool> failLoads{false};
    std::atomic<bool> failTranscriptions{false};

    std::unique_ptr<LocalRecognizer> create(LocalRecognitionEngine engine, const QString &) override
    {
        ++loads;
        lastEngine = engine;
        // Comes before the wait, so a failing load is not held.
        if (failLoads)
            throw std::runtime_error("the weights' header cannot be read");
        {
            std::unique_lock lock(m_mutex);
            ++m_waiting;
            m_cv.wait(lock, [this] { return !m_hold; });
            --m_waiting;
        }
        // The recognizer keeps a reference to this factory, which must outlive it.
        return std::make_unique<Recognizer>(*this);
    }

private:
    class Recognizer : public LocalRecognizer {
    public:
        explicit Recognizer(FakeRecognizerFactory &f)
            : m_f(f)
        {
            ++m_f.alive;
        }
        ~Recognizer() override { --m_f.alive; }
        QString transcribeFile(const QString &, std::optional<double>, const CancellationToken &) override
        {
            if (m_f.failTranscriptions)
                throw std::runtime_error("a weight is out of range");
            // The token is not looked at: a held transcription ends by releaseTranscriptions(),
            // not by cancellation.
            std::unique_lock lock(m_f.m_mutex);
            m_f.m_cv.wait(lock, [this] { return !m_f.m_holdTranscribe; });
            return m_f.text;
        }
        QString transcribeSpeech(const QString &path, const QString &language, std::optional<double> seconds,
                                 const CancellationToken &token) override
        {
            m_f.lastLanguage = language;
            return transcribeFile(path, seconds, token);
        }
        std::vector<GigaAMTimedWord> transcribeSamples(const std::vector<float> &, std::optional<double>,
                                                       const CancellationToken &) override
        {
            std::unique_lock lock(m_f.m_mutex);
            m_f.m_cv.wait(lock, [this] { return !m_f.m_holdTranscribe; });
            return m_f.words;
        }

    private:
        FakeRecognizerFactory &m_f;
    };

    // Guards the two hold flags.
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_hold = false;
    bool m_holdTranscribe = false;
    std::atomic<int> m_waiting{0};
};

} // namespace vesko::test
