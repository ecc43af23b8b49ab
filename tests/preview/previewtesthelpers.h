#pragma once
// Shared pieces of the guest preview tests: a scripted recorder, a keyring that can refuse,
// and the fake service's answers.

#include <onboarding/preview/betapreviewmodel.h>
#include <service/sessionstorage.h>

#include <QFile>

#include <memory>
#include <stdexcept>

namespace vesko::test {

/// Records nothing from a device: it writes a small canonical WAV so the upload path has a
/// file, and reports whatever time and power the test sets.
struct FakePreviewRecorderState {
    bool startFails = false;
    int started = 0;
    int stopped = 0;
    double time = 0;
    float power = -160;
    QString lastPath;
};

class FakePreviewRecorder final : public preview::PreviewRecorder {
public:
    explicit FakePreviewRecorder(std::shared_ptr<FakePreviewRecorderState> state)
        : m_state(std::move(state))
    {
    }
    bool record(const QString &path) override
    {
        if (m_state->startFails)
            return false;
        ++m_state->started;
        m_state->lastPath = path;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(wav());
        return true;
    }
    void stop() override { ++m_state->stopped; }
    double currentTime() const override { return m_state->time; }
    float averagePower() const override { return m_state->power; }

    /// 0.1 s of silence as canonical 16 kHz mono 16-bit WAV.
    static QByteArray wav()
    {
        const int samples = 1600;
        QByteArray out;
        auto u32 = [&out](quint32 v) { for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xff)); };
        auto u16 = [&out](quint16 v) { out.append(char(v & 0xff)); out.append(char(v >> 8)); };
        out += "RIFF";
        u32(36 + samples * 2);
        out += "WAVEfmt ";
        u32(16);
        u16(1);
        u16(1);
        u32(16000);
        u32(32000);
        u16(2);
        u16(16);
        out += "data";
        u32(samples * 2);
        out.append(QByteArray(samples * 2, '\0'));
        return out;
    }

private:
    std::shared_ptr<FakePreviewRecorderState> m_state;
};

/// A keyring layer that can be told to refuse writes.
class ScriptedStorage final : public SessionStorage {
public:
    void store(const QString &key, const QByteArray &value) override
    {
        if (failWrites)
            throw std::runtime_error("keyring refused");
        ++writes;
        m_memory.store(key, value);
    }
    std::optional<QByteArray> retrieve(const QString &key) override { return m_memory.retrieve(key); }
    void remove(const QString &key) override { m_memory.remove(key); }
    bool failWrites = false;
    int writes = 0;

private:
    MemorySessionStorage m_memory;
};

inline const QByteArray readyConfiguration = R"({"features":{"preview_enabled":true},"transcription":{"availability_verified":true,
 "default_provider":"groq","providers":[{"id":"groq","title":"Groq","default_model":"whisper","models":["whisper"]}]}})";

inline QByteArray sessionJson(const QString &access, const QString &expiresAt, std::optional<double> tokenExpiresAt)
{
    QByteArray body = R"({"access_token":")" + access.toUtf8() + R"(","refresh_token":"refresh-)" + access.toUtf8()
        + R"(","expires_at":")" + expiresAt.toUtf8() + '"';
    if (tokenExpiresAt)
        body += ",\"token_expires_at\":" + QByteArray::number(*tokenExpiresAt, 'f', 3);
    return body + "}";
}

inline QByteArray resultJson(const QString &requestID, const QString &text)
{
    return R"({"request_id":")" + requestID.toUtf8() + R"(","text":")" + text.toUtf8()
        + R"(","language":"ru","duration_ms":1200,"created_at":"2026-03-01T08:00:01Z"})";
}

} // namespace vesko::test
