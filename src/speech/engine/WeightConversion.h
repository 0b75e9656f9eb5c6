#pragma once

// Weights brought into the data type of the compute type a model is loaded
// with (the conversions at load time; see docs/speech-engine.md).

#include "ComputeType.h"
#include "WeightMatrix.h"

namespace engine {

// The data type the linear layers' weights are kept in for a resolved
// compute type (not automatic).
DataType weightTypeFor(ComputeType type);

// `w` held as `type`: kept as it is when it already is, otherwise converted
// row by row (no float32 copy of the whole matrix on the way). int8 rows get
// a scale each (max |row| / 127), int8Groups one per 64 weights (a matrix
// whose rows are not whole groups, or one already int8, is kept as it is),
// bfloat16 and float16 are rounded to nearest even.
WeightMatrix convertWeights(WeightMatrix &&w, DataType type);

} // namespace engine
