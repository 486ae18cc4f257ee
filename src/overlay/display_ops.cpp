// Display-list operations: the marker nearest a position, deleting it,
// erasing and redrawing a frame's markers.  Erasing writes a marker's
// saved "before" pixels, redrawing its saved "after" pixels.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "overlay/draw.h"

namespace {

using vok::overlay::usable_handle;

constexpr float kFar = 1e10f;

float euclid(double dx, double dy)
{
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

float distance(const Marker &m, int X, int Y)
{
    switch (m.type) {
    case MK_POINT:
    case MK_CIRCLE:
    case MK_CIRCANN:
    case MK_ELLIPSE:
    case MK_ELLIPANN:
    case MK_TEXT:
        return euclid(static_cast<double>(X) - m.x, static_cast<double>(Y) - m.y);
    case MK_LINE: {
        if (!m.xp || !m.yp)
            return kFar;
        // A vertical line has no slope: the distance is across x.
        if (m.xp[1] == m.xp[0])
            return static_cast<float>(std::fabs(static_cast<double>(X) - m.xp[0]));
        const double slope =
            (static_cast<double>(m.yp[1]) - m.yp[0]) / (static_cast<double>(m.xp[1]) - m.xp[0]);
        const double b = m.yp[0] - slope * m.xp[0];
        return static_cast<float>(std::fabs(slope * X - Y + b) / std::sqrt(slope * slope + 1));
    }
    case MK_BOX: {
        if (!m.xp || !m.yp)
            return kFar;
        const double x0 = m.xp[0], x1 = m.xp[1], y0 = m.yp[0], y1 = m.yp[1];
        // Corners as stored: a box given right to left has an empty x range.
        if (x0 <= X && X <= x1)
            return static_cast<float>(std::fmin(std::fabs(Y - y0), std::fabs(Y - y1)));
        if (y0 <= Y && Y <= y1)
            return static_cast<float>(std::fmin(std::fabs(X - x0), std::fabs(X - x1)));
        return kFar;
    }
    case MK_POLYLINE:
    case MK_POLYGON: {
        float best = kFar;
        for (int i = 0; m.xp && m.yp && i < m.npts; i++)
            best =
                std::fmin(best, euclid(static_cast<double>(X) - m.xp[i], static_cast<double>(Y) - m.yp[i]));
        return best;
    }
    default:
        return kFar;
    }
}

const char *type_name(short type)
{
    static const char *const names[] = {"point\t\t",    "line\t\t",   "box\t\t",     "polyline\t\t",
                                        "polygon\t\t",  "circle\t\t", "circann\t\t", "ellipse\t\t",
                                        "ellipann\t\t", "text\t\t"};
    return type >= 0 && type <= MK_TEXT ? names[type] : nullptr;
}

int erase(VOKPtr vok, MarkerPtr mk)
{
    return vok_writeSubRaster(vok, mk->lx, mk->ly, mk->nx, mk->ny, mk->refpix);
}

bool numbered_point(const Marker *m)
{
    return m && m->type == MK_POINT && m->number > 0;
}

}   // namespace

extern "C" {

MarkerPtr vok_findNearest(MarkerPtr list, int x, int y)
{
    MarkerPtr nearest = list;
    float best = kFar;
    for (MarkerPtr m = list; m; m = m->next) {
        const float d = distance(*m, x, y);
        if (d < best) {
            best = d;
            nearest = m;
        }
        if (vok_debug)
            std::printf("Marker type=%2d  dist=%g  mk_dist=%g  N=%d\n", m->type, best, d, nearest->type);
    }
    return nearest;
}

void vok_printDisplayList(VOKPtr vok, MarkerPtr list)
{
    // Addresses as integers of pointer width, in the columns of the old form.
    auto addr = [](const void *p) { return static_cast<intmax_t>(reinterpret_cast<intptr_t>(p)); };
    for (MarkerPtr m = list; m; m = m->next) {
        const char *name = type_name(m->type);
        if (!name)
            continue;
        std::printf("%smk=%jd back=%10jd  next=%10jd\n", name, addr(m), addr(m->back), addr(m->next));
    }
}

int vok_deleteMark(VOKPtr vok, int x, int y)
{
    if (vok_debug)
        std::printf("[vok_deleteMark] (%d,%d)\n", x, y);
    if (!usable_handle(vok))
        return 1;
    MarkerPtr head = DLHead[vok->frame - 1];
    if (!head)
        return 0;
    MarkerPtr mk = vok_findNearest(head, x, y);

    // A numbered point and its number label go together.  The label is a
    // text marker right after the point; any other marker there is not the
    // point's and stays.  The later of the two is erased first: its saved
    // pixels may hold part of the earlier.
    MarkerPtr companion = nullptr;
    if (numbered_point(mk) && mk->next && mk->next->type == MK_TEXT)
        companion = mk->next;
    else if (mk->type == MK_TEXT && numbered_point(mk->back))
        companion = mk->back;
    MarkerPtr later = companion && companion == mk->next ? companion : mk;
    MarkerPtr earlier = later == mk ? companion : mk;

    if (erase(vok, later) != 0)
        return 1;
    if (earlier && erase(vok, earlier) != 0)
        return 1;
    if (companion)
        vok_removeMarker(vok, companion);
    vok_removeMarker(vok, mk);
    return 0;
}

int vok_clearOverlay(VOKPtr vok)
{
    if (vok_debug)
        std::printf("[vok_clearOverlay]\n");
    if (!usable_handle(vok))
        return 1;
    const int f = vok->frame - 1;
    // Last drawn first: each marker's saved pixels are the frame as it was
    // just before it, so the frame ends as it was before the first.
    while (MarkerPtr mk = DLTail[f]) {
        if (erase(vok, mk) != 0)
            return 1;
        vok_removeMarker(vok, mk);
    }
    DLHead[f] = DLTail[f] = nullptr;
    return 0;
}

int vok_redrawOverlay(VOKPtr vok)
{
    if (vok_debug)
        std::printf("[vok_redrawOverlay]\n");
    if (!usable_handle(vok))
        return 1;
    for (MarkerPtr mk = DLHead[vok->frame - 1]; mk; mk = mk->next)
        if (vok_writeSubRaster(vok, mk->lx, mk->ly, mk->nx, mk->ny, mk->markpix) != 0)
            return 1;
    return 0;
}

void vok_beginDList(int) {}
void vok_endDList(int, int) {}
void vok_clearDList(int) {}
void vok_drawDList(int) {}

}   // extern "C"
