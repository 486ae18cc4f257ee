// Pixel data as hexadecimal text: the four pixel writers, the line buffer
// they fill, and the run-length formats the page prologs decode.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VOK_EPS_AVX2 1
#endif

#include "eps/eps_internal.h"

namespace vok::eps {

namespace {

constexpr int kLineBytes = 36;   // 72 hex digits a line

// Two lowercase digits per byte, high nibble first.
struct HexTable {
    char pair[256][2];
};
constexpr HexTable kHex = [] {
    constexpr char digits[] = "0123456789abcdef";
    HexTable t{};
    for (int i = 0; i < 256; i++) {
        t.pair[i][0] = digits[i >> 4];
        t.pair[i][1] = digits[i & 15];
    }
    return t;
}();

void flush_buffer(EPSPtr eps, FILE *fp)
{
    if (eps->pixnum > 0)
        std::fwrite(eps->pixbuf, 1, static_cast<size_t>(eps->pixnum), fp);
    eps->pixnum = 0;
}

#if defined(__SSE2__)
// 16 bytes to 32 digits: nibbles become '0'-'9' or, above 9, 'a'-'f', and
// the high and low digits are interleaved.
inline void hex16(const unsigned char *in, char *out)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i mask = _mm_set1_epi8(0x0f);
    auto digits = [](__m128i n) {
        const __m128i letter = _mm_cmpgt_epi8(n, _mm_set1_epi8(9));
        return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')),
                            _mm_and_si128(letter, _mm_set1_epi8('a' - '0' - 10)));
    };
    const __m128i hi = digits(_mm_and_si128(_mm_srli_epi16(v, 4), mask));
    const __m128i lo = digits(_mm_and_si128(v, mask));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(hi, lo));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_unpackhi_epi8(hi, lo));
}
#endif

// One line of at most 36 bytes into the line buffer.  Full lines pass
// their length as a constant, so the loops below unroll.
template <class N>
inline void hex_line(EPSPtr eps, FILE *fp, const unsigned char *bytes, N n)
{
    char *p = eps->pixbuf + eps->pixnum;
    int i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16, p += 32)
        hex16(bytes + i, p);
#endif
    for (; i < n; i++, p += 2)
        std::memcpy(p, kHex.pair[bytes[i]], 2);
    *p++ = '\n';
    eps->pixnum = static_cast<int>(p - eps->pixbuf);
    if (eps->pixnum > kFlushAt)
        flush_buffer(eps, fp);
}

// Full lines of 36 bytes, straight from the raster into the line buffer:
// as many lines as fit before the buffer must be written out, then the
// write.  The bytes are those hex_line makes; only the work per line is
// less.  Returns the lines done.
using Lines = void (*)(const unsigned char *in, char *out, long long lines);

void hex_full_lines_plain(const unsigned char *in, char *out, long long lines)
{
    for (; lines > 0; lines--, in += kLineBytes, out += 2 * kLineBytes + 1) {
        char *p = out;
        int i = 0;
#if defined(__SSE2__)
        for (; i + 16 <= kLineBytes; i += 16, p += 32)
            hex16(in + i, p);
#endif
        for (; i < kLineBytes; i++, p += 2)
            std::memcpy(p, kHex.pair[in[i]], 2);
        *p = '\n';
    }
}

#if defined(VOK_EPS_AVX2)
// Bytes 0-31 of a line as one 32-byte block, bytes 20-35 as a 16-byte
// block whose first digits repeat ones already there: no scalar tail.
__attribute__((target("avx2"))) void hex_full_lines_avx2(const unsigned char *in, char *out, long long lines)
{
    const __m256i digits32 =
        _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', '0',
                         '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f');
    const __m128i digits16 = _mm256_castsi256_si128(digits32);
    const __m256i mask32 = _mm256_set1_epi8(0x0f);
    const __m128i mask16 = _mm_set1_epi8(0x0f);
    for (; lines > 0; lines--, in += kLineBytes, out += 2 * kLineBytes + 1) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
        const __m256i hi = _mm256_shuffle_epi8(digits32, _mm256_and_si256(_mm256_srli_epi16(v, 4), mask32));
        const __m256i lo = _mm256_shuffle_epi8(digits32, _mm256_and_si256(v, mask32));
        // Per 128-bit lane: bytes 0-7 | 16-23 and 8-15 | 24-31.
        const __m256i a = _mm256_unpacklo_epi8(hi, lo), b = _mm256_unpackhi_epi8(hi, lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_permute2x128_si256(a, b, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32), _mm256_permute2x128_si256(a, b, 0x31));
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 20));
        const __m128i th = _mm_shuffle_epi8(digits16, _mm_and_si128(_mm_srli_epi16(t, 4), mask16));
        const __m128i tl = _mm_shuffle_epi8(digits16, _mm_and_si128(t, mask16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 40), _mm_unpacklo_epi8(th, tl));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 56), _mm_unpackhi_epi8(th, tl));
        out[2 * kLineBytes] = '\n';
    }
}
#endif

