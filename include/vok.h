/*
 * vok.h -- the public interface of the vok image-display client library.
 *
 * Every exported function, record and constant of libvok is declared here.
 * Results are int status values (0 success, 1 failure) unless stated;
 * buffers handed to the caller come from malloc and are released with free.
 */
#ifndef VOK_H
#define VOK_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library is built with hidden visibility; what this header declares
 * is its exported interface. */
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

/* ------------------------------------------------------------------ */
/* Constants                                                           */
/* ------------------------------------------------------------------ */

#define VOK_VERSION     "VOK V1.7 04/28/99"

#define MAX_FBCONFIG    128     /* frame-buffer configuration slots */
#define MAX_FRAMES      16      /* frames of a display server */

#define DEF_CONTRAST    0.25
#define DEF_NSAMPLE     600
#define DEF_NSAMPLINES  (-1)

#define INDEF           (-999)  /* undefined display-range limit */
#define FB_AUTO         (-1)    /* let the pipeline choose the configuration */

/* Greyscale transfers (VOK.ztrans). */
#define VOK_UNITARY     0
#define VOK_LINEAR      1
#define VOK_LOG         2

/* Connection domains (IMD.domain). */
#define IMD_UNIX        10
#define IMD_INET        11
#define IMD_FIFO        12

/* Overlay colours: display values 202 to 217. */
#define C_BLACK         202
#define C_WHITE         203
#define C_RED           204
#define C_GREEN         205
#define C_BLUE          206
#define C_YELLOW        207
#define C_CYAN          208
#define C_MAGENTA       209
#define C_CORAL         210
#define C_MAROON        211
#define C_ORANGE        212
#define C_KHAKI         213
#define C_ORCHID        214
#define C_TURQUOISE     215
#define C_VIOLET        216
#define C_WHEAT         217

/* Point-marker shape bits. */
#define M_FILL          1
#define M_POINT         2
#define M_BOX           4
#define M_PLUS          8
#define M_CROSS         16
#define M_DIAMOND       32
#define M_CIRCLE        64
#define M_STAR          128
#define M_HLINE         256
#define M_VLINE         512
#define M_HBLINE        1024
#define M_VBLINE        2048

/* Stroke fonts. */
#define F_ROMAN         0
#define F_GREEK         1
#define F_FUTURA        2
#define F_TIMES         3
#define F_BOLD          4

/* Line styles. */
#define L_SOLID         0
#define L_DASHED        1
#define L_DOTTED        2
#define L_DOTDASH       3
#define L_HOLLOW        4
#define L_SHADOW        5

/* Marker types (Marker.type). */
#define MK_POINT        0
#define MK_LINE         1
#define MK_BOX          2
#define MK_POLYLINE     3
#define MK_POLYGON      4
#define MK_CIRCLE       5
#define MK_CIRCANN      6
#define MK_ELLIPSE      7
#define MK_ELLIPANN     8
#define MK_TEXT         9

/* ------------------------------------------------------------------ */
/* Records                                                             */
/* ------------------------------------------------------------------ */

/* One frame-buffer configuration. */
typedef struct FBTab {
    int config;
    int nframes;
    int width;
    int height;
} FBTab;

/* One display connection. */
typedef struct IMD {
    int datain;                 /* descriptor replies are read from */
    int dataout;                /* descriptor commands are written to */
    int domain;                 /* IMD_UNIX, IMD_INET or IMD_FIFO */
    short frame;
    short fbconfig;
    FBTab *fbtab[MAX_FBCONFIG]; /* slot i holds configuration i + 1 */
    short xs, xe, ys, ye;       /* extent of the last image written */
    char *name;                 /* 256 bytes: name sent with the WCS */
    char *title;                /* 256 bytes: title sent with the WCS */
    float a, b, c, d, tx, ty;   /* WCS terms of the current frame */
    float z1, z2;               /* display range of the current frame */
    short ztrans;
} IMD, *IMDPtr;

/* One overlay marker, owned by the display list of its frame. */
typedef struct Marker {
    short type;                 /* MK_POINT ... MK_TEXT */
    int x, y;
    int number;
    int pt_type;
    int size;
    int fill;
    int color;
    int *xp, *yp;
    int npts;
    int radius;
    int nannuli;
    int sep;
    int xrad, yrad;
    float ang;
    float txsize;
    char *str;
    int font;
    int textwidth;
    int linewidth;
    int linestyle;
    int nx, ny;                 /* size of the marker's rectangle */
    int lx, ly;                 /* its lower-left corner, image pixels */
    unsigned char *refpix;      /* pixels before the marker was drawn */
    unsigned char *markpix;     /* pixels after it was drawn */
    struct Marker *back, *next;
    int markerID;               /* the caller's; never read by the library */
} Marker, *MarkerPtr;

