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

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* VOK_H */