Lines pick_full_lines()
{
#if defined(VOK_EPS_AVX2)
    __builtin_cpu_init();   // may run before the library's other constructors
    if (__builtin_cpu_supports("avx2"))
        return hex_full_lines_avx2;
#endif
    return hex_full_lines_plain;
}

// The raster's bytes as they are, all lines full and no pad: minPix and
// maxPix follow each line's first byte.
long long raw_full_lines(EPSPtr eps, FILE *fp, const unsigned char *in, long long lines)
{
    constexpr int kLineText = 2 * kLineBytes + 1;
    static const Lines hex_full_lines = pick_full_lines();   // once, on first use
    EPSColormap &cm = eps->colormap;
    int lo = cm.minPix, hi = cm.maxPix;
    const long long all = lines;
    while (lines > 0) {
        if (eps->pixnum > kFlushAt)
            flush_buffer(eps, fp);
        // The line that takes the buffer past kFlushAt is the last before
        // the write; it always fits.
        const long long batch = std::min<long long>(lines, (kFlushAt - eps->pixnum) / kLineText + 1);
        for (long long j = 0; j < batch; j++) {
            lo = std::min<int>(lo, in[j * kLineBytes]);
            hi = std::max<int>(hi, in[j * kLineBytes]);
        }
        hex_full_lines(in, eps->pixbuf + eps->pixnum, batch);
        eps->pixnum += static_cast<int>(batch * kLineText);
        in += batch * kLineBytes;
        lines -= batch;
        if (eps->pixnum > kFlushAt)
            flush_buffer(eps, fp);
    }
    cm.minPix = lo;
    cm.maxPix = hi;
    return all;
}

void hex_lines(EPSPtr eps, FILE *fp, const std::vector<unsigned char> &bytes)
{
    for (size_t at = 0; at < bytes.size(); at += kLineBytes)
        hex_line(eps, fp, bytes.data() + at,
                 static_cast<int>(std::min<size_t>(kLineBytes, bytes.size() - at)));
}

// Grayscale runs, never across a row (the prolog fills one row at a time):
// a count byte c, then c + 1 literal bytes (c <= 127) or one byte repeated
// 256 - c times (c >= 128).
void gray_runs(const unsigned char *row, size_t n, std::vector<unsigned char> &out)
{
    size_t i = 0;
    while (i < n) {
        size_t j = i + 1;
        while (j < n && j - i < 128 && row[j] == row[i])
            j++;
        if (j - i >= 3) {
            out.push_back(static_cast<unsigned char>(256 - (j - i)));
            out.push_back(row[i]);
            i = j;
            continue;
        }
        size_t k = i + 1;
        while (k < n && k - i < 128 && !(k + 2 < n && row[k] == row[k + 1] && row[k] == row[k + 2]))
            k++;
        out.push_back(static_cast<unsigned char>(k - i - 1));
        out.insert(out.end(), row + i, row + k);
        i = k;
    }
}

// Colour packets of `packet` bytes, each followed by a repeat count: the
// packet stands for count + 1 pixels.  Runs may cross rows.
template <size_t packet>
void packet_runs(const std::vector<unsigned char> &seq, std::vector<unsigned char> &out)
{
    const size_t n = seq.size() / packet;
    size_t i = 0;
    while (i < n) {
        const unsigned char *p = seq.data() + i * packet;
        size_t j = i + 1;
        while (j < n && j - i < 256 && std::memcmp(seq.data() + j * packet, p, packet) == 0)
            j++;
        out.insert(out.end(), p, p + packet);
        out.push_back(static_cast<unsigned char>(j - i - 1));
        i = j;
    }
}

enum class Runs { gray, packets };

// n * K, kept a compile-time constant when n is one.
template <int K, class N>
constexpr auto times(N n)
{
    if constexpr (std::is_integral_v<N>)
        return n * K;
    else
        return std::integral_constant<int, N::value * K>{};
}