/* The client handle. */
typedef struct VOK {
    IMDPtr imd;
    int memModel;
    int frame;
    int fbconfig;
    int fbwidth;
    int fbheight;
    int fbnf;
    float contrast;
    int nsample;
    int nsamplines;
    int im_nx;
    int im_ny;
    int font;
    int textwidth;
    int linewidth;
    int linestyle;
    char *imname;               /* 256 bytes: name last given to vok_setWCS */
    char *imtitle;              /* 256 bytes: title last given to vok_setWCS */
    float a, b, c, d, tx, ty;
    float z1, z2;
    int ztrans;
} VOK, *VOKPtr;

/* An open FITS file being read. */
typedef struct FITSFile {
    FILE *file;
    int bitpix;
    int size;                   /* bytes per pixel */
    int naxis;
    int naxes[2];
    int npix;
    int nread;
    float bscale;
    float bzero;
    char object[80];
} FITSFile;

/* ------------------------------------------------------------------ */
/* Process-wide state                                                  */
/* ------------------------------------------------------------------ */

extern int vok_debug;
extern int imd_debug;
extern int com_debug;

extern MarkerPtr DLHead[MAX_FRAMES];
extern MarkerPtr DLTail[MAX_FRAMES];
/* Changes whenever a marker record is created or freed, so that a caller
 * holding marker pointers (the Python module) knows when to look again. */
extern unsigned long DLGeneration;

/* Display colour map: grey ramp 0-199, white 200-201, overlay colours
 * 202-217, black above. */
extern const unsigned char cmap_r[256];
extern const unsigned char cmap_g[256];
extern const unsigned char cmap_b[256];

/* ------------------------------------------------------------------ */
/* Wire protocol                                                       */
/* ------------------------------------------------------------------ */

int com_writeData(int fd, int x, int y, unsigned char *pix, int nbytes);
int com_readData(int fdin, int fdout, int x, int y, unsigned char *pix,
                 int *nbytes);
int com_readCursor(int fdin, int fdout, int sample, float *x, float *y,
                   int *wcs, char *key);
int com_setCursor(int fd, int x, int y, int wcs);
int com_setFrame(int fd, int frame);
int com_setFBConfig(int fd, int configno);
int com_writeWCS(int fd, char *wcs, double a, double b, double c, double d,
                 double tx, double ty, double z1, double z2, int zt);
int com_readWCS(int fdin, int fdout, char *name, float *a, float *b,
                float *c, float *d, float *tx, float *ty, float *z1,
                float *z2, int *zt);
int com_eraseFrame(int fd);
int com_setDebug(int level);

/* ------------------------------------------------------------------ */
/* Display connection and configuration table                          */
/* ------------------------------------------------------------------ */

IMDPtr imd_open(char *device);
int imd_close(IMDPtr imd);
int imd_setDebug(int level);
IMDPtr imd_initialize(int fdin, int fdout, int domain);
/* Returns IMD_UNIX, IMD_INET, IMD_FIFO, or 1 when the device specification
 * is unusable.  Path buffers hold at least 256 bytes; port and host are in
 * network byte order. */
int imd_parseDorndev(char *device, char *unixaddr, unsigned short *port,
                     unsigned int *host, char *ififo, char *ofifo);
int imd_getstr(char **pos, char *field, int size);

int imd_loadDornrc(IMDPtr imd);
int imd_setFBConfig(IMDPtr imd, int configno);
int imd_getFBConfig(IMDPtr imd, int *configno, int *width, int *height,
                    int *nframes);

/* ------------------------------------------------------------------ */
/* Raster transfer                                                     */
/* ------------------------------------------------------------------ */

int imd_displayImage(IMDPtr imd, unsigned char *pix, int nx, int ny,
                     int frame, int fbconfig, int comp_wcs);
int imd_writeImage(IMDPtr imd, unsigned char *pix, int nx, int ny,
                   int llx, int lly);
int imd_readSubRaster(IMDPtr imd, int llx, int lly, int nx, int ny,
                      unsigned char *pix);
int imd_writeSubRaster(IMDPtr imd, int llx, int lly, int nx, int ny,
                       unsigned char *pix);
int imd_readImage(IMDPtr imd, unsigned char *pix, int *nx, int *ny);
int imd_readFrameBuffer(IMDPtr imd, unsigned char *pix, int *nx, int *ny);
int imd_writeLine(IMDPtr imd, unsigned char *pix, int nbytes, int x, int y);
int imd_readLine(IMDPtr imd, unsigned char *pix, int nbytes, int x, int y);
void imd_minmax(unsigned char *pix, int npix, int *pmin, int *pmax);

/* ------------------------------------------------------------------ */
/* Display state: connection level                                     */
/* ------------------------------------------------------------------ */

int imd_setWCS(IMDPtr imd, char *name, char *title, double a, double b,
               double c, double d, double tx, double ty, double z1,
               double z2, int zt);
