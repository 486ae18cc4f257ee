// Marker records and the per-frame display lists that own them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "overlay/draw.h"
#include "vok.h"

extern "C" {

// The ends of each frame's doubly linked list, both null when it is empty. Frames count from 1, so
// frame 1 is at index 0.
MarkerPtr DLHead[MAX_FRAMES];
MarkerPtr DLTail[MAX_FRAMES];
// Raised whenever new_marker or free_marker runs. Code that remembers a marker pointer can compare
// a saved count to learn that markers have come or gone since, even if an address was used again.
unsigned long DLGeneration;

}   // extern "C"

namespace {

// The zeroed record has null pointers for all it may own, so free_marker can take it at any later
// stage of construction.
MarkerPtr new_marker(short type)
{
    auto *mk = static_cast<MarkerPtr>(std::calloc(1, sizeof(Marker)));
    if (mk)
        mk->type = type;
    DLGeneration++;
    return mk;
}

// Frees the marker with everything it owns but does not unlink it: the callers take it out of its
// list first. mk must not be null.
void free_marker(MarkerPtr mk)
{
    std::free(mk->xp);
    std::free(mk->yp);
    std::free(mk->str);
    std::free(mk->refpix);
    std::free(mk->markpix);
    std::free(mk);
    DLGeneration++;
}

// A null string is copied as an empty one, so a null result means only that memory ran out, which
// is how with_string reads it.
char *copy_string(const char *s)
{
    if (!s)
        s = "";
    std::size_t n = std::strlen(s) + 1;
    auto *d = static_cast<char *>(std::malloc(n));
    if (d)
        std::memcpy(d, s, n);
    return d;
}

// Stores n vertices in owned arrays; false (nothing kept) when out of memory.
bool set_vertices(MarkerPtr mk, const int *xs, const int *ys, int n)
{
    // When just one of the two allocations succeeds, that array stays attached to mk, and
    // with_vertices releases it through free_marker.
    mk->xp = static_cast<int *>(std::calloc(static_cast<std::size_t>(n), sizeof(int)));
    mk->yp = static_cast<int *>(std::calloc(static_cast<std::size_t>(n), sizeof(int)));
    if (!mk->xp || !mk->yp)
        return false;
    std::memcpy(mk->xp, xs, static_cast<std::size_t>(n) * sizeof(int));
    std::memcpy(mk->yp, ys, static_cast<std::size_t>(n) * sizeof(int));
    mk->npts = n;
    return true;
}

// A new marker of the given type at (x, y) in one colour; all else zero until set.
MarkerPtr placed_marker(short type, int x, int y, int color)
{
    MarkerPtr mk = new_marker(type);
    if (!mk)
        return nullptr;
    mk->x = x;
    mk->y = y;
    mk->color = color;
    return mk;
}

// The same for shapes drawn with a line, which also carry its width and style.
MarkerPtr outline_marker(short type, int x, int y, int color, int linewidth, int linestyle)
{
    MarkerPtr mk = placed_marker(type, x, y, color);
    if (!mk)
        return nullptr;
    mk->linewidth = linewidth;
    mk->linestyle = linestyle;
    return mk;
}

// Gives mk its own copy of s; on failure frees mk and yields nullptr.
MarkerPtr with_string(MarkerPtr mk, const char *s)
{
    if (!mk)
        return nullptr;
    if (!(mk->str = copy_string(s))) {
        free_marker(mk);
        return nullptr;
    }
    return mk;
}

// Gives mk its own vertex arrays; on failure frees mk and yields nullptr.
MarkerPtr with_vertices(MarkerPtr mk, const int *xs, const int *ys, int n)
{
    if (!mk)
        return nullptr;
    if (!set_vertices(mk, xs, ys, n)) {
        free_marker(mk);
        return nullptr;
    }
    return mk;
}

// The helpers pass a null marker along, so one test at the end covers a failure at any step. The
// first point also becomes the marker's x and y.
MarkerPtr two_point(short type, int x1, int y1, int x2, int y2, int color, int linewidth, int linestyle)
{
    const int xs[2] = {x1, x2}, ys[2] = {y1, y2};
    MarkerPtr mk = with_vertices(outline_marker(type, x1, y1, color, linewidth, linestyle), xs, ys, 2);
    // Lines and boxes carry their two points in xp/yp but no vertex count.
    if (mk)
        mk->npts = 0;
    return mk;
}

MarkerPtr vertex_marker(short type, int *xs, int *ys, int npts, int fill, int color, int linewidth,
                        int linestyle)
{
    // Tested before xs[0] and ys[0] are read below; at least one vertex is needed to place the
    // marker.
    if (!xs || !ys || npts < 1)
        return nullptr;
    MarkerPtr mk =
        with_vertices(outline_marker(type, xs[0], ys[0], color, linewidth, linestyle), xs, ys, npts);
    if (mk)
        mk->fill = fill;
    return mk;
}

}   // namespace

