#pragma once
// Helpers of the GigaAM engine tests: temporary folders, safetensors writers, fixtures.

#include "../speech/tempfolder.h"
#include "randommodel.h"
#include <gigaam/tensorlayer.h>
#include <gigaam/tensorlayer.h>
#include <gigaam/tensorlayer.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace gigaam::test {

/// The engine error that f throws; a failure when it throws none.
template<typename F>
GigaAMError catchError(F &&f)
{
    try {
        f();
    } catch (const GigaAMError &e) {
        return e;
    }
    ADD_FAILURE() << "no GigaAMError";
    return GigaAMError::invalidArguments("none");
}

inline std::filesystem::path fixturesDir()
{
    return sourceFixturesDir();
}

using TempDir = speechtest::TempFolder;

/// A file with the given header text and data bytes.
inline void writeRawSafetensors(const std::filesystem::path &path, const std::string &header, const std::string &data = {})
{
    writeBytes(path, lengthPrefix(header.size()) + header + data);
}

struct TensorEntry {
    std::string name;
    std::vector<int64_t> shape;
    std::vector<float> values;
    std::string dtype = "F16";
};

inline void writeSafetensors(const std::filesystem::path &path, const std::vector<TensorEntry> &tensors)
{
    SafetensorsWriter w;
    for (const auto &t : tensors)
        w.add(t.name, t.shape, t.dtype);
    w.write(path, [&](const std::string &name, std::vector<float> &out) {
        for (const auto &t : tensors)
            if (t.name == name)
                std::copy(t.values.begin(), t.values.end(), out.begin());
    });
}

/// Largest |a − b| over the largest |b| (a relative error over the whole tensor).
inline double relativeError(const float *a, const float *b, int64_t n)
{
    double maxDiff = 0, maxRef = 0;
    for (int64_t i = 0; i < n; ++i) {
        maxDiff = std::max(maxDiff, std::abs(static_cast<double>(a[i]) - b[i]));
        maxRef = std::max(maxRef, std::abs(static_cast<double>(b[i])));
    }
    return maxRef > 0 ? maxDiff / maxRef : maxDiff;
}

inline double relativeError(const Tensor &a, const Tensor &b)
{
    EXPECT_EQ(a.size(), b.size());
    return relativeError(a.data(), b.data(), std::min(a.size(), b.size()));
}

/// Normalised mean squared error: Σ(a − b)² over Σb² (the error against the reference's energy).
template <class Ref>
double nmse(const float *a, const Ref *b, int64_t n)
{
    double err = 0, energy = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        err += d * d;
        energy += static_cast<double>(b[i]) * static_cast<double>(b[i]);
    }
    return energy > 0 ? err / energy : err;
}

/// A test run once for every kernel path: the paths this CPU lacks are skipped with a message,
/// the others run with their kernels chosen (weights laid out in the test are laid out for them).
class KernelPathTest : public ::testing::TestWithParam<KernelPath> {
protected:
    void SetUp() override
    {
        if (!kernelPathAvailable(GetParam()))
            GTEST_SKIP() << "this CPU has no " << tensor::kernelPathName(GetParam()) << " kernels";
        m_previous = tensor::kernelPath();
        tensor::setKernelPath(GetParam());
    }
    void TearDown() override
    {
        if (m_previous)
            tensor::setKernelPath(*m_previous);
    }

private:
    std::optional<KernelPath> m_previous;
};

inline std::string kernelPathTestName(const ::testing::TestParamInfo<KernelPath> &info)
{
    std::string name = tensor::kernelPathName(info.param);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

} // namespace gigaam::test

namespace tensor {
inline void PrintTo(KernelPath path, std::ostream *os)
{
    *os << kernelPathName(path);
}
} // namespace tensor

/// Instantiates a KernelPathTest suite over every kernel path.
#define GIGAAM_INSTANTIATE_KERNEL_PATHS(suite)                                                                      \
    INSTANTIATE_TEST_SUITE_P(Kernels, suite, ::testing::ValuesIn(tensor::allKernelPaths()),                        \
                             gigaam::test::kernelPathTestName)