int imd_getWCS(IMDPtr imd, char *name, char *title, float *a, float *b,
               float *c, float *d, float *tx, float *ty, float *z1,
               float *z2, int *zt);
int imd_readCursor(IMDPtr imd, int sample, float *x, float *y, int *wcs,
                   char *key);
int imd_setCursor(IMDPtr imd, int x, int y, int wcs);
int imd_setFrame(IMDPtr imd, int frame);
int imd_clearFrame(IMDPtr imd);
int imd_setName(IMDPtr imd, char *name);
int imd_setTitle(IMDPtr imd, char *title);

/* ------------------------------------------------------------------ */
/* Client handle and settings                                          */
/* ------------------------------------------------------------------ */

VOKPtr vok_open(char *device);
void vok_close(VOKPtr vok);
void vok_setDebug(int level);
void vok_setZTrans(VOKPtr vok, int ztrans);
void vok_getZTrans(VOKPtr vok, int *ztrans);
void vok_setZScale(VOKPtr vok, double z1, double z2);
void vok_getZScale(VOKPtr vok, float *z1, float *z2);
void vok_setSample(VOKPtr vok, int nsample);
void vok_getSample(VOKPtr vok, int *nsample);
void vok_setSampleLines(VOKPtr vok, int nlines);
void vok_getSampleLines(VOKPtr vok, int *nlines);
void vok_setContrast(VOKPtr vok, double contrast);
void vok_getContrast(VOKPtr vok, float *contrast);
int vok_setName(VOKPtr vok, char *name);
int vok_setTitle(VOKPtr vok, char *title);
void vok_getName(VOKPtr vok, char *name);
void vok_getTitle(VOKPtr vok, char *title);

/* Frame-buffer selection. */
int vok_setFBConfig(VOKPtr vok, int configno);
void vok_getFBConfig(VOKPtr vok, int *configno, int *width, int *height,
                     int *nframes);
void vok_lookupFBSize(VOKPtr vok, int configno, int *width, int *height,
                      int *nframes);
void vok_selectFB(VOKPtr vok, int nx, int ny, int *fb, int *width,
                  int *height, int *nframes, int reset);

/* Display state: client level. */
int vok_setWCS(VOKPtr vok, char *name, char *title, double a, double b,
               double c, double d, double tx, double ty, double z1,
               double z2, int zt);
int vok_getWCS(VOKPtr vok, char *name, char *title, float *a, float *b,
               float *c, float *d, float *tx, float *ty, float *z1,
               float *z2, int *zt);
int vok_setFrame(VOKPtr vok, int frame);
void vok_getFrame(VOKPtr vok, int *frame);
/* Returns the key widened as a signed character (-1 for an EOF reply). */
int vok_readCursor(VOKPtr vok, int sample, float *x, float *y, int *wcs,
                   char *key);
int vok_setCursor(VOKPtr vok, int x, int y, int wcs);
int vok_clearFrame(VOKPtr vok);

/* ------------------------------------------------------------------ */
/* Display pipeline and readback                                       */
/* ------------------------------------------------------------------ */

int vok_displayPix(VOKPtr vok, void *pix, int nx, int ny, int bitpix,
                   int frame, int fbconfig, int zscale);

int vok_readImage(VOKPtr vok, unsigned char **pix, int *nx, int *ny);
int vok_readFrameBuffer(VOKPtr vok, unsigned char **pix, int *nx, int *ny);
int vok_readSubRaster(VOKPtr vok, int llx, int lly, int nx, int ny,
                      unsigned char **pix);
int vok_writeSubRaster(VOKPtr vok, int llx, int lly, int nx, int ny,
                       unsigned char *pix);

/* ------------------------------------------------------------------ */
/* zscale and pixel scaling                                            */
/* ------------------------------------------------------------------ */

void vok_zscale(void *im, int nx, int ny, int bitpix, float *z1, float *z2,
                double contrast, int optsz, int len);
int sampleImage(void *im, int bitpix, float **sample, int nx, int ny,
                int optsz, int len);
void subSample(float *a, float *b, int npix, int step);
int fitLine(float *data, int npix, float *zstart, float *zslope,
            double krej, int ngrow, int maxiter);
void flattenData(float *data, float *resid, float *xnorm, int npix,
                 float intercept, float slope);
int computeSigma(float *resid, short *flags, int npix, float *mean,
                 float *sigma);
int rejectPixels(float *data, float *resid, float *xnorm, short *flags,
                 int npix, double *sumxx, double *sumxz, double *sumx,
                 double *sumz, double threshold, int ngrow);
int floatCompare(const void *a, const void *b);

void vok_computeZscale(VOKPtr vok, void *pix, int nx, int ny, int bitpix,
                       float *z1, float *z2);
void vok_zscaleImage(VOKPtr vok, void **pix, int nx, int ny, int bitpix,
                     double z1, double z2);