namespace vok::overlay {

// For a marker that is not linked into a display list, since no neighbour, head or tail is
// adjusted here.
void discard_marker(MarkerPtr mk)
{
    if (mk)
        free_marker(mk);
}

}   // namespace vok::overlay

extern "C" {

// Like the other init functions, returns a marker that belongs to no list yet, or null when memory
// runs out. It joins a frame through vok_insertMarker, which makes the list its owner.
MarkerPtr vok_initPointMarker(int x, int y, int number, int size, int pt_type, int color)
{
    MarkerPtr mk = placed_marker(MK_POINT, x, y, color);
    if (!mk)
        return nullptr;
    mk->number = number;
    mk->size = size;
    mk->pt_type = pt_type;
    return mk;
}

// Has the same type as a numbered point but carries a string and leaves number at 0. The string is
// never null, as a null label becomes an empty copy.
MarkerPtr vok_initPointLabelMarker(int x, int y, const char *label, int size, int pt_type, int color,
                                   int font)
{
    MarkerPtr mk = with_string(placed_marker(MK_POINT, x, y, color), label);
    if (!mk)
        return nullptr;
    mk->size = size;
    mk->pt_type = pt_type;
    mk->font = font;
    return mk;
}

MarkerPtr vok_initLineMarker(int x1, int y1, int x2, int y2, int color, int linewidth, int linestyle)
{
    return two_point(MK_LINE, x1, y1, x2, y2, color, linewidth, linestyle);
}

MarkerPtr vok_initBoxMarker(int x1, int y1, int x2, int y2, int fill, int color, int linewidth, int linestyle)
{
    MarkerPtr mk = two_point(MK_BOX, x1, y1, x2, y2, color, linewidth, linestyle);
    if (mk)
        mk->fill = fill;
    return mk;
}

// The vertices are copied, so the caller keeps its arrays. Null arrays or npts below 1 give a null
// marker, and fill is fixed at 0 for this shape.
MarkerPtr vok_initPolylineMarker(int *xs, int *ys, int npts, int color, int linewidth, int linestyle)
{
    return vertex_marker(MK_POLYLINE, xs, ys, npts, 0, color, linewidth, linestyle);
}

MarkerPtr vok_initPolygonMarker(int *xs, int *ys, int npts, int fill, int color, int linewidth, int linestyle)
{
    return vertex_marker(MK_POLYGON, xs, ys, npts, fill, color, linewidth, linestyle);
}

MarkerPtr vok_initCircleMarker(int x, int y, int radius, int fill, int color, int linewidth, int linestyle)
{
    MarkerPtr mk = outline_marker(MK_CIRCLE, x, y, color, linewidth, linestyle);
    if (!mk)
        return nullptr;
    mk->radius = radius;
    mk->fill = fill;
    return mk;
}

MarkerPtr vok_initCircAnnMarker(int x, int y, int radius, int nannuli, int sep, int color, int linewidth,
                                int linestyle)
{
    MarkerPtr mk = outline_marker(MK_CIRCANN, x, y, color, linewidth, linestyle);
    if (!mk)
        return nullptr;
    mk->radius = radius;
    mk->nannuli = nannuli;
    mk->sep = sep;
    return mk;
}

MarkerPtr vok_initEllipseMarker(int x, int y, int xrad, int yrad, double ang, int fill, int color,
                                int linewidth, int linestyle)
{
    MarkerPtr mk = outline_marker(MK_ELLIPSE, x, y, color, linewidth, linestyle);
    if (!mk)
        return nullptr;
    mk->xrad = xrad;
    mk->yrad = yrad;
    mk->ang = static_cast<float>(ang);
    mk->fill = fill;
    return mk;
}

MarkerPtr vok_initEllAnnMarker(int x, int y, int xrad, int yrad, double ang, int nannuli, int sep, int color,
                               int linewidth, int linestyle)
{
    MarkerPtr mk = outline_marker(MK_ELLIPANN, x, y, color, linewidth, linestyle);
    if (!mk)
        return nullptr;
    mk->xrad = xrad;
    mk->yrad = yrad;
    mk->ang = static_cast<float>(ang);
    mk->nannuli = nannuli;
    mk->sep = sep;
    return mk;
}

// The text is copied before the other fields are set, so on failure the marker is already freed
// and null is returned.
MarkerPtr vok_initTextMarker(int x, int y, const char *text, double size, int color, int font, int textwidth)
{
    MarkerPtr mk = with_string(placed_marker(MK_TEXT, x, y, color), text);
    if (!mk)
        return nullptr;
    mk->txsize = static_cast<float>(size);
    mk->font = font;
    mk->textwidth = textwidth;
    return mk;
}

// A null marker is ignored, so the result of an init function can be passed on without a test.
void vok_initMarkPos(MarkerPtr mk, int nx, int ny, int lx, int ly)
{
    if (!mk)
        return;
    mk->nx = nx;
    mk->ny = ny;
    mk->lx = lx;
    mk->ly = ly;
}

// Frees mk and all markers after it; those before it stay. In a list A B C D, passing C frees C
// and D, and B becomes the tail. Passing the head empties the frame.
int vok_freeDisplayList(VOKPtr vok, MarkerPtr mk)
{
    if (vok_debug)
        std::printf("[vok_freeDisplayList]\n");
    if (!mk)
        return 0;

    // The marker's own list, not the current frame's: walk back to its head.
    MarkerPtr head = mk;
    while (head->back)
        head = head->back;
    int frame = -1;
    // The frame is found by comparing heads. If none matches, frame stays -1: the markers are
    // still freed, but no head or tail is changed.
    for (int i = 0; i < MAX_FRAMES; i++)
        if (DLHead[i] == head) {
            frame = i;
            break;
        }

    // The remaining list is cut off and its ends corrected before anything is freed, so it never
    // points at freed memory.
    MarkerPtr prev = mk->back;
    if (prev)
        prev->next = nullptr;
    if (frame >= 0) {
        if (prev) {
            DLTail[frame] = prev;
        } else {
            DLHead[frame] = nullptr;
            DLTail[frame] = nullptr;
        }
    }
    while (mk) {
        // Read before the marker is freed, because the link is gone afterwards.
        MarkerPtr next = mk->next;
        free_marker(mk);
        mk = next;
    }
    return 0;
}

// Links mk into the current frame's list, which then owns it. after must belong to that same list,
// since only this frame's tail is updated.
void vok_insertMarker(VOKPtr vok, MarkerPtr after, MarkerPtr mk)
{
    if (!vok || !mk || vok->frame < 1 || vok->frame > MAX_FRAMES)
        return;
    const int f = vok->frame - 1;
    // Without a predecessor mk becomes the frame's only marker, so this form is meant for an empty
    // list.
    if (!after) {
        mk->back = mk->next = nullptr;
        DLHead[f] = DLTail[f] = mk;
        return;
    }
    // mk takes over the link to the successor before after->next is changed. Putting B after A in
    // the list A C sets B's two links, then C's back link, then A's next.
    mk->back = after;
    mk->next = after->next;
    if (after->next)
        after->next->back = mk;
    after->next = mk;
    if (DLTail[f] == after)
        DLTail[f] = mk;
}

// mk must be in the current frame's list, because a missing neighbour means that this frame's head
// or tail is moved. The pointer is invalid after the call.
void vok_removeMarker(VOKPtr vok, MarkerPtr mk)
{
    if (!vok || !mk || vok->frame < 1 || vok->frame > MAX_FRAMES)
        return;
    const int f = vok->frame - 1;
    // For a sole marker both links are null, so head and tail both become null and the list is
    // empty.
    if (mk->back)
        mk->back->next = mk->next;
    else
        DLHead[f] = mk->next;
    if (mk->next)
        mk->next->back = mk->back;
    else
        DLTail[f] = mk->back;
    free_marker(mk);
}

}   // extern "C"
