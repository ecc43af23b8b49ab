#pragma once
// The one error type every engine reports its own failures with (a model folder it cannot read,
// a manifest that does not match its weights, arguments out of range), for the callers above the
// engines: a failure of the platform underneath (a file, JSON, audio) passes as its own exception.

#include <tensor/errors.h>

namespace speech {

using EngineError = tensor::EngineError;

} // namespace speech