void vok_applyZscale(VOKPtr vok, void **pix, int nx, int ny, int bitpix);
void vok_flip(unsigned char *pix, int nx, int ny);

/* For the Python package, which must not change its caller's array:
 * converts the nx*ny pixels of pix (type bitpix) into display values in
 * out (nx*ny bytes) with transfer ztrans between z1 and z2, byte for byte
 * as vok_applyZscale would in place.  pix and the handles are unchanged.
 * @return 0, or 1 for a null pointer, a negative size or an unknown bitpix
 *         (out untouched). */
int vok_scaleInto(const void *pix, unsigned char *out, int nx, int ny,
                  int bitpix, int ztrans, double z1, double z2);

/* ------------------------------------------------------------------ */
/* FITS reader                                                         */
/* ------------------------------------------------------------------ */

int vok_isFITS(char *fname);
int vok_readFITS(char *fname, void **pix, int *nx, int *ny, int *bitpix,
                 char *title);
int vok_displayFITS(VOKPtr vok, char *fname, int frame, int fbconfig,
                    int zscale);
int vok_readFITSHdr(char *fname, float *bscale, float *bzero, char *title);
const char *vok_getFITSPixels(char *fname, void **pix, int *nx, int *ny,
                              int *bitpix);
const char *vok_openFITS(FITSFile *fd, char *fname, int *nx, int *ny,
                         int *bitpix);
const char *vok_readHeader(FITSFile *fd);
/* kind: 0 integer, 1 logical, 2 real, 3 text (sval holds 256 bytes). */
const char *vok_rdCard(char *card, char *keyword, int kind, long *ival,
                       float *rval, char *sval);
const char *vok_getData(FITSFile *fd, void *buf, int npix);
const char *vok_fixData(FITSFile *fd, void *buf, int npix);

/* ------------------------------------------------------------------ */
/* TALO reader                                                         */
/* ------------------------------------------------------------------ */

int vok_isTALO(char *fname);
int vok_readTALO(char *fname, int band, void **pix, int *nx, int *ny,
                 int *bitpix, char *title);
int vok_displayTALO(VOKPtr vok, char *fname, int band, int frame,
                    int fbconfig, int zscale);
const char *vok_getTALOPixels(char *fname, int band, void **pix, int *nx,
                              int *ny, int *bitpix, char *title);
int vok_readImageHdr(char *fname, int *version, int *px, int *py, int *nx,
                     int *ny, int *nb, int *ptype, int *offset, int *swap,
                     char *pixfile, char *title);
int vok_getVersion(FILE *fd);
void vok_getPixfile(char *hdrname, char *pixfile);
int vok_setBitpix(int ptype, int *size, int *bitpix);
void vok_swapPixels(int swap, int nx, int ny, int ptype, void **pix);
void vok_strpak(char *src, char *dst, int n);
void bswap2(char *a, char *b, int nbytes);
void bswap4(char *a, int aoff, char *b, int boff, int nbytes);
void bswap8(char *a, int aoff, char *b, int boff, int nbytes);
int is_swapped_machine(void);

/* ------------------------------------------------------------------ */
/* Marker records and display lists                                    */
/* ------------------------------------------------------------------ */

MarkerPtr vok_initPointMarker(int x, int y, int number, int size,
                              int pt_type, int color);
MarkerPtr vok_initPointLabelMarker(int x, int y, char *label, int size,
                                   int pt_type, int color, int font);
MarkerPtr vok_initLineMarker(int x1, int y1, int x2, int y2, int color,
                             int linewidth, int linestyle);
MarkerPtr vok_initBoxMarker(int x1, int y1, int x2, int y2, int fill,
                            int color, int linewidth, int linestyle);
MarkerPtr vok_initPolylineMarker(int *xs, int *ys, int npts, int color,
                                 int linewidth, int linestyle);
MarkerPtr vok_initPolygonMarker(int *xs, int *ys, int npts, int fill,
                                int color, int linewidth, int linestyle);
MarkerPtr vok_initCircleMarker(int x, int y, int radius, int fill,
                               int color, int linewidth, int linestyle);
MarkerPtr vok_initCircAnnMarker(int x, int y, int radius, int nannuli,
                                int sep, int color, int linewidth,
                                int linestyle);
MarkerPtr vok_initEllipseMarker(int x, int y, int xrad, int yrad,
                                double ang, int fill, int color,
                                int linewidth, int linestyle);
MarkerPtr vok_initEllAnnMarker(int x, int y, int xrad, int yrad, double ang,
                               int nannuli, int sep, int color,
                               int linewidth, int linestyle);
MarkerPtr vok_initTextMarker(int x, int y, char *text, double size,
                             int color, int font, int textwidth);
