#pragma once
// The model layer the speech-activity and speaker models are written against: named
// multi-array inputs and outputs, a prediction per call. Compiled ".mlmodelc" folders have no
// runtime here and fail to load with MLModelError.
//
// Arrays carry a data type, a shape and element strides; outputs may be Float32, Float16 or
// Float64 and are read through number() whatever their type.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesko::localrecognition {

enum class MLDataType { float32, float16, float64, int32 };
/// Which processors a model may use; recorded, not acted on (everything runs on the CPU).
enum class MLComputeUnits { cpuOnly, cpuAndNeuralEngine };

class MLModelError : public std::exception {
public:
    explicit MLModelError(std::string text)
        : m_text(std::move(text))
    {
    }
    const char *what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

class MLMultiArray {
public:
    MLMultiArray() = default;
    /// Zero-filled, contiguous.
    MLMultiArray(std::vector<int64_t> shape, MLDataType type);

    MLDataType dataType() const { return m_type; }
    const std::vector<int64_t> &shape() const { return m_shape; }
    const std::vector<int64_t> &strides() const { return m_strides; }
    int64_t count() const { return m_count; }

    /// Typed access; fails with MLModelError when the type differs.
    float *float32();
    const float *float32() const;
    int32_t *int32();
    const int32_t *int32() const;
    /// The element at a linear storage offset, whatever the type.
    double number(int64_t offset) const;
    void setNumber(int64_t offset, double value);

private:
    MLDataType m_type = MLDataType::float32;
    std::vector<int64_t> m_shape, m_strides;
    int64_t m_count = 0;
    std::shared_ptr<void> m_owner;
    void *m_data = nullptr;
};

using MLFeatureProvider = std::map<std::string, MLMultiArray>;

struct MLFeatureDescription {
    std::string name;
    MLDataType type = MLDataType::float32;
    std::vector<int64_t> shape; // the shape constraint
};

class MLModel {
public:
    virtual ~MLModel() = default;
    virtual std::vector<MLFeatureDescription> inputDescriptions() const = 0;
    virtual std::vector<MLFeatureDescription> outputDescriptions() const = 0;
    /// Missing or misshapen inputs fail with MLModelError.
    virtual MLFeatureProvider prediction(const MLFeatureProvider &inputs) = 0;

    std::optional<MLFeatureDescription> input(const std::string &name) const;
    std::optional<MLFeatureDescription> output(const std::string &name) const;
};

/// Loads a compiled model folder. None of that format runs here: a missing folder and a
/// present one both fail with MLModelError (the callers go on without the model).
using MLModelLoader = std::function<std::unique_ptr<MLModel>(const std::filesystem::path &, MLComputeUnits)>;
std::unique_ptr<MLModel> loadCompiledModel(const std::filesystem::path &path, MLComputeUnits units);

} // namespace vesko::localrecognition
