#pragma once
// The recognizer of the GigaAM engines on this platform.
//
// Both GigaAM engines run the engine library's one recognizer (gigaam::WindowedRecognizer: the
// GigaAM network window by window, window texts joined, timed words) from their model folder,
// which holds the same files; the "Core ML" engine also takes Russian hesitation fillers out of
// a dictation's text; dictations are cut in their pauses (speechcuts.h). A request stops at the recognizer's checks when its token is cancelled
// or, after that, when its time budget on the uptime clock has run out.
// Other engines are refused with unsupportedDevice here (enginerecognizers.h makes them).

#include "clockfwd.h"
#include "localrecognizer.h"

#include <gigaam/gigaam.h>
#include <speechactivity/speechactivity.h>

#include <exception>
#include <optional>
#include <span>

namespace vesko {

/// A request ran past its time budget.
class LocalInferenceDeadline : public std::exception {
public:
    const char *what() const noexcept override { return "local inference deadline exceeded"; }
};

/// One request's stop conditions: its cancellation, then its deadline.
class InferenceBudget {
public:
    /// No budget when `seconds` is absent (or infinite); a negative budget counts as 0.
    InferenceBudget(const Clock &clock, std::optional<double> seconds, CancellationToken token);
    /// CancelledError when cancelled, else LocalInferenceDeadline once the deadline is reached.
    void check() const;

private:
    const Clock &m_clock;
    std::optional<Duration> m_deadline;
    CancellationToken m_token;
};

class GigaAMRecognizerFactory : public LocalRecognizerFactory {
public:
    /// `clock`: the uptime of the budgets; the system clock when null.
    /// `speechModel`: the speech-activity model file the recognizers cut dictations with.
    explicit GigaAMRecognizerFactory(gigaam::GigaAMHyperParams hyperParams = {}, const Clock *clock = nullptr,
                                     std::span<const uint8_t> speechModel = speechactivity::builtinModel())
        : m_hyperParams(hyperParams)
        , m_clock(clock ? *clock : static_cast<const Clock &>(systemClock()))
        , m_speechModel(speechModel)
    {
    }
    std::unique_ptr<LocalRecognizer> create(LocalRecognitionEngine engine, const QString &folder) override;

private:
    gigaam::GigaAMHyperParams m_hyperParams;
    const Clock &m_clock;
    std::span<const uint8_t> m_speechModel;
};

} // namespace vesko