void vok_initMarkPos(MarkerPtr mk, int nx, int ny, int lx, int ly);
int vok_freeDisplayList(VOKPtr vok, MarkerPtr mk);

/* ------------------------------------------------------------------ */
/* Overlay: drawing primitives                                         */
/* ------------------------------------------------------------------ */
/* A local raster is ras with its lower-left corner (lx, ly) in image
 * pixels and nx x ny bytes, bottom row first.  A point (x, y) goes to byte
 * (y - ly) * nx + min(x - lx, nx - 1), or byte 0 when that is negative;
 * points at or past byte nx * ny are dropped.  The patterned drawers move
 * the process-wide pattern counters. */

/* Reads the nx x ny rectangle at (lx, ly) of the current frame into ras.
 * @return 0, or 1 when the read failed. */
int vok_getPixRegion(VOKPtr vok, int lx, int ly, int nx, int ny,
                     unsigned char *ras);
/* One solid, thick, hollow (style 4) or shadowed (style 5) segment; draws
 * nothing for the patterned styles 1-3. */
void vok_doLineInSubRas(unsigned char *ras, int color, int width, int style,
                        int x1, int x2, int y1, int y2, int lx, int ly,
                        int nx, int ny);
/* One-pixel segment, both end points included. */
void vok_drawVector(unsigned char *ras, int color, int x1, int x2, int y1,
                    int y2, int lx, int ly, int nx, int ny);
/* Parallel passes of vok_drawVector: width passes, 5 for style 4 and 4 for
 * style 5, with value 0 where the style darkens. */
void vok_drawThickVector(unsigned char *ras, int color, int width,
                         int style, int x1, int x2, int y1, int y2, int lx,
                         int ly, int nx, int ny);
/* Patterned polyline through npts vertices; the pattern flows on across
 * the joints and into the next call. */
void vok_doDashedLine(unsigned char *ras, int color, int width, int style,
                      int *xs, int *ys, int npts, int lx, int ly, int nx,
                      int ny);
/* One-pixel patterned segment, end point excluded.  ny bounds the raster
 * like the other drawers. */
void vok_drawDashVec(unsigned char *ras, int color, int style, int x1,
                     int x2, int y1, int y2, int lx, int ly, int nx,
                     int ny);
/* Parallel passes of vok_drawDashVec, every pass from the same phase. */
void vok_drawThickDashVec(unsigned char *ras, int color, int width,
                          int style, int x1, int x2, int y1, int y2, int lx,
                          int ly, int nx, int ny);
/* @return the new value of a pixel under a pattern style (the pixel when it
 * already has the colour's value, without moving the counter). */
int vok_setpixel(int pixel, int style, int color);
/* Fills each row of ras between its outermost pixels of the colour. */
void vok_fillArea(unsigned char *ras, int nx, int ny, int color);
/* Writes the 48 outline points of a circle into xs, ys (npts must be at
 * least 48; nothing is written otherwise). */
void vok_getCircleCoords(int xc, int yc, int radius, int *xs, int *ys,
                         int npts);
/* Writes the 64 outline points of an ellipse rotated by angle degrees. */
void vok_getEllipseCoords(int xc, int yc, int xrad, int yrad, float angle,
                          int *xs, int *ys);
/* Stores the smallest and largest of values[0 .. n-1] (n >= 1). */
void vok_minmax(int *values, int n, int *min, int *max);

/* ------------------------------------------------------------------ */
/* Overlay: geometric markers and their drawing workers                */
/* ------------------------------------------------------------------ */
/* Each marker takes the handle's line width and style, draws into the
 * current frame and appends its record to that frame's display list.
 * @return 0 drawn and recorded; 1 for an unusable handle, refused
 * arguments (negative radius, separation or count, fewer than one vertex,
 * a rectangle too large for an int raster: message on stderr) or a failed
 * read (nothing recorded, nothing sent), or a failed write (the marker
 * stays recorded). */
int vok_markLine(VOKPtr vok, int x1, int y1, int x2, int y2, int color);
int vok_markBox(VOKPtr vok, int x1, int y1, int x2, int y2, int fill,
                int color);
int vok_markPolygon(VOKPtr vok, int *xs, int *ys, int npts, int fill,
                    int color);
int vok_markPolyline(VOKPtr vok, int *xs, int *ys, int npts, int color);
int vok_markCircle(VOKPtr vok, int x, int y, int radius, int fill,
                   int color);
int vok_markCircAnnuli(VOKPtr vok, int x, int y, int radius, int nannuli,
                       int sep, int color);
int vok_markEllipse(VOKPtr vok, int x, int y, int xrad, int yrad,
                    float angle, int fill, int color);
int vok_markEllipAnnuli(VOKPtr vok, int x, int y, int xrad, int yrad,
                        float angle, int nannuli, int sep, int color);
