// Python wrappers of text, point markers and coordinate files: one line a
// function.
#include "wrapper.h"

namespace vok::py {

namespace {

using H = Handle<>;

// Formats, roles and parameter names run in parallel here too, but the order differs between
// functions: vok_markCoordsFile takes type before size, the two point calls size before type. All
// of these are plain ints, so a swapped pair would still parse. vok_doTextMarker has no handle,
// which makes x its argument 1; its 13 codes iisffiiisiiii match 13 roles, the s in ninth place
// being the raster pointer.
const PyMethodDef methods[] = {
    def<"ssiiii:vok_markCoordsFile", vok_markCoordsFile, Status, H, Str, Int, Int, Int, Int>(
        "vok, fname, type, size, color, label",
        "Draws a point marker at every x y pair of the file, numbered 1, 2, 3, ... when label "
        "is non-zero.  Returns 0, or 1 when the file cannot be read."),
    def<"siiiiii:vok_markPoint", vok_markPoint, Status, H, Int, Int, Int, Int, Int, Int>(
        "vok, x, y, number, size, type, color",
        "Draws a point marker of the shape bits type (M_PLUS, M_BOX, ...) at (x, y), with its "
        "number beside it when number is non-zero, and records it.  Returns the status."),
    def<"siisiii:vok_markPointLabel", vok_markPointLabel, Status, H, Int, Int, Str, Int, Int, Int>(
        "vok, x, y, label, size, type, color",
        "Draws a point marker at (x, y) with the text label beside it and records it.  "
        "Returns the status."),
    def<"siisffi:vok_markText", vok_markText, Status, H, Int, Int, Str, Float, Float, Int>(
        "vok, x, y, text, size, angle, color",
        "Draws text in the current font at (x, y), of the given size, turned by angle "
        "degrees, and records it.  Returns the status."),
    def<"si:vok_setFont", vok_setFont, Nothing, H, Int>(
        "vok, font", "Sets the font of later text (F_ROMAN ... F_BOLD).  Returns None."),
    def<"si:vok_setTextWidth", vok_setTextWidth, Nothing, H, Int>(
        "vok, width", "Sets the stroke width of later text.  Returns None."),
    def<"iisffiiisiiii:vok_doTextMarker", vok_doTextMarker, Status, Int, Int, Str, Float, Float, Int, Int,
        Int, Pointer<"_uchar_p">, Int, Int, Int, Int>(
        "x, y, text, size, angle, color, width, font, ras, lx, ly, nx, ny",
        "Renders text into the nx by ny raster ras (an _uchar_p pointer string) whose "
        "lower-left corner is image pixel (lx, ly).  Returns the status, 0 for success."),
};

}   // namespace

// The view covers static storage and so outlives the call; its length is the only mark of the end,
// as the table has no null entry.
std::span<const PyMethodDef> points_methods()
{
    // The entry count comes from the array type.
    return methods;
}

}   // namespace vok::py
