// FITS pixel decoding kernels: big-endian file values to host values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vok::fits {

// Powers of two for the float decoders: entry e of the single table is
// 2^(e - 150), of the double table 2^(e - 1075); entry 0 of each is 0.
// Built on first use and kept for the life of the process.
const float *single_exps();
const double *double_exps();

// In place, n elements of |bitpix| / 8 bytes: integers to host order, IEEE
// floats through the decoding classes (normal exact, subnormal to a signed
// zero, infinity and NaN to a signed infinity). 8-bit data are left alone;
// 64-bit integers become host int64.
void decode_inplace(int bitpix, void *buf, std::size_t n);

// Decodes n raw big-endian elements of `raw` into out[i] = v * bscale + bzero
// in single precision (8-bit values read as unsigned). `raw` and `out` must
// not overlap.
void decode_scaled(int bitpix, const void *raw, float *out, std::size_t n, float bscale, float bzero);

// In place: n host int64 values to doubles (exact up to 2^53, rounded to
// nearest beyond).
void int64_to_double(void *buf, std::size_t n);

}   // namespace vok::fits
