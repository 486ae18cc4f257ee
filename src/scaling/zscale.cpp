// zscale: a display range from a sparse sample of an image, by an iterative
// k-sigma line fit to the sorted sample values.
#include "vok.h"

#include "common/clamp.h"
#include "common/free_deleter.h"
#include "scaling/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr int kMinNpix = 5;          // fewer good values: the fit is not used
constexpr double kMaxReject = 0.5;   // largest rejected fraction
// Multiplied by the sample size to give the grow window around an outlier: 1000 values give int(10
// + 0.5) = 10, and vok_zscale raises smaller results to 1.
constexpr double kGrowFraction = 0.01;
// Rejection threshold in units of the residuals' sigma.
constexpr double kKrej = 2.5;
constexpr int kMaxIter = 5;
constexpr int kMinStep = 2;   // smallest column and line step

template <class T>
using CBuffer = std::unique_ptr<T[], vok::common::FreeDeleter>;

// Returns an empty pointer when malloc fails or when the byte count would wrap around size_t. A
// request for zero elements still asks for one byte, so null can be read as failure. The elements
// are uninitialised.
template <class T>
CBuffer<T> alloc_array(size_t n)
{
    if (n > std::numeric_limits<size_t>::max() / sizeof(T))
        return CBuffer<T>();
    return CBuffer<T>(static_cast<T *>(std::malloc(n ? n * sizeof(T) : 1)));
}

// Row of pixels converted to single precision, the way the sample sees them.
template <class P>
void convert_row(const void *src, float *dst, size_t n)
{
    const unsigned char *s = static_cast<const unsigned char *>(src);
    for (size_t i = 0; i < n; i++) {
        // Copying through memcpy lets src have any alignment; a direct cast to P would require it
        // to be aligned.
        P v;
        std::memcpy(&v, s + i * sizeof(P), sizeof(P));
        dst[i] = static_cast<float>(v);
    }
}

bool convert_any_row(int bitpix, const void *src, float *dst, size_t n)
{
    return vok::scaling::dispatch_bitpix(bitpix, [&](auto tag) {
        using P = typename decltype(tag)::type;
        convert_row<P>(src, dst, n);
    });
}

int imin(int a, int b)
{
    return a < b ? a : b;
}
int imax(int a, int b)
{
    return a > b ? a : b;
}

// Sampling arithmetic on caller settings is done in 64 bits and clamped back.
using vok::common::clamp_int;

// Extremes of the finite pixels of the first row: the range of an image
// whose sample is empty (a single row is never sampled).
void first_row_extremes(const void *im, int nx, int ny, int bitpix, float *lo, float *hi)
{
    *lo = 0.0f;
    *hi = 0.0f;
    // The outputs are already zero here, so every early return leaves the caller with a defined
    // range of 0 to 0.
    if (!im || nx <= 0 || ny <= 0)
        return;
    auto row = alloc_array<float>(static_cast<size_t>(nx));
    if (!row)
        return;
    if (!convert_any_row(bitpix, im, row.get(), static_cast<size_t>(nx)))
        return;
    // The first finite value seeds both extremes. Starting from 0 instead would report a minimum
    // of 0 for a row holding 5 and 7. If no value is finite, both stay 0.
    bool any = false;
    float mn = 0.0f, mx = 0.0f;
    for (int i = 0; i < nx; i++) {
        float v = row[i];
        if (!std::isfinite(v))
            continue;
        if (!any) {
            mn = mx = v;
            any = true;
        } else {
            mn = std::min(mn, v);
            mx = std::max(mx, v);
        }
    }
    *lo = mn;
    *hi = mx;
}

}   // namespace

