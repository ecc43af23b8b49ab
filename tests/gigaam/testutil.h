#pragma once
// Helpers of the GigaAM engine tests: temporary folders, safetensors writers, fixtures.

#include "gigaam/safetensors.h"
#include "gigaam/tensor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace gigaam::test {

inline std::filesystem::path fixturesDir()
{
    const char *src = std::getenv("VESKO_SOURCE_DIR");
    std::filesystem::path root = src ? src : GIGAAM_SOURCE_DIR;
    return root / "tests" / "gigaam" / "fixtures";
}

/// A private temporary folder removed at the end of the test.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "gigaam-test-XXXXXX").string();
        char *made = mkdtemp(pattern.data());
        if (!made)
            throw std::runtime_error("mkdtemp");
        m_path = made;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path operator/(const std::string &name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

inline void writeBytes(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string lengthPrefix(uint64_t n)
{
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xff);
    return s;
}

/// A file with the given header text and data bytes.
inline void writeRawSafetensors(const std::filesystem::path &path, const std::string &header, const std::string &data = {})
{
    writeBytes(path, lengthPrefix(header.size()) + header + data);
}

struct TensorSpec {
    std::string name;
    std::vector<int64_t> shape;
    std::vector<float> values;
    std::string dtype = "F16";
};

/// Writes tensors as F16 or F32, streaming (large models never sit in memory twice).
class SafetensorsWriter {
public:
    void add(std::string name, std::vector<int64_t> shape, std::string dtype = "F16")
    {
        int64_t n = 1;
        for (auto d : shape)
            n *= d;
        int64_t bytes = n * (dtype == "F32" ? 4 : 2);
        m_header[name] = {{"dtype", dtype}, {"shape", shape}, {"data_offsets", {m_offset, m_offset + bytes}}};
        m_order.push_back({name, n, dtype});
        m_offset += bytes;
    }
    /// fill(name, count, out) produces the values of each tensor in the order added.
    template<typename Fill>
    void write(const std::filesystem::path &path, Fill fill)
    {
        std::string header = m_header.dump();
        std::ofstream f(path, std::ios::binary);
        std::string prefix = lengthPrefix(header.size());
        f.write(prefix.data(), 8);
        f.write(header.data(), static_cast<std::streamsize>(header.size()));
        std::vector<float> values;
        std::vector<uint16_t> half;
        for (const auto &e : m_order) {
            values.assign(static_cast<size_t>(e.count), 0.0f);
            fill(e.name, values);
            if (e.dtype == "F32") {
                f.write(reinterpret_cast<const char *>(values.data()), static_cast<std::streamsize>(values.size() * 4));
            } else {
                half.resize(values.size());
                for (size_t i = 0; i < values.size(); ++i)
                    half[i] = floatToHalf(values[i]);
                f.write(reinterpret_cast<const char *>(half.data()), static_cast<std::streamsize>(half.size() * 2));
            }
        }
    }

private:
    struct Entry {
        std::string name;
        int64_t count;
        std::string dtype;
    };
    nlohmann::json m_header = nlohmann::json::object();
    std::vector<Entry> m_order;
    int64_t m_offset = 0;
};

inline void writeSafetensors(const std::filesystem::path &path, const std::vector<TensorSpec> &tensors)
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

} // namespace gigaam::test
