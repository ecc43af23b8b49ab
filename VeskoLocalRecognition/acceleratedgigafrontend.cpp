/*
 * Turns audio samples into log-mel features through windowing, a DFT, a power spectrum and a
 * filterbank product. The constructor reads both tables and builds one FFTW plan; features() then
 * reuses them unchanged, with buffers of its own per call. Creating and destroying plans goes
 * through one process-wide mutex, while executing a plan takes no lock.
 */
#include "acceleratedgigafrontend.h"

#include <gigaam/tensor.h>

#include <fftw3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>

namespace vesko::localrecognition {

namespace {

// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex &plannerMutex()
{
    static std::mutex m;
    return m;
}

std::vector<float> readAsset(const std::filesystem::path &folder, const char *name, size_t bytes)
{
    const std::filesystem::path path = folder / name;
    std::ifstream in(path, std::ios::binary);
    // A failed open need not set errno, so ENOENT stands in when it is 0.
    if (!in)
        throw std::system_error(errno ? errno : ENOENT, std::generic_category(), "cannot read " + path.string());
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::system_error(EIO, std::generic_category(), "cannot read " + path.string());
    if (data.size() != bytes)
        throw AcceleratedGigaFrontend::FrontendError(AcceleratedGigaFrontend::FrontendError::Kind::invalidAsset, name);
    std::vector<float> values(bytes / 4);
    std::memcpy(values.data(), data.data(), bytes); // little-endian host
    return values;
}

std::string describe(AcceleratedGigaFrontend::FrontendError::Kind kind, const std::string &asset)
{
    using Kind = AcceleratedGigaFrontend::FrontendError::Kind;
    switch (kind) {
    case Kind::invalidAsset:
        return "Invalid front-end asset: " + asset;
    case Kind::unsupportedDFT:
        return "Unsupported DFT length 320";
    case Kind::audioTooShort:
        return "Audio too short for one frame";
    }
    return {};
}

// Memory from fftwf_alloc_complex has FFTW's alignment. A plan run on other arrays needs the
// alignment it was planned with, so planning and execution both use this type.
struct FftwBuffer {
    explicit FftwBuffer(size_t n)
        : data(fftwf_alloc_complex(n))
    {
        std::fill_n(reinterpret_cast<float *>(data), 2 * n, 0.0f);
    }
    ~FftwBuffer() { fftwf_free(data); }
    FftwBuffer(const FftwBuffer &) = delete;
    FftwBuffer &operator=(const FftwBuffer &) = delete;
    fftwf_complex *data;
};

} // namespace

// describe() reads m_asset, not the moved-from parameter, so m_asset must stay declared before
// m_text.
AcceleratedGigaFrontend::FrontendError::FrontendError(Kind kind, std::string asset)
    : m_kind(kind)
    , m_asset(std::move(asset))
    , m_text(describe(kind, m_asset))
{
}

struct AcceleratedGigaFrontend::Plan {
    fftwf_plan plan = nullptr;
    ~Plan()
    {
        if (plan) {
            std::lock_guard lock(plannerMutex());
            fftwf_destroy_plan(plan);
        }
    }
};

AcceleratedGigaFrontend::AcceleratedGigaFrontend(const std::filesystem::path &resourceFolder)
{
    m_window = readAsset(resourceFolder, "hann_window.f32.bin", windowLength * 4);
    m_filterbank = readAsset(resourceFolder, "mel_filterbank_mel_freq.f32.bin", bands * bins * 4);
    auto plan = std::make_unique<Plan>();
    {
        // These buffers serve planning alone; features() passes its own to fftwf_execute_dft. They
        // must be two distinct arrays here as there, because the plan is out of place.
        FftwBuffer in(windowLength), out(windowLength);
        std::lock_guard lock(plannerMutex());
        plan->plan = fftwf_plan_dft_1d(static_cast<int>(windowLength), in.data, out.data, FFTW_FORWARD, FFTW_ESTIMATE);
    }
    if (!plan->plan)
        throw FrontendError(FrontendError::Kind::unsupportedDFT);
    m_plan = std::move(plan);
}

// Defaulted here because unique_ptr needs the complete Plan to destroy it.
AcceleratedGigaFrontend::~AcceleratedGigaFrontend() = default;

AcceleratedGigaFrontend::Features AcceleratedGigaFrontend::features(const float *samples, int64_t n) const
{
    if (n < windowLength)
        throw FrontendError(FrontendError::Kind::audioTooShort);
    // 320 to 479 samples give 1 frame, 480 give 2 and 16000 give 99. Samples after the last full
    // window are dropped.
    const int64_t frames = (n - windowLength) / hop + 1;
    std::vector<float> power(static_cast<size_t>(bins * frames), 0.0f); // bin-major
    FftwBuffer in(windowLength), out(windowLength);
    for (int64_t i = 0; i < frames; ++i) {
        const float *frame = samples + i * hop;
        for (int64_t j = 0; j < windowLength; ++j) {
            in.data[j][0] = frame[j] * m_window[static_cast<size_t>(j)];
            in.data[j][1] = 0.0f;
        }
        fftwf_execute_dft(m_plan->plan, in.data, out.data);
        // For real input, bins 161 to 319 mirror bins 1 to 159, so 320 / 2 + 1 = 161 bins hold the
        // whole spectrum.
        for (int64_t k = 0; k < bins; ++k) {
            const float re = out.data[k][0], im = out.data[k][1];
            power[static_cast<size_t>(k * frames + i)] = re * re + im * im;
        }
    }
    Features result;
    result.frames = frames;
    result.values.assign(static_cast<size_t>(bands * frames), 0.0f);
    // [64, 161] times [161, frames] gives [64, frames], which is why power is stored bin-major.
    gigaam::ops::gemm(bands, frames, bins, 1.0f, m_filterbank.data(), bins, power.data(), frames, false, 0.0f,
                      result.values.data(), frames);
    // The lower clamp keeps digital silence finite: a power of 0 becomes ln 1e-9, about -20.72.
    for (float &v : result.values)
        v = std::log(v <= 1e-9f ? 1e-9f : (v > 1e9f ? 1e9f : v));
    return result;
}

} // namespace vesko::localrecognition
