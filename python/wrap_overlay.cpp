// Python wrappers of the overlay: geometric markers, line settings and the
// display-list calls, one line a function.
#include "wrapper.h"

namespace vok::py {

namespace {

using H = Handle<>;
using IntArray = Pointer<"_int_p">;

// Each entry states its arguments three times, and the three must agree in number and order: the
// parse format, the role types and the parameter list of the docstring. In a format, s reads a str
// (a handle, an int array or a marker), i an int and f a float, and the text after the colon is
// the name Python puts into argument errors. vok_markEllipse, for example, has siiiifii for H,
// four Int, one Float and two Int, which are vok, x, y, xrad, yrad, angle, fill and color.
const PyMethodDef methods[] = {
    def<"si:vok_mapFrame", vok_mapFrame, Status, H, Int>(
        "vok, frame",
        "Makes frame current and ready for markers drawn in image coordinates, also on an "
        "image another program displayed.  Returns 0."),
    def<"siiiii:vok_markLine", vok_markLine, Status, H, Int, Int, Int, Int, Int>(
        "vok, x1, y1, x2, y2, color",
        "Draws a line from (x1, y1) to (x2, y2) in image pixels and records it in the frame's "
        "display list.  Returns the status, 0 for success."),
    def<"siiiiii:vok_markBox", vok_markBox, Status, H, Int, Int, Int, Int, Int, Int>(
        "vok, x1, y1, x2, y2, fill, color",
        "Draws a box with corners (x1, y1) and (x2, y2), filled when fill is non-zero, and "
        "records it.  Returns the status."),
    def<"sssiii:vok_markPolygon", vok_markPolygon, Status, H, IntArray, IntArray, Int, Int, Int>(
        "vok, xs, ys, npts, fill, color",
        "Draws the closed polygon of the npts vertices in the int arrays xs and ys (_int_p "
        "pointer strings), filled when fill is non-zero, and records it.  Returns the status."),
    def<"sssii:vok_markPolyline", vok_markPolyline, Status, H, IntArray, IntArray, Int, Int>(
        "vok, xs, ys, npts, color",
        "Draws the open line through the npts vertices in the int arrays xs and ys (_int_p "
        "pointer strings) and records it.  Returns the status."),
    def<"siiiii:vok_markCircle", vok_markCircle, Status, H, Int, Int, Int, Int, Int>(
        "vok, x, y, radius, fill, color",
        "Draws a circle around (x, y), filled when fill is non-zero, and records it.  Returns "
        "the status."),
    def<"siiiiii:vok_markCircAnnuli", vok_markCircAnnuli, Status, H, Int, Int, Int, Int, Int, Int>(
        "vok, x, y, radius, nannuli, sep, color",
        "Draws nannuli concentric circles around (x, y) from radius on, sep pixels apart, and "
        "records them.  Returns the status."),
    def<"siiiifii:vok_markEllipse", vok_markEllipse, Status, H, Int, Int, Int, Int, Float, Int, Int>(
        "vok, x, y, xrad, yrad, angle, fill, color",
        "Draws an ellipse around (x, y) with radii xrad and yrad, turned by angle degrees, "
        "filled when fill is non-zero, and records it.  Returns the status."),
    def<"siiiifiii:vok_markEllipAnnuli", vok_markEllipAnnuli, Status, H, Int, Int, Int, Int, Float, Int, Int,
        Int>("vok, x, y, xrad, yrad, angle, nannuli, sep, color",
             "Draws nannuli concentric ellipses around (x, y), sep pixels apart, and records them. "
             "Returns the status."),
    def<"si:vok_setLineWidth", vok_setLineWidth, Nothing, H, Int>(
        "vok, width", "Sets the line width of later markers.  Returns None."),
    def<"si:vok_setLineStyle", vok_setLineStyle, Nothing, H, Int>(
        "vok, style", "Sets the line style of later markers (L_SOLID ... L_SHADOW).  Returns None."),
    def<"sii:vok_deleteMark", vok_deleteMark, Status, H, Int, Int>(
        "vok, x, y",
        "Erases the marker of the current frame nearest (x, y) and removes it from the "
        "display list.  Returns the status, 0 for success."),
    def<"s:vok_clearOverlay", vok_clearOverlay, Status, H>(
        "vok",
        "Erases every marker of the current frame, last drawn first, and empties its display "
        "list.  Returns the status."),
    def<"s:vok_redrawOverlay", vok_redrawOverlay, Status, H>(
        "vok", "Draws every marker of the current frame's display list again.  Returns the status."),
    def<"i:vok_beginDList", vok_beginDList, Nothing, Int>(
        "n", "Does nothing (kept for old callers).  Returns None."),
    def<"i:vok_drawDList", vok_drawDList, Nothing, Int>(
        "n", "Does nothing (kept for old callers).  Returns None."),
    def<"i:vok_clearDList", vok_clearDList, Nothing, Int>(
        "n", "Does nothing (kept for old callers).  Returns None."),
    def<"ii:vok_endDList", vok_endDList, Nothing, Int, Int>(
        "n, m", "Does nothing (kept for old callers).  Returns None."),
    def<"ss:vok_freeDisplayList", vok_freeDisplayList, Status, H, MarkerArg>(
        "vok, marker",
        "Frees marker (a _MarkerPtr in a display list, or \"NULL\") and every marker after it "
        "in its list; nothing is erased from the display.  Returns 0."),
};

}   // namespace

// Hands out a view of the table, not a copy. The array has static storage, so the span and the
// entries behind it stay valid until the program ends, and a caller may keep pointers to them. The
// table holds no closing null entry: a caller that passes the entries to Python, which looks for
// such an entry at the end of a method table, has to add it after the last one.
std::span<const PyMethodDef> overlay_methods()
{
    // The span takes its length from the array type, so a new def line above is counted without a
    // number to update here. This works only while methods is a true array; a plain pointer to the
    // first entry would not convert.
    return methods;
}

}   // namespace vok::py