/* Makes frame current, installs its WCS (a default one when the frame has
 * none) and places the image where that WCS says, so markers land in image
 * pixels.  Changes the handle's frame and WCS and the connection's image
 * placement.  A frame number outside 1-16 is clamped as vok_setFrame
 * does.  @return 0, or 1 for an unusable handle. */
int vok_mapFrame(VOKPtr vok, int frame);

/* Workers: draw one marker into a local raster; no display traffic. */
void vok_doLineMark(int color, int lw, int ls, unsigned char *ras, int x1,
                    int y1, int x2, int y2);
void vok_doBoxMark(int color, int lw, int ls, int fill, unsigned char *ras,
                   int lx, int ly, int nx, int ny);
void vok_doPolygonMark(int color, int lw, int ls, int fill, int *xs,
                       int *ys, int npts, unsigned char *ras, int lx,
                       int ly, int nx, int ny, int closed);
void vok_doCircleMark(int xc, int yc, int radius, int color, int lw, int ls,
                      int fill, unsigned char *ras, int lx, int ly, int nx,
                      int ny);
void vok_doCircAnnuliMark(int xc, int yc, int radius, int nannuli, int sep,
                          int color, int lw, int ls, unsigned char *ras,
                          int lx, int ly, int nx, int ny);
void vok_doEllipseMark(int color, int lw, int ls, int fill, int xc, int yc,
                       int xrad, int yrad, float angle, unsigned char *ras,
                       int lx, int ly, int nx, int ny);
void vok_doEllipAnnuliMark(int xc, int yc, int xrad, int yrad, float angle,
                           int nannuli, int sep, int color, int lw, int ls,
                           unsigned char *ras, int lx, int ly, int nx,
                           int ny);

/* Line width (at least 1) and style (at least 0; above 5 draws solid) of
 * the markers made after the call.  Change only the handle. */
void vok_setLineWidth(VOKPtr vok, int width);
void vok_setLineStyle(VOKPtr vok, int style);

/* ------------------------------------------------------------------ */
/* Overlay: display-list operations                                    */
/* ------------------------------------------------------------------ */

/* Links mk into the current frame's list after `after` (null: mk becomes
 * the whole list). */
void vok_insertMarker(VOKPtr vok, MarkerPtr after, MarkerPtr mk);
/* Unlinks mk from the current frame's list and frees it. */
void vok_removeMarker(VOKPtr vok, MarkerPtr mk);
/* @return the marker of list nearest to (x, y) (ties: the earlier one;
 * the head when none qualifies), null for an empty list. */
MarkerPtr vok_findNearest(MarkerPtr list, int x, int y);
/* Prints one line per marker of list to stdout, whatever the debug level. */
void vok_printDisplayList(VOKPtr vok, MarkerPtr list);
/* Erases the current frame's marker nearest to (x, y) (with a numbered
 * point's number label) and removes it.  @return 0 (also for an empty
 * list), 1 for an unusable handle or a failed write (list unchanged). */
int vok_deleteMark(VOKPtr vok, int x, int y);
/* Erases and removes every marker of the current frame, last drawn first.
 * @return 0, or 1 when a write failed (what was not erased stays listed). */
int vok_clearOverlay(VOKPtr vok);
/* Writes every marker's saved drawing again, first drawn first.
 * @return 0, or 1 at the first failed write. */
int vok_redrawOverlay(VOKPtr vok);
/* Accept their arguments and do nothing. */
void vok_beginDList(int frame);
void vok_endDList(int frame, int flag);
void vok_clearDList(int frame);
void vok_drawDList(int frame);

/* ------------------------------------------------------------------ */
/* Overlay: text, point markers and coordinate files                   */
/* ------------------------------------------------------------------ */
/* Strings may hold escapes "\fR" "\fG" "\fF" "\fT" (roman, greek, futura,
 * times), "\fU" "\fD" (super-, subscript), "\fB" (bolder) and "\fP"
 * (previous font, one step less bold); an escape cut short by the end of
 * the string ends it.  Bytes outside 32..126 are drawn as '?'. */

/* Draws str from (x, y), size times the normal size, rotated angle degrees
 * counter-clockwise, in the handle's font and text width, and records it
 * as a text marker of the current frame.
 * @return 0; 1 for an unusable handle, a null or empty text, a size or
 * angle that is not finite or a rectangle too large for an int raster
 * (message on stderr; nothing recorded), a failed read (nothing recorded)
 * or a failed write (the marker stays recorded). */
int vok_markText(VOKPtr vok, int x, int y, const char *str, float size,
                 float angle, int color);
/* Renders str into the local raster ras (lx, ly, nx, ny) with stroke
 * width `width` in font `font`; pixels past the raster are dropped.  No
 * display traffic.  @return 0, or 1 for a null str or ras or an empty
 * raster. */
int vok_doTextMarker(int x, int y, const char *str, float size, float angle,
                     int color, int width, int font, unsigned char *ras,
                     int lx, int ly, int nx, int ny);
