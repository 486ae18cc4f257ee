// One EPS page: document header, prolog, image placement, pixel data,
// annotation and trailer, for the three output classes.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

#include "eps/eps_internal.h"

namespace {

// Grayscale pages with run-length data.  readrlestring reads one run into
// the given string and leaves the number of bytes it produced; readstring
// fills its string with whole runs.
const char *const EPSSimpleRLEProlog[] = {
    "/rlestr1 1 string def",
    "/readrlestring {",
    "  /rlestr exch def",
    "  currentfile rlestr1 readhexstring pop 0 get",
    "  dup 127 le {",
    "    1 add",
    "    currentfile rlestr 0 4 -1 roll getinterval readhexstring pop length",
    "  } {",
    "    256 exch sub",
    "    currentfile rlestr1 readhexstring pop 0 get",
    "    1 index 0 1 3 -1 roll 1 sub { rlestr exch 2 index put } for",
    "    pop",
    "  } ifelse",
    "} bind def",
    "/readstring {",
    "  /rlebuf exch def",
    "  0 {",
    "    dup rlebuf length ge { exit } if",
    "    dup rlebuf exch dup rlebuf length exch sub getinterval",
    "    readrlestring add",
    "  } loop",
    "  pop rlebuf",
    "} bind def",
};

// Pseudo-colour and RGB pages.  DisplayImage reads six parameter lines
// (translation, scale, columns and rows, rotation, class, compression) and
// draws the image that follows.  A packet is one colour: three bytes for
// direct colour, a colour-map index for pseudo-colour; in run-length data
// (compression 0) a count byte follows it and it stands for count + 1
// pixels, otherwise rows are read whole.
const char *const EPSColorProlog[] = {
    "%%BeginProlog",
    "/buffer 512 string def",
    "/byte 1 string def",
    "/color_packet 3 string def",
    "/pixels 768 string def",
    "/ReadLine { currentfile buffer readline pop } bind def",
    "/RunLength {",
    "  compression 0 eq { currentfile byte readhexstring pop 0 get 1 add } { 1 } ifelse",
    "} bind def",
    "/Gray {",
    "  dup 0 get 0.299 mul 1 index 1 get 0.587 mul add exch 2 get 0.114 mul add",
    "  0.5 add cvi",
    "} bind def",
    "/DirectClassPacket {",
    "  currentfile color_packet readhexstring pop pop",
    "  /run_length RunLength 3 mul def",
    "  0 3 run_length 1 sub { pixels exch color_packet putinterval } for",
    "  pixels 0 run_length getinterval",
    "} bind def",
    "/GrayDirectClassPacket {",
    "  currentfile color_packet readhexstring pop Gray /level exch def",
    "  /run_length RunLength def",
    "  0 1 run_length 1 sub { pixels exch level put } for",
    "  pixels 0 run_length getinterval",
    "} bind def",
    "/PseudoClassPacket {",
    "  currentfile byte readhexstring pop 0 get 3 mul colormap exch 3 getinterval",
    "  /color exch def",
    "  /run_length RunLength 3 mul def",
    "  0 3 run_length 1 sub { pixels exch color putinterval } for",
    "  pixels 0 run_length getinterval",
    "} bind def",
    "/GrayPseudoClassPacket {",
    "  currentfile byte readhexstring pop 0 get graymap exch get /level exch def",
    "  /run_length RunLength def",
    "  0 1 run_length 1 sub { pixels exch level put } for",
    "  pixels 0 run_length getinterval",
    "} bind def",
    "/PseudoClassRow {",
    "  currentfile scanline readhexstring pop pop",
    "  0 1 columns 1 sub {",
    "    dup 3 mul exch scanline exch get 3 mul colormap exch 3 getinterval",
    "    rgbline 3 1 roll putinterval",
    "  } for",
    "  rgbline",
    "} bind def",
    "/GrayPseudoClassRow {",
    "  currentfile scanline readhexstring pop pop",
    "  0 1 columns 1 sub { dup scanline exch get graymap exch get scanline 3 1 roll put } for",
    "  scanline",
    "} bind def",
    "/GrayDirectClassRow {",
    "  currentfile rgbline readhexstring pop pop",
    "  0 1 columns 1 sub {",
    "    dup 3 mul rgbline exch 3 getinterval Gray scanline 3 1 roll put",
    "  } for",
    "  scanline",
    "} bind def",
    "/ImageMatrix { [columns 0 0 rows neg 0 rows] } bind def",
    "/DirectClassImage {",
    "  columns 0 gt rows 0 gt and {",
    "    systemdict /colorimage known {",
    "      columns rows 8 ImageMatrix",
    "      compression 0 eq { { DirectClassPacket } } { { currentfile rgbline readhexstring pop } } ifelse",
    "      false 3 colorimage",
    "    } {",
    "      columns rows 8 ImageMatrix",
    "      compression 0 eq { { GrayDirectClassPacket } } { { GrayDirectClassRow } } ifelse",
    "      image",
    "    } ifelse",
    "  } if",
    "} bind def",
    "/PseudoClassImage {",
    "  ReadLine token pop /colors exch def pop",
    "  /colormap colors 3 mul string def",
    "  currentfile colormap readhexstring pop pop",
    "  /graymap colors string def",
    "  0 1 colors 1 sub { dup 3 mul colormap exch 3 getinterval Gray graymap 3 1 roll put } for",
    "  columns 0 gt rows 0 gt and {",
    "    systemdict /colorimage known {",
    "      columns rows 8 ImageMatrix",
    "      compression 0 eq { { PseudoClassPacket } } { { PseudoClassRow } } ifelse",
    "      false 3 colorimage",
    "    } {",
    "      columns rows 8 ImageMatrix",
    "      compression 0 eq { { GrayPseudoClassPacket } } { { GrayPseudoClassRow } } ifelse",
    "      image",
    "    } ifelse",
    "  } if",
    "} bind def",
    "/DisplayImage {",
    "  gsave",
    "  ReadLine token pop /x exch def token pop /y exch def pop",
    "  ReadLine token pop /x_scale exch def token pop /y_scale exch def pop",
    "  ReadLine token pop /columns exch def token pop /rows exch def pop",
    "  ReadLine token pop /rotated exch def pop",
    "  ReadLine token pop /class exch def pop",
    "  ReadLine token pop /compression exch def pop",
    "  x y translate",
    "  x_scale y_scale scale",
    "  rotated 1 eq { 0.5 0.5 translate  90 rotate  -0.5 -0.5 translate } if",
    "  /scanline columns string def",
    "  /rgbline columns 3 mul string def",
    "  class 1 eq { PseudoClassImage } { DirectClassImage } ifelse",
    "  grestore",
    "} bind def",
    "%%EndProlog",
    "%%Page:  1 1",
};

// The array length is deduced from the argument, so a prolog can gain or lose lines with no count
// to keep in step. Each line goes through %s, not as a format, because %%BeginProlog must keep
// both percent signs.
template <size_t N>
void write_lines(FILE *fp, const char *const (&lines)[N])
{
    for (const char *line : lines)
        std::fprintf(fp, "%s\n", line);
}

// Returns the layout it used, so that the placement written next agrees with the bounding box.
vok::eps::Layout common_header(EPSPtr eps, FILE *fp)
{
    const vok::eps::Layout l = vok::eps::layout_of(eps);
    // The box is the printed image plus a margin, wider when the page is annotated. On the 612 by
    // 792 page, an unturned, annotated 200 by 100 image at scale 1 lies at 206 356, so its box is
    // 176 296 436 516.
    const float mx = eps->annotate ? 30 : 10, my = eps->annotate ? 60 : 10;
    const int llx = l.llx - mx >= 0 ? static_cast<int>(l.llx - mx) : 0;
    const int lly = l.lly - my >= 0 ? static_cast<int>(l.lly - my) : 0;
    const int urx = static_cast<int>(l.scols + l.llx + 0.5 + mx);
    const int ury = static_cast<int>(l.srows + l.lly + 0.5 + my);
    const time_t now = std::time(nullptr);
    char when[64] = "\n";
    ctime_r(&now, when);
    std::fprintf(fp, "%%!PS-Adobe-3.0 EPSF-3.0\n");
    std::fprintf(fp, "%%%%Title: Dornview Screen Hardcopy\n");
    std::fprintf(fp, "%%%%Creator: Dornview\n");
    std::fprintf(fp, "%%%%CreationDate: %s", when);
    std::fprintf(fp, "%%%%BoundingBox: %d %d %d %d\n", llx, lly, urx, ury);
    std::fprintf(fp, "%%%%Pages: 1\n");
    std::fprintf(fp, "%%%%EndComments\n");
    return l;
}

}   // namespace