extern "C" {

int floatCompare(const void *a, const void *b)
{
    float x = *static_cast<const float *>(a);
    float y = *static_cast<const float *>(b);
    return x > y ? 1 : -1;
}

// Reads a[0], a[step] and so on, so a must hold at least (npix - 1) * step + 1 values. The index
// is widened before the multiplication so the product is not limited to int.
void subSample(float *a, float *b, int npix, int step)
{
    for (int i = 0; i < npix; i++)
        b[i] = a[static_cast<size_t>(i) * step];
}

// Returns the number of values stored and hands the caller a malloc'd block to free. Non-finite
// pixels are copied as they are; vok_zscale filters them out later.
int sampleImage(void *im, int bitpix, float **sample, int nx, int ny, int optsz, int len)
{
    if (sample)
        *sample = nullptr;
    if (!sample || !im || nx <= 0 || ny <= 0 || !vok::scaling::known_bitpix(bitpix)) {
        // A one-element block accompanies the count of 0, so callers can free the result the same
        // way on this path. Its content is uninitialised and must not be read.
        if (sample)
            *sample = static_cast<float *>(std::malloc(sizeof(float)));
        return 0;
    }
    // len is a divisor below, so zero must not get through.
    if (len < 1)
        len = 1;

    int opt_npix_per_line = imax(1, imin(nx, len));
    // Rounding up keeps the values per line at or below the wanted number. With nx = 1000 and len
    // = 300 the step is 4 and a line gives 250 values, the last at column 996. With nx = 100 the
    // step would be 1, but kMinStep makes it 2, giving 50 values.
    int col_step =
        imax(kMinStep, clamp_int((static_cast<long long>(nx) + opt_npix_per_line - 1) / opt_npix_per_line));
    int npix_per_line = imax(1, clamp_int((static_cast<long long>(nx) + col_step - 1) / col_step));
    if (vok_debug)
        std::printf("[sampleImage] opt_npix/line=%d col_step=%d n/line=%d\n", opt_npix_per_line, col_step,
                    npix_per_line);

    // Continuing with optsz = 600, len = 300 and ny = 1000: the minimum is 2 lines, ceil(600 /
    // 250) = 3 are wanted, the line step is 333 and max_nlines is 4.
    int min_nlines = imax(1, optsz / len);
    int opt_nlines = imax(
        min_nlines, imin(ny, clamp_int((static_cast<long long>(optsz) + npix_per_line - 1) / npix_per_line)));
    int line_step = imax(kMinStep, ny / opt_nlines);
    int max_nlines = clamp_int((static_cast<long long>(ny) + line_step - 1) / line_step);
    if (vok_debug)
        std::printf("[sampleImage] nl_in_samp=%d/%d opt_nl/samp=%d lstep=%d\n", min_nlines, opt_nlines,
                    line_step, max_nlines);

    // The count is returned as an int: never take more rows than fit in one.
    int rows_cap = std::numeric_limits<int>::max() / npix_per_line;
    if (max_nlines > rows_cap)
        max_nlines = rows_cap;

    // Sized for max_nlines, an upper bound; the loop tests taken against the same bound so it
    // cannot write past the end.
    auto buf = alloc_array<float>(static_cast<size_t>(npix_per_line) * max_nlines);
    auto row = alloc_array<float>(static_cast<size_t>(nx));
    if (!buf || !row) {
        *sample = static_cast<float *>(std::malloc(sizeof(float)));
        return 0;
    }

    const size_t elsize = vok::scaling::bitpix_size(bitpix);
    const unsigned char *base = static_cast<const unsigned char *>(im);
    int count = 0;
    // With a line step of 333 and ny = 1000 the loop takes rows 167, 500 and 833, half a step in
    // from the top. With ny = 1 it starts at row 1, which is not below ny, so the count stays 0.
    int taken = 0;
    // Rows count from 1 here; row ny itself is never sampled.
    for (long long r = (static_cast<long long>(line_step) + 1) / 2; r < ny && taken < max_nlines;
         r += line_step, taken++) {
        const unsigned char *src = base + static_cast<size_t>(r - 1) * nx * elsize;
        convert_any_row(bitpix, src, row.get(), static_cast<size_t>(nx));
        subSample(row.get(), buf.get() + count, npix_per_line, col_step);
        count += npix_per_line;
    }
    *sample = buf.release();
    return count;
}

// Residuals are computed for rejected values too; computeSigma and rejectPixels decide by flag
// which ones count.
void flattenData(float *data, float *resid, float *xnorm, int npix, float intercept, float slope)
{
    for (int i = 0; i < npix; i++)
        resid[i] = data[i] - (xnorm[i] * slope + intercept);
}

// Mean and sample standard deviation (divisor n - 1) of the residuals whose flag is 0; both
// non-zero flags are left out. Returns how many were used.
int computeSigma(float *resid, short *flags, int npix, float *mean, float *sigma)
{
    long n = 0;
    double s = 0.0, q = 0.0;
    for (int i = 0; i < npix; i++) {
        if (flags[i] != 0)
            continue;
        double v = resid[i];
        s += v;
        q += v * v;
        n++;
    }
    if (n == 0) {
        *mean = 0.0f;
        *sigma = 0.0f;
    } else if (n == 1) {
        *mean = static_cast<float>(s);
        *sigma = 0.0f;
    } else {
        double dn = static_cast<double>(n);
        *mean = static_cast<float>(s / dn);
        // For residuals 1, 2, 3 this is 14 / 2 - 36 / 6 = 1. Rounding can push the difference
        // slightly below zero, where sqrt would yield NaN, hence the clamp that follows.
        double var = q / (dn - 1.0) - s * s / (dn * (dn - 1.0));
        *sigma = var < 0.0 ? 0.0f : static_cast<float>(std::sqrt(var));
    }
    return static_cast<int>(n);
}

// Flags: 0 is good, 1 is rejected and already taken out of the sums, 2 is marked by a neighbour's
// window but still in the sums and the count. The four sums must match the values not flagged 1,
// because fitLine refits from them without another pass over the data. Returns the number of
// values not flagged 1.
int rejectPixels(float *data, float *resid, float *xnorm, short *flags, int npix, double *sumxx,
                 double *sumxz, double *sumx, double *sumz, double threshold, int ngrow)
{
    int count = npix;
    float lcut = static_cast<float>(-threshold);
    float hcut = static_cast<float>(threshold);
    for (int i = 0; i < npix; i++) {
        // Values rejected in earlier rounds are only discounted here; subtracting them again would
        // corrupt the sums.
        if (flags[i] == 1) {
            count--;
            continue;
        }
        float r = resid[i];
        // A NaN residual fails both comparisons and is therefore kept.
        if (!(r < lcut || r > hcut))
            continue;
        // Grow window: ngrow values before i, ngrow - 1 after it.
        int lo = imax(0, i - ngrow);
        int hi = imin(npix, clamp_int(static_cast<long long>(i) + ngrow));
        for (int j = lo; j < hi; j++) {
            if (flags[j] == 1)
                continue;
            // With i = 10 and ngrow = 3 the window is 7 to 12: 7 to 10 are rejected now, 11 and 12
            // only marked 2. When the outer loop reaches those, their own residuals are still
            // tested.
            if (j <= i) {
                double x = xnorm[j];
                double z = data[j];
                *sumxx -= x * x;
                *sumxz -= z * x;
                *sumx -= x;
                *sumz -= z;
                flags[j] = 1;
                count--;
            } else {
                flags[j] = 2;
            }
        }
    }
    return count;
}

// Fits data against its index, giving the value at index 0 in zstart and the rise per index in
// zslope. Returns the number of values left in the fit. If npix is not positive or memory runs out
// it returns 0 and leaves both outputs untouched.
int fitLine(float *data, int npix, float *zstart, float *zslope, double krej, int ngrow, int maxiter)
{
    if (npix <= 0)
        return 0;
    // Handled apart because the scale below divides by npix - 1.
    if (npix == 1) {
        *zstart = data[0];
        *zslope = 0.0f;
        return 1;
    }
    auto xnorm = alloc_array<float>(static_cast<size_t>(npix));
    auto resid = alloc_array<float>(static_cast<size_t>(npix));
    // calloc's zeros mark every value as good at the start.
    CBuffer<short> flags(static_cast<short *>(std::calloc(static_cast<size_t>(npix), sizeof(short))));
    if (!xnorm || !resid || !flags)
        return 0;

    // Maps indices 0 to npix - 1 onto -1 to 1; five values get -1, -0.5, 0, 0.5, 1.
    float x_scale = static_cast<float>(2.0 / (npix - 1));
    double sumxx = 0.0, sumxz = 0.0, sumx = 0.0, sumz = 0.0;
    for (int i = 0; i < npix; i++) {
        xnorm[i] = static_cast<float>(i) * x_scale - 1.0f;
        double x = xnorm[i];
        double z = data[i];
        sumxx += x * x;
        sumxz += z * x;
        sumz += z;
    }
    // The abscissae are symmetric about zero, so sumx starts at 0.

    float intercept = static_cast<float>(sumz / npix);
    // With sumx at 0, intercept and slope can be solved separately. Data 10, 12, 14, 16, 18 give
    // intercept 70 / 5 = 14 and slope 10 / 2.5 = 4, which convert at the end to zstart 10 and
    // zslope 4 * 0.5 = 2.
    float slope = static_cast<float>(sumxz / sumxx);

    int ngoodpix = npix;
    int minpix = imax(kMinNpix, static_cast<int>(npix * kMaxReject));
    for (int iter = 0; iter < maxiter; iter++) {
        int last = ngoodpix;
        flattenData(data, resid.get(), xnorm.get(), npix, intercept, slope);
        float mean = 0.0f, sigma = 0.0f;
        computeSigma(resid.get(), flags.get(), npix, &mean, &sigma);
        // A sigma of 0 makes the threshold 0, so any non-zero residual is then rejected.
        double threshold = sigma * krej;
        ngoodpix = rejectPixels(data, resid.get(), xnorm.get(), flags.get(), npix, &sumxx, &sumxz, &sumx,
                                &sumz, threshold, ngrow);
        // With nothing left the previous line is kept, as the division would have no data behind
        // it.
        if (ngoodpix > 0) {
            // Rejection makes sumx non-zero, so the full normal equations are needed. Dropping the
            // 18 above leaves sumx -1, sumxx 1.5, sumz 52 and sumxz -8, which again gives
            // intercept 14 and slope 4.
            double ratio = sumx / sumxx;
            intercept = static_cast<float>((sumz - ratio * sumxz) / (ngoodpix - ratio * sumx));
            slope = static_cast<float>((sumxz - intercept * sumx) / sumxx);
        }
        // Stops once a round rejects nothing new, since another would repeat the same fit, or once
        // too few values remain for the caller to use it.
        if (ngoodpix >= last || ngoodpix < minpix)
            break;
    }

    *zstart = intercept - slope;
    *zslope = slope * x_scale;
    return ngoodpix;
}

void vok_zscale(void *im, int nx, int ny, int bitpix, float *z1, float *z2, double contrast, int optsz,
                int len)
{
    if (vok_debug)
        std::printf("[vok_zscale] %dx%d-%d  cont=%g optsz=%d len=%d\n", nx, ny, bitpix, contrast, optsz, len);
    float out1 = 0.0f, out2 = 0.0f;
    // Null outputs are redirected to locals, so the code below can write and print through both
    // pointers unconditionally.
    if (!z1)
        z1 = &out1;
    if (!z2)
        z2 = &out2;

    float *raw = nullptr;
    int npix = sampleImage(im, bitpix, &raw, nx, ny, optsz, len);
    // Takes ownership of the block, whatever the count, so it is freed on return.
    CBuffer<float> sample(raw);

    // NaN and infinite pixels carry no brightness to fit (and NaN has no
    // order to sort by): they leave the sample.
    if (sample) {
        float *end =
            std::remove_if(sample.get(), sample.get() + npix, [](float v) { return !std::isfinite(v); });
        npix = static_cast<int>(end - sample.get());
    } else {
        npix = 0;
    }

    // Counts from 1: five values give 3, the middle one. Four give 2, and the median is then the
    // average of the second and third.
    int center_pix = imax(1, (npix + 1) / 2);
    float zmin, zmax, left, median;
    if (npix > 0) {
        std::sort(sample.get(), sample.get() + npix);
        zmin = sample[0];
        zmax = sample[npix - 1];
        left = sample[center_pix - 1];
        if ((npix % 2) == 1 || center_pix >= npix)
            median = left;
        else
            median = (left + sample[center_pix]) / 2.0f;
    } else {
        // Nothing sampled (a single-row image): the extremes of its row.
        first_row_extremes(im, nx, ny, bitpix, &zmin, &zmax);
        left = median = zmin;
    }

    // Same formula as in fitLine. Samples of fewer than 5 values always fall below it and get the
    // full zmin to zmax range.
    int minpix = imax(kMinNpix, static_cast<int>(npix * kMaxReject));
    int ngrow = imax(1, static_cast<int>(npix * kGrowFraction + 0.5));
    float zstart = 0.0f, zslope = 0.0f;
    int ngoodpix = fitLine(sample.get(), npix, &zstart, &zslope, kKrej, ngrow, kMaxIter);

    if (ngoodpix < minpix) {
        *z1 = zmin;
        *z2 = zmax;
    } else {
        // A contrast below 1 steepens the line and widens the range; zero or less leaves the slope
        // alone. For 10, 12, 14, 16, 18 a contrast of 0.25 turns slope 2 into 8, giving 14 - 16
        // and 14 + 16, which are then limited to the sample extremes 10 and 18.
        if (contrast > 0)
            zslope = static_cast<float>(zslope / contrast);
        *z1 = std::max(zmin, median - static_cast<float>(center_pix - 1) * zslope);
        *z2 = std::min(zmax, median + static_cast<float>(npix - center_pix) * zslope);
    }

    if (vok_debug) {
        std::printf("[vok_zscale] zmin=%g zmax=%g left=%g median=%g\n", zmin, zmax, left, median);
        std::printf("[vok_zscale] minpix=%d ngrow=%d ngoodpix=%d\n", minpix, ngrow, ngoodpix);
        std::printf("[vok_zscale] zslope=%g center_pix=%d z1=%g z2=%g\n", zslope, center_pix, *z1, *z2);
    }
}

}   // extern "C"