// Drives a writer: lines of PerLine pixels, each converted by conv into
// OutBytes a pixel.  minPix/maxPix follow the first input byte of every
// line when Sample is set.  Uncompressed lines go straight to hex; with
// compression the converted pixels are collected and written as runs, so
// both forms describe the same pixels and the same sampled range.
template <int PerLine, int OutBytes, bool Sample, bool Raw = false, class Convert>
void write_pixels(EPSPtr eps, FILE *fp, const unsigned char *pix, int npix, int width, int pad, int in_bytes,
                  Runs runs, Convert conv)
{
    EPSColormap &cm = eps->colormap;
    if (Sample && npix > 0)
        cm.minPix = cm.maxPix = pix[0];
    std::vector<unsigned char> seq;
    if (eps->compress)
        seq.reserve(static_cast<size_t>(std::max(npix, 0)) * OutBytes);
    unsigned char out[PerLine * OutBytes];
    long long remaining = npix;
    const unsigned char *in = pix;
    if constexpr (Raw) {
        if (!eps->compress && pad <= 0 && remaining >= PerLine) {
            const long long done = raw_full_lines(eps, fp, in, remaining / PerLine);
            in += done * PerLine;
            remaining -= done * PerLine;
        }
    }
    auto line = [&](auto n) {
        if (Sample) {
            cm.minPix = std::min<int>(cm.minPix, in[0]);
            cm.maxPix = std::max<int>(cm.maxPix, in[0]);
        }
        conv(in, n, out);
        if (eps->compress)
            seq.insert(seq.end(), out, out + n * OutBytes);
        else
            hex_line(eps, fp, out, times<OutBytes>(n));
    };
    while (remaining > 0) {
        const int n = static_cast<int>(std::min<long long>(PerLine, remaining));
        if (n == PerLine)
            line(std::integral_constant<int, PerLine>{});
        else
            line(n);
        in += static_cast<size_t>(n) * in_bytes;
        remaining -= n;
        const long long skip = std::min<long long>(std::max(pad, 0), remaining);
        in += skip;
        remaining -= skip;
    }
    if (!eps->compress)
        return;
    std::vector<unsigned char> coded;
    coded.reserve(seq.size() / 4 + 64);
    if (runs == Runs::gray) {
        const size_t row = width > 0 ? static_cast<size_t>(width) : std::max<size_t>(seq.size(), 1);
        for (size_t at = 0; at < seq.size(); at += row)
            gray_runs(seq.data() + at, std::min(row, seq.size() - at), coded);
    } else {
        packet_runs<OutBytes>(seq, coded);
    }
    hex_lines(eps, fp, coded);
}

}   // namespace

}   // namespace vok::eps

using vok::eps::Runs;
using vok::eps::write_pixels;

extern "C" {

void eps_writePix(EPSPtr eps, FILE *fp, const unsigned char *pix, int npix, int width, int pad)
{
    const Runs runs = eps->colorClass == EPS_GRAYSCALE ? Runs::gray : Runs::packets;
    write_pixels<36, 1, true, true>(eps, fp, pix, npix, width, pad, 1, runs,
                                    [](const unsigned char *in, auto n, unsigned char *out) {
                                        std::memcpy(out, in, static_cast<size_t>(n));
                                    });
}

void eps_writeMono(EPSPtr eps, FILE *fp, const unsigned char *pix, int npix, int width, int pad)
{
    std::array<unsigned char, 256> gray;
    const EPSColormap &cm = eps->colormap;
    for (int v = 0; v < 256; v++)
        gray[v] = static_cast<unsigned char>(vok::eps::gray_of(cm.red[v], cm.green[v], cm.blue[v]));
    write_pixels<36, 1, true>(eps, fp, pix, npix, width, pad, 1, Runs::gray,
                              [&gray](const unsigned char *in, auto n, unsigned char *out) {
                                  for (int i = 0; i < n; i++)
                                      out[i] = gray[in[i]];
                              });
}

void eps_writeMonoRGB(EPSPtr eps, FILE *fp, const unsigned char *pix, int npix, int width, int depth, int pad)
{
    const int in_bytes = depth > 23 ? 4 : 3;
    write_pixels<36, 1, false>(eps, fp, pix, npix, width, pad, in_bytes, Runs::gray,
                               [in_bytes](const unsigned char *in, auto n, unsigned char *out) {
                                   for (int i = 0; i < n; i++, in += in_bytes)
                                       out[i] =
                                           static_cast<unsigned char>(vok::eps::gray_of(in[0], in[1], in[2]));
                               });
}

void eps_writeRGB(EPSPtr eps, FILE *fp, const unsigned char *pix, int npix, int width, int depth, int pad)
{
    if (depth > 23) {
        write_pixels<12, 3, true>(eps, fp, pix, npix, width, pad, 4, Runs::packets,
                                  [](const unsigned char *in, auto n, unsigned char *out) {
                                      for (int i = 0; i < n; i++, in += 4, out += 3)
                                          std::memcpy(out, in, 3);
                                  });
        return;
    }
    const EPSColormap &cm = eps->colormap;
    write_pixels<12, 3, true>(eps, fp, pix, npix, width, pad, 1, Runs::packets,
                              [&cm](const unsigned char *in, auto n, unsigned char *out) {
                                  for (int i = 0; i < n; i++, out += 3) {
                                      out[0] = cm.red[in[i]];
                                      out[1] = cm.green[in[i]];
                                      out[2] = cm.blue[in[i]];
                                  }
                              });
}

void eps_flushPix(EPSPtr eps, FILE *fp)
{
    vok::eps::flush_buffer(eps, fp);
}

}   // extern "C"
