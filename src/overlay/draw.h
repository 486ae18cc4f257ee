// Drawing inside the overlay layer: the tables and pattern state of the
// raster primitives, bit unpacking for stroke words, and the recording of a
// marker (read its rectangle, draw, write back, keep both copies).
//
// The primitives and the drawing workers themselves are vok_ functions,
// declared in vok.h.  Nothing here is exported from libvok.so; the tests
// reach it through the static archive of the same objects.
#pragma once

#include <array>
#include <cstdint>

#include "vok.h"

namespace vok::overlay {

// One byte per pixel step: 1 draws, 0 leaves the pixel.
inline constexpr std::array<unsigned char, 12> dash_pattern = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0};
inline constexpr std::array<unsigned char, 6> dot_pattern = {1, 1, 0, 0, 0, 0};
inline constexpr std::array<unsigned char, 19> dotdash_pattern = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0,
                                                                  0, 0, 1, 1, 0, 0, 0, 0, 0};

// -sin((2i+1)pi/48) and -cos((2i+1)pi/48): the first quarter of a circle.
inline constexpr std::array<double, 12> UnitCircleX = {
    -0.06540312923014, -0.19509032201613, -0.32143946530316, -0.44228869021900,
    -0.55557023301960, -0.65934581510007, -0.75183980747898, -0.83146961230255,
    -0.89687274153269, -0.94693012949511, -0.98078528040323, -0.99785892323860};
inline constexpr std::array<double, 12> UnitCircleY = {
    -0.99785892323860, -0.98078528040323, -0.94693012949511, -0.89687274153269,
    -0.83146961230255, -0.75183980747898, -0.65934581510007, -0.55557023301960,
    -0.44228869021900, -0.32143946530316, -0.19509032201613, -0.06540312923014};
// -sin((2i+1)pi/64) and -cos((2i+1)pi/64): the first quarter of an ellipse.
inline constexpr std::array<double, 16> UnitEllipseX = {
    -0.04906767432742, -0.14673047445536, -0.24298017990326, -0.33688985339222,
    -0.42755509343028, -0.51410274419322, -0.59569930449243, -0.67155895484702,
    -0.74095112535496, -0.80320753148064, -0.85772861000027, -0.90398929312344,
    -0.94154406518302, -0.97003125319454, -0.98917650996478, -0.99879545620517};
inline constexpr std::array<double, 16> UnitEllipseY = {
    -0.99879545620517, -0.98917650996478, -0.97003125319454, -0.94154406518302,
    -0.90398929312344, -0.85772861000027, -0.80320753148064, -0.74095112535496,
    -0.67155895484702, -0.59569930449243, -0.51410274419322, -0.42755509343028,
    -0.33688985339222, -0.24298017990326, -0.14673047445536, -0.04906767432742};

inline constexpr int kCirclePoints = 48;
inline constexpr int kEllipsePoints = 64;

// bitmask[n] = 2^n - 1.
inline constexpr std::array<std::uint32_t, 33> bitmask = [] {
    std::array<std::uint32_t, 33> m{};
    for (int n = 0; n < 32; n++)
        m[n] = (std::uint32_t{1} << n) - 1;
    m[32] = 0xFFFFFFFFu;
    return m;
}();

// The n-bit field of word starting at bit number bit (1 = least significant).
// Out-of-range bit numbers or widths give 0 rather than an undefined shift.
inline int bitupk(unsigned int word, int bit, int n)
{
    if (bit < 1 || bit > 32 || n < 0 || n > 32)
        return 0;
    return static_cast<int>((word >> (bit - 1)) & bitmask[n]);
}

// Positions in the three patterns; they carry over from one call to the
// next.  sv_ keep a counter across the passes of a thick line, p_ hold all
// three as the first pass left them.  Process-wide, like the display lists.
extern int dash, dot, dotdash;
extern int sv_dash, sv_dot, sv_dotdash;
extern int p_dash, p_dot, p_dotdash;

// Sets the pattern counter of a patterned style (1, 2, 3) to 0; other
// styles have none.
void reset_pattern(int style);

// A patterned polyline through npts vertices, as vok_doDashedLine draws it;
// closed adds the segment back to the first vertex (npts + 1 vertices in
// the trace line) without copying the vertices.
void dashed_outline(unsigned char *ras, int color, int width, int style, const int *xs, const int *ys,
                    int npts, bool closed, int lx, int ly, int nx, int ny);

// ---------------------------------------------------------------- recording

// The marker's rectangle, computed wide so that sizes from outside input
// cannot overflow before they are checked.
struct Rect {
    long long lx, ly, nx, ny;
};

// Draws a marker into its working raster (lx, ly, nx, ny as recorded).
using DrawFn = void (*)(void *context, unsigned char *ras, int lx, int ly, int nx, int ny);

// Records mk by the marker protocol: checks the rectangle (refused with a
// message naming op when it does not fit an int raster), reads it from the
// current frame into a zero-filled working raster, keeps the copy before
// in refpix, appends mk to the current frame's list, draws, keeps the copy
// after in markpix and writes the raster back.  Takes ownership of mk.
// Returns 0, or 1 when refused or the read failed (mk freed, nothing
// recorded) or the write failed (mk stays recorded).
int record_marker_with(VOKPtr vok, MarkerPtr mk, const char *op, Rect rect, DrawFn draw, void *context);

template <class Draw>
int record_marker(VOKPtr vok, MarkerPtr mk, const char *op, Rect rect, Draw &&draw)
{
    return record_marker_with(
        vok, mk, op, rect,
        [](void *c, unsigned char *ras, int lx, int ly, int nx, int ny) {
            (*static_cast<Draw *>(c))(ras, lx, ly, nx, ny);
        },
        &draw);
}

// Frees a record that is in no list (one whose recording failed).  Lives
// with the list helpers, so every free of a marker passes one place.
void discard_marker(MarkerPtr mk);

// True for a handle that vok_open returned and vok_close has not freed,
// with a connection and a current frame of 1 to 16.  Marker calls refuse
// any other with status 1 before touching anything.
bool usable_handle(VOKPtr vok);

// Prints "Error: <op>: <why>.\n" to standard error: the one form in which
// marker calls refuse their arguments.
void refuse(const char *op, const char *why);

}   // namespace vok::overlay