extern "C" {

// Writes everything up to the image operator, which takes its samples from the text that follows,
// so the pixel data must come straight after. The gsave opened here is closed by the grestore in
// eps_print.
void eps_simpleHeader(EPSPtr eps, FILE *fp)
{
    const vok::eps::Layout l = common_header(eps, fp);
    // Both branches define a readstring that takes a string and leaves it filled, so the image
    // procedure below serves run-length and plain hexadecimal data alike.
    if (eps->compress) {
        write_lines(fp, EPSSimpleRLEProlog);
    } else {
        std::fprintf(fp, "/readstring {\n");
        std::fprintf(fp, "  currentfile exch readhexstring pop\n");
        std::fprintf(fp, "} bind def\n");
    }
    // picstr holds one image row, a byte per pixel. With run-length data it is filled from whole
    // runs, so a run may not cross the end of a row.
    std::fprintf(fp, "/picstr %d string def\n", l.icols);
    std::fprintf(fp, "%%%%EndProlog\n");
    std::fprintf(fp, "%%%%Page: 1 1\n");
    std::fprintf(fp, "gsave\n");
    std::fprintf(fp, "%g %g translate\n", l.llx, l.lly);
    std::fprintf(fp, "%d %d scale\n", l.scols, l.srows);
    // Turning about the centre maps the unit square onto itself, so the image stays in the area
    // set by the scale above. layout_of has already exchanged the printed sides for a turned
    // image.
    if (l.turnflag)
        std::fprintf(fp, "0.5 0.5 translate  90 rotate  -0.5 -0.5 translate\n");
    std::fprintf(fp, "%d %d 8\n", l.icols, l.irows);
    // The matrix puts the first row on top: with 40 rows, y = 1 gives -40 + 40 = 0, the first row,
    // and y = 0 gives 40, the bottom edge.
    std::fprintf(fp, "[ %d 0 0 -%d 0 %d ]\n", l.icols, l.irows, l.irows);
    std::fprintf(fp, "{ picstr readstring }\n");
    std::fprintf(fp, "image\n");
}

// After this header comes the colour table for pseudo-colour, or the pixels at once for RGB. The
// dictionary opened by begin stays open until the end in eps_writeTrailer.
void eps_colorHeader(EPSPtr eps, FILE *fp)
{
    const vok::eps::Layout l = common_header(eps, fp);
    write_lines(fp, EPSColorProlog);
    std::fprintf(fp, "userdict begin\n");
    std::fprintf(fp, "%%%%BeginData:\n");
    std::fprintf(fp, "DisplayImage\n");
    // DisplayImage takes these values line by line, so their order and the line breaks must match
    // its ReadLine calls. The last value runs opposite to eps->compress: 0 announces run-length
    // data, 1 plain rows.
    std::fprintf(fp, "%d %d\n%u %u\n%u %u\n%d\n%d\n%d\n", static_cast<int>(l.llx), static_cast<int>(l.lly),
                 static_cast<unsigned>(l.scols), static_cast<unsigned>(l.srows),
                 static_cast<unsigned>(eps->width), static_cast<unsigned>(eps->height), l.turnflag,
                 eps->colorClass == EPS_PSEUDOCOLOR ? 1 : 0, eps->compress ? 0 : 1);
}

// Writes what PseudoClassImage reads: a line with the entry count, then three bytes per entry. All
// 256 entries are written whatever ncolors says, so every pixel byte is a valid index.
void eps_writeCmap(const EPSColormap *cm, FILE *fp)
{
    std::fprintf(fp, "256\n");
    for (int i = 0; i < 256; i++) {
        std::fprintf(fp, "%02x%02x%02x", cm->red[i], cm->green[i], cm->blue[i]);
        // Ten entries make a line of 60 digits; the last line holds the six entries 250 to 255 and
        // is ended by the second test.
        if (i % 10 == 9 || i == 255)
            std::fprintf(fp, "\n");
    }
}

void eps_simpleTrailer(FILE *fp)
{
    std::fprintf(fp, "showpage\n");
}

// Closes what eps_colorHeader opened: EndData answers BeginData, and end takes userdict off the
// dictionary stack.
void eps_writeTrailer(FILE *fp)
{
    std::fprintf(fp, "\n");
    std::fprintf(fp, "showpage\n");
    std::fprintf(fp, "%%%%EndData\n");
    std::fprintf(fp, "end\n");
    std::fprintf(fp, "%%%%PageTrailer\n");
    std::fprintf(fp, "%%%%Trailer\n");
    std::fprintf(fp, "%%%%EOF\n");
}

// Each colour class keeps the same order: header, pixels, flush, optional annotation, trailer. The
// annotation has to precede showpage to appear on this page.
int eps_print(EPSPtr eps, FILE *fp, unsigned char *pixels, int width, int height, int depth, int pad)
{
    const long long npix = static_cast<long long>(width) * height;
    // The product is formed in 64 bits and held to the int range, because the writers take the
    // count as an int: 65536 by 32768 is 2147483648, one too many. The signs are tested
    // separately, since two negative sides have a positive product.
    if (width < 0 || height < 0 || npix > INT_MAX) {
        errno = EINVAL;
        std::perror("eps_print: Invalid image size.");
        return 1;
    }
    // Stored before the header is written, because layout_of reads the image size from the record.
    // A refused size leaves the previous values in place.
    eps->width = width;
    eps->height = height;
    eps->pixnum = 0;
    const int n = static_cast<int>(npix);
    switch (eps->colorClass) {
    case EPS_GRAYSCALE:
        eps_simpleHeader(eps, fp);
        // For 8-bit pixels linearMap decides: it is 1 for the identity map of eps_init, where a
        // pixel's value is its own grey level, and 0 after eps_setCmap.
        if (depth != 8)
            eps_writeMonoRGB(eps, fp, pixels, n, width, depth, pad);
        else if (eps->colormap.linearMap)
            eps_writePix(eps, fp, pixels, n, width, pad);
        else
            eps_writeMono(eps, fp, pixels, n, width, pad);
        // The last digits may still wait in the line buffer; they must reach the file before the
        // PostScript text that follows.
        eps_flushPix(eps, fp);
        // Ends the image's scale and rotation before the annotation is drawn. The colour classes
        // need no such line, as DisplayImage has its own gsave and grestore.
        std::fprintf(fp, "grestore\n");
        if (eps->annotate)
            eps_annotate(eps, fp);
        eps_simpleTrailer(fp);
        break;
    case EPS_PSEUDOCOLOR:
    case EPS_RGB:
        eps_colorHeader(eps, fp);
        if (eps->colorClass == EPS_PSEUDOCOLOR) {
            eps_writeCmap(&eps->colormap, fp);
            eps_writePix(eps, fp, pixels, n, width, pad);
        } else {
            eps_writeRGB(eps, fp, pixels, n, width, depth, pad);
        }
        eps_flushPix(eps, fp);
        if (eps->annotate)
            eps_annotate(eps, fp);
        eps_writeTrailer(fp);
        break;
    default:
        errno = EINVAL;
        std::perror("Bad colorClass specification.");
        break;
    }
    // The caller gets the result of this flush, 0 or EOF, and the stream stays open.
    return std::fflush(fp);
}

}   // extern "C"