/* @return the width in pixels of str along its baseline at `size` in font
 * `font` (0 for a null str), as used for text rectangles and labels.  The
 * character after an escape is measured as an ordinary one. */
int vok_strlen(const char *str, float size, int font);
/* F_ROMAN..F_TIMES set the handle's font; F_BOLD adds 1 to its text width;
 * anything else prints "Invalid font specification." and changes nothing. */
void vok_setFont(VOKPtr vok, int font);
/* Sets the handle's text width to max(width, 1). */
void vok_setTextWidth(VOKPtr vok, int width);

/* A point marker of shape flags `type` (M_FILL ... M_VBLINE) in a square of
 * side size (made odd, at least 3) centred on (x, y); number > 0 adds its
 * number as a text marker recorded right after the point, in the handle's
 * font, beside the point (left of it near the image's right edge, below
 * it near the top).  @return 0; 1 for an unusable handle, a refused
 * rectangle or a failed read (nothing recorded) or a failed write (the
 * point, and its number, stay recorded). */
int vok_markPoint(VOKPtr vok, int x, int y, int number, int size, int type,
                  int color);
/* As vok_markPoint with a text label in place of the number (an empty
 * label draws none).  The point's own number stays 0, so deleting the
 * point leaves the label.  @return as vok_markPoint; 1 for a null label
 * (nothing recorded). */
int vok_markPointLabel(VOKPtr vok, int x, int y, const char *label,
                       int size, int type, int color);
/* Marks a point at every x y pair of the text file fname (decimal reals
 * separated by white space), rounded to the nearest pixel; numbered 1, 2,
 * 3, ... when label is non-zero.  Words that are not numbers and a lone
 * last number are reported on stderr with the file name and line and
 * skipped.  @return 0 when the file was read (whatever the points gave);
 * 1 for a null name, a missing file ("doesn't exist" message, nothing
 * opened), one that cannot be read or a directory ("cannot open"), or an
 * unusable handle. */
int vok_markCoordsFile(VOKPtr vok, const char *fname, int type, int size,
                       int color, int label);
/* Draws the shapes of `type` into the n x n raster ras, centre (n/2, n/2). */
void vok_doPointMark(int color, int type, unsigned char *ras, int n);

/* ------------------------------------------------------------------ */
/* EPS hardcopy                                                        */
/* ------------------------------------------------------------------ */

/* Output classes (EPS.colorClass). */
#define EPS_GRAYSCALE   0
#define EPS_PSEUDOCOLOR 1
#define EPS_RGB         2

/* Layout flags (EPS.flags). */
#define EPS_AUTOSCALE   1
#define EPS_AUTOROTATE  2
#define EPS_MAXASPECT   4

/* One paper size: inches and points (72 to the inch). */
typedef struct PageInfo {
    float width, height;        /* inches */
    int pwidth, pheight;        /* points; what the layout uses */
} PageInfo;

/* Paper sizes 0 to 6: letter, legal, A4, B5, tabloid, and two small ones. */
extern const PageInfo eps_pageInfo[7];

/* The colour map an EPS page is printed with. */
typedef struct EPSColormap {
    int linearMap;              /* 1 while the identity ramp of eps_init */
    int ncolors;
    int minPix, maxPix;         /* first bytes of the output lines, lowest
                                   and highest, as the last writer saw them */
    unsigned char red[256], green[256], blue[256];
} EPSColormap;

/* The EPS writer's state: one page, from eps_init to eps_close. */
typedef struct EPS {
    int width, height;          /* image printed last; set by eps_print */
    int colorClass;             /* EPS_GRAYSCALE, EPS_PSEUDOCOLOR, EPS_RGB */
    int compress;               /* 1: run-length pixel data */
    int annotate;               /* axes, labels, colour bar, title, footer */
    int x1, y1, x2, y2;         /* image coordinates along the axes */
    float z1, z2;
    int ztrans;
    float offset;               /* "Brt" of the title line */
    float tscale;               /* "Con" of the title line */
    char *label;                /* 256 bytes: the title above the image */
    int orientation;            /* 0 portrait, 1 landscape */
    float scale;                /* points per image pixel */
    int resolution;             /* points per inch, 72 */
    int size;                   /* index into eps_pageInfo */
    int flags;                  /* EPS_AUTOSCALE | EPS_AUTOROTATE | EPS_MAXASPECT */
    EPSColormap colormap;
    char *cmap;                 /* 16 bytes: colour-map name, or null */
    char *pixbuf;               /* 8193 bytes: this record's line buffer */
    int pixnum;                 /* characters waiting in pixbuf */
} EPS, *EPSPtr;

/* Returns a new record (portrait letter page, 100 per cent, autoscale,
 * identity grey map, annotation on), or null when out of memory. */
