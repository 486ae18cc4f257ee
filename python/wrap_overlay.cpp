// Python wrappers of the overlay: geometric markers, line settings and the
// display-list calls, one line a function.
#include "wrapper.h"

namespace vok::py {

namespace {

using H = Handle<>;
using IntArray = Pointer<"_int_p">;

const PyMethodDef methods[] = {
    def<"si:vok_mapFrame", vok_mapFrame, Status, H, Int>(),
    def<"siiiii:vok_markLine", vok_markLine, Status, H, Int, Int, Int, Int, Int>(),
    def<"siiiiii:vok_markBox", vok_markBox, Status, H, Int, Int, Int, Int, Int, Int>(),
    def<"sssiii:vok_markPolygon", vok_markPolygon, Status, H, IntArray, IntArray, Int, Int, Int>(),
    def<"sssii:vok_markPolyline", vok_markPolyline, Status, H, IntArray, IntArray, Int, Int>(),
    def<"siiiii:vok_markCircle", vok_markCircle, Status, H, Int, Int, Int, Int, Int>(),
    def<"siiiiii:vok_markCircAnnuli", vok_markCircAnnuli, Status, H, Int, Int, Int, Int, Int, Int>(),
    def<"siiiifii:vok_markEllipse", vok_markEllipse, Status, H, Int, Int, Int, Int, Float, Int, Int>(),
    def<"siiiifiii:vok_markEllipAnnuli", vok_markEllipAnnuli, Status, H, Int, Int, Int, Int, Float,
        Int, Int, Int>(),
    def<"si:vok_setLineWidth", vok_setLineWidth, Nothing, H, Int>(),
    def<"si:vok_setLineStyle", vok_setLineStyle, Nothing, H, Int>(),
    def<"sii:vok_deleteMark", vok_deleteMark, Status, H, Int, Int>(),
    def<"s:vok_clearOverlay", vok_clearOverlay, Status, H>(),
    def<"s:vok_redrawOverlay", vok_redrawOverlay, Status, H>(),
    def<"i:vok_beginDList", vok_beginDList, Nothing, Int>(),
    def<"i:vok_drawDList", vok_drawDList, Nothing, Int>(),
    def<"i:vok_clearDList", vok_clearDList, Nothing, Int>(),
    def<"ii:vok_endDList", vok_endDList, Nothing, Int, Int>(),
    def<"ss:vok_freeDisplayList", vok_freeDisplayList, Status, H, Pointer<"_MarkerPtr">>(),
};

}  // namespace

std::span<const PyMethodDef> overlay_methods() { return methods; }

}  // namespace vok::py
