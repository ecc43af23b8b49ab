/*
 * Removes the call's own sound from microphone audio with WebRTC's audio processing module, at 16
 * kHz mono. The factory sets the module up and hands it to the wrapper, which owns it. Blocks of
 * any size go in, whole frames run through the module, and as many samples come back as arrived.
 * Leftovers stay queued between calls, so one instance serves one continuous stream.
 */
#include "echocanceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <cmath>
#include <deque>

namespace vesko {

namespace {

class WebRtcEchoCanceller final : public ConversationEchoCanceller {
public:
    static constexpr std::size_t frame = 160; // 10 ms at 16 kHz

    explicit WebRtcEchoCanceller(webrtc::AudioProcessing *processing)
        : m_processing(processing)
        , m_out(frame, 0.0f) // one frame of latency, so every call can answer in full
    {
    }

    void process(std::vector<float> &mic, const std::vector<float> &farEnd) override
    {
        m_mic.insert(m_mic.end(), mic.begin(), mic.end());
        m_far.insert(m_far.end(), farEnd.begin(), farEnd.end());
        // Pads a short far end with silence and cuts a long one, so the same index in both queues
        // means the same moment.
        m_far.resize(m_mic.size(), 0.0f);
        const webrtc::StreamConfig config(16000, 1);
        std::size_t at = 0;
        for (; at + frame <= m_mic.size(); at += frame) {
            float *far = m_far.data() + at;
            float *near = m_mic.data() + at;
            std::copy(near, near + frame, m_original.begin());
            m_processing->ProcessReverseStream(&far, config, config, &far);
            // WebRTC wants a delay before each ProcessStream() while echo cancellation is on; zero
            // serves because delay-agnostic mode estimates it.
            m_processing->set_stream_delay_ms(0);
            m_processing->ProcessStream(&near, config, config, &near);
            // Now and then the canceller's state goes bad and it answers with values that are not
            // numbers: that frame keeps the microphone as it was, and the canceller starts afresh.
            if (!std::all_of(near, near + frame, [](float x) { return std::isfinite(x); })) {
                std::copy(m_original.begin(), m_original.end(), near);
                m_processing->Initialize();
            }
            m_out.insert(m_out.end(), near, near + frame);
        }
        m_mic.erase(m_mic.begin(), m_mic.begin() + static_cast<std::ptrdiff_t>(at));
        m_far.erase(m_far.begin(), m_far.begin() + static_cast<std::ptrdiff_t>(at));
        // The two queues together hold one frame between calls, so front() has a sample to give.
        // Two calls of 100: the first leaves 60 out and 100 in, the second 120 out and 40 in.
        for (float &x : mic) {
            x = std::clamp(m_out.front(), -1.0f, 1.0f);
            m_out.pop_front();
        }
    }

private:
    std::unique_ptr<webrtc::AudioProcessing> m_processing;
    std::vector<float> m_mic;
    std::vector<float> m_far;
    std::deque<float> m_out;
    std::vector<float> m_original = std::vector<float>(frame);
};

} // namespace

std::unique_ptr<ConversationEchoCanceller> makeWebRtcEchoCanceller()
{
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    webrtc::AudioProcessing *processing = webrtc::AudioProcessing::Create(config);
    if (!processing)
        return nullptr;
    if (processing->echo_cancellation()->Enable(true) != webrtc::AudioProcessing::kNoError
        || processing->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression)
            != webrtc::AudioProcessing::kNoError) {
        // Nothing owns the raw pointer until the wrapper takes it.
        delete processing;
        return nullptr;
    }
    processing->echo_cancellation()->enable_drift_compensation(false);
    return std::make_unique<WebRtcEchoCanceller>(processing);
}

} // namespace vesko