EPSPtr eps_init(void);
/* Releases the record and everything it holds; null is ignored. */
void eps_close(EPSPtr eps);

/* Setters: an invalid value is reported with perror and leaves the field
 * as it was. */
void eps_setPage(EPSPtr eps, int orientation, int size, int scale_percent,
                 int flags);
/* Copies 256 entries of each table whatever ncolors says; clears linearMap. */
void eps_setCmap(EPSPtr eps, const unsigned char *r, const unsigned char *g,
                 const unsigned char *b, int ncolors);
void eps_setCompress(EPSPtr eps, int compress);
void eps_setColorType(EPSPtr eps, int colorClass);
/* Keeps at most 255 characters. */
void eps_setLabel(EPSPtr eps, const char *label);
/* Keeps at most 15 characters of the name. */
void eps_setTransform(EPSPtr eps, double z1, double z2, int ztrans,
                      double offset, double tscale, const char *name);
void eps_setCorners(EPSPtr eps, int x1, int y1, int x2, int y2);

/* Printed size in inches and lower-left corner in points of the image last
 * given to eps_print (0 by 0 before the first); i and j are not used.  Both
 * run the layout, which may warn on stderr that the image is too big. */
void eps_getImageSize(EPSPtr eps, int i, int j, float *width, float *height);
void eps_getImagePos(EPSPtr eps, int i, int j, int *x, int *y);
/* The page layout: image corner, own and printed size in points, and
 * whether it is turned by 90 degrees.  Changes nothing in the record. */
void eps_pageParams(EPSPtr eps, float *llx, float *lly, int *icols,
                    int *irows, int *scols, int *srows, int *turnflag);

/* Writes one page of width x height pixels (depth 8: one byte a pixel;
 * above 23: four, RGB and a skipped byte; else three for grayscale) and
 * returns the result of flushing the stream.  Sets width and height, and
 * the colour map's minPix and maxPix. */
int eps_print(EPSPtr eps, FILE *fp, unsigned char *pixels, int width,
              int height, int depth, int pad);

/* The steps of eps_print, for callers that assemble a page themselves.
 * The pixel writers leave their text in the record's line buffer until it
 * fills; eps_flushPix writes the rest. */
void eps_simpleHeader(EPSPtr eps, FILE *fp);
void eps_colorHeader(EPSPtr eps, FILE *fp);
void eps_writeCmap(const EPSColormap *cm, FILE *fp);
void eps_writePix(EPSPtr eps, FILE *fp, const unsigned char *pix, int npix,
                  int width, int pad);
void eps_writeMono(EPSPtr eps, FILE *fp, const unsigned char *pix, int npix,
                   int width, int pad);
void eps_writeMonoRGB(EPSPtr eps, FILE *fp, const unsigned char *pix,
                      int npix, int width, int depth, int pad);
void eps_writeRGB(EPSPtr eps, FILE *fp, const unsigned char *pix, int npix,
                  int width, int depth, int pad);
void eps_flushPix(EPSPtr eps, FILE *fp);
void eps_simpleTrailer(FILE *fp);
void eps_writeTrailer(FILE *fp);

/* Annotation around the image: border, ticks and axis labels, label,
 * colour bar, title line and footer. */
void eps_annotate(EPSPtr eps, FILE *fp);
void eps_portLabels(FILE *fp, EPSPtr eps, int scols, int srows, int icols,
                    int irows, float llx, float lly);
void eps_landLabels(FILE *fp, EPSPtr eps, int scols, int srows, int icols,
                    int irows, float llx, float lly);
void eps_doColorbar(FILE *fp, EPSPtr eps, int scols, int srows, float llx,
                    float lly, int turnflag);
/* Returns the major tick step for an axis of range values. */
float ticstep(double range, int nticks);
/* Returns the footer text (user, host, time) in a static buffer that the
 * next call overwrites. */
char *make_label(void);

/* ------------------------------------------------------------------ */
/* Print commands                                                      */
/* ------------------------------------------------------------------ */

/* Pipes an EPS page of the nx x ny display raster into cmd run by the shell
 * (lpr when cmd is null or empty), through a temporary file in $TMPDIR
 * (else /tmp) that is removed again.  Returns 0, or 1 when the file could
 * not be made or written, or the command could not run or exited non-zero.
 * Changes the caller's raster: its rows come back in reverse order. */
int vok_printPix(VOKPtr vok, const char *cmd, unsigned char *pix, int nx,
                 int ny, int annotate);
/* Saves an EPS page of the raster as a new file.  Returns 0, or 1 when the
 * name exists (the file is left alone), cannot be created, or the page
 * could not be written (the partial file is removed).  Changes the caller's
 * raster as vok_printPix does, when the page is written. */
int vok_printPixToFile(VOKPtr vok, const char *fname, unsigned char *pix,
                       int nx, int ny, int annotate);

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* VOK_H */
