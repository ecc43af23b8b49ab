#pragma once
// The recognizer of the application: the GigaAM v3 network run window by window.
//
// Audio (16 kHz mono) is cut into windows of at most 20 s at quiet points (gigaam/windows.h);
// each window's log-mel features go through the encoder on their real frames (a window shorter
// than one frame is padded with silence to one), and the greedy RNN-T search (at most ten
// symbols per encoder frame of 0.04 s) emits tokens that keep their times. The window texts are
// joined by joinTexts (gigaam/texts.h); the tokens also give timed words.
//
// A caller's check (a function that throws to stop) runs at the start of a call, before every
// window, after each encoder run, at every 32nd frame of the search and at the end; work
// between checks is not interrupted, and a stopped call leaves the recognizer usable. Calls
// run one at a time; transcribeEach() recognises several clips side by side within one call, where
// one window's parallel parts would leave some of the compute threads idle.
//
//   gigaam::WindowedRecognizer recognizer(modelFolder);
//   std::string text = recognizer.transcribeFile("speech.wav", [&] { if (stop) throw Stopped(); }).text;

#include "gigaam/model.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace gigaam {

/// A recognised word with its place in the transcribed audio.
struct TimedWord {
    std::string text;
    double start = 0; // seconds from the first transcribed sample
    double end = 0;
    bool operator==(const TimedWord &) const = default;
};

/// What the recognizer runs on a window: the encoder and the step network of the greedy search.
/// The network's own is made from a model folder; tests script one.
class WindowNetwork {
public:
    virtual ~WindowNetwork() = default;
    /// Band-major features [64, frames], all of them real.
    virtual GigaAMEncoderOutput encode(const float *features, int64_t frames) = 0;
    virtual RNNTStepNetwork &stepNetwork() = 0;
    /// The blank token, the last class of the joint.
    virtual int64_t blankId() const = 0;
    /// A step network of its own for a window decoded beside others (encode() then runs from
    /// several threads at once); none where the network takes one window at a time.
    virtual std::unique_ptr<RNNTStepNetwork> newStepNetwork() { return nullptr; }
};

class WindowedRecognizer {
public:
    static constexpr double secondsPerFrame = 0.04;
    static constexpr int64_t maxSymbolsPerFrame = 10;
    static constexpr int64_t checkInterval = 32;

    /// Throws whatever should end the call.
    using Check = std::function<void()>;

    /// Where one call's time went, summed over its windows.
    struct Statistics {
        double frontendSeconds = 0, encoderSeconds = 0, searchSeconds = 0;
        int64_t jointSteps = 0, predictorCalls = 0;
    };

    struct Transcript {
        std::string text;
        /// Every emitted token: its id and its time in seconds from the first sample.
        std::vector<std::pair<int64_t, double>> tokens;
        std::vector<TimedWord> words;
        Statistics statistics;
    };

    /// Opens the model folder (its "manifest.json", weights, front-end files and vocabulary);
    /// errors of the bundle and the model pass unchanged.
    explicit WindowedRecognizer(const std::filesystem::path &modelFolder, const GigaAMHyperParams &hp = {});
    /// Over any network, with the front end and the vocabulary ("tokenizer.model") of
    /// resourceFolder.
    WindowedRecognizer(std::unique_ptr<WindowNetwork> network, const std::filesystem::path &resourceFolder);
    ~WindowedRecognizer();

    Transcript transcribe(const std::vector<float> &samples, const Check &check = {}) const;

    /// Clip i's check, asked for as its recognition starts (a time budget starts then).
    using ClipCheck = std::function<Check(size_t clip)>;
    /// Every clip as transcribe() gives it, in the clips' order. Up to `lanes` clips are
    /// recognised at a time, longest first, each lane on its own share of the calling thread's
    /// compute threads (the caller runs one lane; a network without newStepNetwork() takes the
    /// clips in turn).
    /// A failure stops the other lanes at their next check and is thrown (the first one).
    std::vector<Transcript> transcribeEach(const std::vector<std::vector<float>> &clips, int lanes,
                                           const ClipCheck &checkOf = {}) const;
    /// The lanes that keep `threads` compute threads busiest: one window's encoder scales well
    /// on a few threads only, and its search hardly at all (four threads a lane, at most four lanes).
    static int lanesFor(int threads);
    /// The file loaded as 16 kHz mono (AudioLoader's errors pass unchanged), checked after
    /// loading, then transcribed.
    Transcript transcribeFile(const std::filesystem::path &file, const Check &check = {}) const;

    /// Words of tokens: a piece that starts with "▁" (or the first piece) starts a word whose
    /// text is the piece with its markers made spaces and trimmed; other pieces join the last
    /// word. A piece lasts one frame; times are clamped to [0, duration]; tokens without a
    /// piece are skipped.
    std::vector<TimedWord> timedWords(const std::vector<std::pair<int64_t, double>> &tokens, double duration) const;

    int64_t blankId() const { return m_network->blankId(); }

private:
    struct Lanes;
    Transcript transcribeWith(const std::vector<float> &samples, const Check &check, RNNTStepNetwork &steps) const;
    void decodeWindow(const std::vector<float> &window, double offset, const Check &check, RNNTStepNetwork &steps,
                      Transcript &out) const;

    std::unique_ptr<GigaAMProModel> m_model; // the network's own, when made from a model folder
    std::unique_ptr<WindowNetwork> m_network;
    std::unique_ptr<MelSpectrogramProcessor> m_ownFrontend;
    std::unique_ptr<SentencePieceTokenizer> m_ownTokenizer;
    const MelSpectrogramProcessor *m_frontend = nullptr;
    const SentencePieceTokenizer *m_tokenizer = nullptr;
    mutable std::mutex m_calls;
    mutable std::unique_ptr<Lanes> m_lanes; // made by the first transcribeEach() that runs lanes
};

} // namespace gigaam
