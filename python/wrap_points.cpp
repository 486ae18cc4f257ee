// Python wrappers of text, point markers and coordinate files: one line a
// function.
#include "wrapper.h"

namespace vok::py {

namespace {

using H = Handle<>;

const PyMethodDef methods[] = {
    def<"ssiiii:vok_markCoordsFile", vok_markCoordsFile, Status, H, Str, Int, Int, Int, Int>(),
    def<"siiiiii:vok_markPoint", vok_markPoint, Status, H, Int, Int, Int, Int, Int, Int>(),
    def<"siisiii:vok_markPointLabel", vok_markPointLabel, Status, H, Int, Int, Str, Int, Int, Int>(),
    def<"siisffi:vok_markText", vok_markText, Status, H, Int, Int, Str, Float, Float, Int>(),
    def<"si:vok_setFont", vok_setFont, Nothing, H, Int>(),
    def<"si:vok_setTextWidth", vok_setTextWidth, Nothing, H, Int>(),
    def<"iisffiiisiiii:vok_doTextMarker", vok_doTextMarker, Status, Int, Int, Str, Float, Float,
        Int, Int, Int, Pointer<"_uchar_p">, Int, Int, Int, Int>(),
};

}  // namespace

std::span<const PyMethodDef> points_methods() { return methods; }

}  // namespace vok::py
