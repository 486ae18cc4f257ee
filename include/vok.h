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

#define VOK_VERSION "VOK V1.7 04/28/99"

#define MAX_FBCONFIG 128 /* frame-buffer configuration slots */
#define MAX_FRAMES 16    /* frames of a display server */

#define DEF_CONTRAST 0.25
#define DEF_NSAMPLE 600
#define DEF_NSAMPLINES (-1)

#define INDEF (-999) /* undefined display-range limit */
#define FB_AUTO (-1) /* let the pipeline choose the configuration */

/* Greyscale transfers (VOK.ztrans). */
#define VOK_UNITARY 0
#define VOK_LINEAR 1
#define VOK_LOG 2

/* Connection domains (IMD.domain). */
#define IMD_UNIX 10
#define IMD_INET 11
#define IMD_FIFO 12

/* Overlay colours: display values 202 to 217. */
#define C_BLACK 202
#define C_WHITE 203
#define C_RED 204
#define C_GREEN 205
#define C_BLUE 206
#define C_YELLOW 207
#define C_CYAN 208
#define C_MAGENTA 209
#define C_CORAL 210
#define C_MAROON 211
#define C_ORANGE 212
#define C_KHAKI 213
#define C_ORCHID 214
#define C_TURQUOISE 215
#define C_VIOLET 216
#define C_WHEAT 217

/* Point-marker shape bits. */
#define M_FILL 1
#define M_POINT 2
#define M_BOX 4
#define M_PLUS 8
#define M_CROSS 16
#define M_DIAMOND 32
#define M_CIRCLE 64
#define M_STAR 128
#define M_HLINE 256
#define M_VLINE 512
#define M_HBLINE 1024
#define M_VBLINE 2048

/* Stroke fonts. */
#define F_ROMAN 0
#define F_GREEK 1
#define F_FUTURA 2
#define F_TIMES 3
#define F_BOLD 4

/* Line styles. */
#define L_SOLID 0
#define L_DASHED 1
#define L_DOTTED 2
#define L_DOTDASH 3
#define L_HOLLOW 4
#define L_SHADOW 5

/* Marker types (Marker.type). */
#define MK_POINT 0
#define MK_LINE 1
#define MK_BOX 2
#define MK_POLYLINE 3
#define MK_POLYGON 4
#define MK_CIRCLE 5
#define MK_CIRCANN 6
#define MK_ELLIPSE 7
#define MK_ELLIPANN 8
#define MK_TEXT 9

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
    int datain;  /* descriptor replies are read from */
    int dataout; /* descriptor commands are written to */
    int domain;  /* IMD_UNIX, IMD_INET or IMD_FIFO */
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
    short type; /* MK_POINT ... MK_TEXT */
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
    int nx, ny;             /* size of the marker's rectangle */
    int lx, ly;             /* its lower-left corner, image pixels */
    unsigned char *refpix;  /* pixels before the marker was drawn */
    unsigned char *markpix; /* pixels after it was drawn */
    struct Marker *back, *next;
    int markerID; /* the caller's; never read by the library */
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
    char *imname;  /* 256 bytes: name last given to vok_setWCS */
    char *imtitle; /* 256 bytes: title last given to vok_setWCS */
    float a, b, c, d, tx, ty;
    float z1, z2;
    int ztrans;
} VOK, *VOKPtr;

/* An open FITS file being read. */
typedef struct FITSFile {
    FILE *file;
    int bitpix;
    int size; /* bytes per pixel */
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

/* Sends a data header and nbytes of pix for wire position (x, y) of the
 * current frame.  @return 0, or 1 when a write failed. */
int com_writeData(int fd, int x, int y, unsigned char *pix, int nbytes);
/* Asks for *nbytes bytes at wire position (x, y) of the current frame and
 * reads them into pix (*nbytes is not changed).  @return 0, or 1 when the
 * request or the reply failed (pix may then be partly written). */
int com_readData(int fdin, int fdout, int x, int y, unsigned char *pix, int *nbytes);
/* Asks for the cursor (sample set: at once, else at the next key) and
 * parses the reply into x, y, wcs and key.  @return 0, or 1 when the
 * request or the reply failed (the outputs then keep what they held). */
int com_readCursor(int fdin, int fdout, int sample, float *x, float *y, int *wcs, char *key);
/* Moves the cursor to (x, y) of the coordinate system wcs.  @return 0 or 1. */
int com_setCursor(int fd, int x, int y, int wcs);
/* Records frame as the wire layer's current frame (process-wide) and
 * selects it on the server.  @return 0 or 1. */
int com_setFrame(int fd, int frame);
/* Records configno as the wire layer's configuration (process-wide); the
 * next erase and WCS commands carry it.  Sends nothing.  @return 0. */
int com_setFBConfig(int fd, int configno);
/* Sends the WCS text (the name line) and terms of the current frame, each
 * term narrowed to single precision.  @return 0 or 1. */
int com_writeWCS(int fd, const char *wcs, double a, double b, double c, double d, double tx, double ty,
                 double z1, double z2, int zt);
/* Asks for the WCS of the current frame; name receives its name line (at
 * least 256 bytes), the terms their values.  @return 0 or 1. */
int com_readWCS(int fdin, int fdout, char *name, float *a, float *b, float *c, float *d, float *tx, float *ty,
                float *z1, float *z2, int *zt);
/* Erases the current frame, telling the server the recorded configuration.
 * @return 0 or 1. */
int com_eraseFrame(int fd);
/* Sets com_debug.  @return 0. */
int com_setDebug(int level);

/* ------------------------------------------------------------------ */
/* Display connection and configuration table                          */
/* ------------------------------------------------------------------ */

/* Connects to device (unix:, inet: or fifo: form, %d the real user id),
 * or with none to the per-user socket, then the default fifo pair, and
 * loads the configuration table.  Sends nothing.
 * @return a new connection (free with imd_close), or NULL after the message
 *         "Cannot open server connection on '...'". */
IMDPtr imd_open(const char *device);
/* Closes the descriptors and frees the connection with its table and
 * texts; NULL is accepted.  @return 0. */
int imd_close(IMDPtr imd);
/* Sets imd_debug.  @return 0. */
int imd_setDebug(int level);
/* Wraps two open descriptors in a new connection with the initial WCS and
 * range and a loaded configuration table.  @return it, or NULL without
 *         memory. */
IMDPtr imd_initialize(int fdin, int fdout, int domain);
/* Returns IMD_UNIX, IMD_INET, IMD_FIFO, or 1 when the device specification
 * is unusable.  Path buffers hold at least 256 bytes; port and host are in
 * network byte order. */
int imd_parseDorndev(const char *device, char *unixaddr, unsigned short *port, unsigned int *host,
                     char *ififo, char *ofifo);
/* Copies the field at *pos (blanks skipped, up to a colon or the end, at
 * most size - 1 characters) into field and moves *pos past it and its colon.
 * @return the characters consumed after the blanks, the colon included. */
int imd_getstr(char **pos, char *field, int size);

/* Fills the connection's table with the built-in entries, then reads the
 * first file of $dornrc, $DORNRC, $HOME/.dornrc, /usr/local/lib/dornrc.
 * @return 0 when a file was read, 1 when none was found (a warning). */
int imd_loadDornrc(IMDPtr imd);
/* Makes configno (clamped to 1-128) the connection's configuration and
 * records it in the wire layer.  @return 0. */
int imd_setFBConfig(IMDPtr imd, int configno);
/* Reports the connection's configuration and its size and frames; records
 * the configuration in the wire layer again.  @return 0. */
int imd_getFBConfig(IMDPtr imd, int *configno, int *width, int *height, int *nframes);

/* ------------------------------------------------------------------ */
/* Raster transfer                                                     */
/* ------------------------------------------------------------------ */

/* Selects and erases frame, makes fbconfig current, centres the nx x ny
 * raster pix (bottom row first) in the frame buffer, sends the WCS when
 * comp_wcs is set, then the pixels.  Changes the connection's frame,
 * configuration, image extent and WCS terms.  @return 0, or 1 when the WCS
 *         or a data block could not be sent. */
int imd_displayImage(IMDPtr imd, unsigned char *pix, int nx, int ny, int frame, int fbconfig, int comp_wcs);
/* Writes the raster pix with its bottom-left pixel at frame-buffer column
 * llx, row lly (clipped to the frame buffer), and records its extent in the
 * connection.  @return 0 or 1. */
int imd_writeImage(IMDPtr imd, unsigned char *pix, int nx, int ny, int llx, int lly);
/* Reads the nx x ny rectangle whose bottom-left pixel is image pixel
 * (llx, lly) of the last image written into pix (nx*ny bytes, bottom row
 * first); bytes outside the frame buffer are left as they were.
 * @return 0 or 1. */
int imd_readSubRaster(IMDPtr imd, int llx, int lly, int nx, int ny, unsigned char *pix);
/* Writes the nx x ny raster pix at image pixel (llx, lly) of the last image
 * written, clipped to the frame buffer; partial lines are read, merged and
 * written back.  @return 0 or 1. */
int imd_writeSubRaster(IMDPtr imd, int llx, int lly, int nx, int ny, unsigned char *pix);
/* Reads the last image written back into pix (its nx*ny bytes, bottom row
 * first) and reports its size.  @return 0 or 1. */
int imd_readImage(IMDPtr imd, unsigned char *pix, int *nx, int *ny);
/* Reads the whole frame buffer of the current configuration into pix (its
 * width*height bytes, bottom row first) and reports its size.
 * @return 0 or 1. */
int imd_readFrameBuffer(IMDPtr imd, unsigned char *pix, int *nx, int *ny);
/* Writes nbytes of pix at wire position (x, y).  @return com_writeData's. */
int imd_writeLine(IMDPtr imd, unsigned char *pix, int nbytes, int x, int y);
/* Reads nbytes into pix from wire position (x, y).  @return com_readData's. */
int imd_readLine(IMDPtr imd, unsigned char *pix, int nbytes, int x, int y);
/* Stores the smallest and largest of the npix bytes of pix. */
void imd_minmax(unsigned char *pix, int npix, int *pmin, int *pmax);

/* ------------------------------------------------------------------ */
/* Display state: connection level                                     */
/* ------------------------------------------------------------------ */

/* Sends the WCS of the current frame: the name line composed from name
 * and title (either may be NULL) and the terms narrowed to single precision.
 * Changes the connection's WCS terms, range and transform.
 * @return com_writeWCS's. */
int imd_setWCS(IMDPtr imd, const char *name, const char *title, double a, double b, double c, double d,
               double tx, double ty, double z1, double z2, int zt);
/* Asks the server for the current frame's WCS; name and title (256 bytes
 * each, either may be NULL) receive the two parts of its name line.
 * @return 0, or 1 when the request or its reply failed. */
int imd_getWCS(IMDPtr imd, char *name, char *title, float *a, float *b, float *c, float *d, float *tx,
               float *ty, float *z1, float *z2, int *zt);
/* Reads the cursor (sample set: at once, else at the next key).
 * @return the key widened as a signed character, -1 for an EOF reply. */
int imd_readCursor(IMDPtr imd, int sample, float *x, float *y, int *wcs, char *key);
/* Moves the cursor.  @return com_setCursor's. */
int imd_setCursor(IMDPtr imd, int x, int y, int wcs);
/* Makes frame the connection's frame and selects it on the server.
 * @return com_setFrame's. */
int imd_setFrame(IMDPtr imd, int frame);
/* Erases the current frame.  @return com_eraseFrame's. */
int imd_clearFrame(IMDPtr imd);
/* Copies at most 255 characters of name (NULL: empty) into the
 * connection's name, sent with the next WCS.  @return 0. */
int imd_setName(IMDPtr imd, const char *name);
/* Copies at most 255 characters of title (NULL: empty) into the
 * connection's title, sent with the next WCS.  @return 0. */
int imd_setTitle(IMDPtr imd, const char *title);

/* ------------------------------------------------------------------ */
/* Client handle and settings                                          */
/* ------------------------------------------------------------------ */

/* Opens a handle on device, else $DORNDEV, else the default search; reads
 * VOK_DEBUG when the debug level is 0 and empties the 16 display lists.
 * @return the handle (free with vok_close), or NULL when no connection
 *         could be made. */
VOKPtr vok_open(const char *device);
/* Frees the display lists, the handle's buffers, its connection and the
 * handle; NULL is accepted. */
void vok_close(VOKPtr vok);
/* Sets vok_debug, and passes levels above 0 to imd_debug and above 1 to
 * com_debug. */
void vok_setDebug(int level);
/* Sets the handle's transfer (VOK_LINEAR, VOK_LOG, VOK_UNITARY). */
void vok_setZTrans(VOKPtr vok, int ztrans);
/* Reports the handle's transfer. */
void vok_getZTrans(VOKPtr vok, int *ztrans);
/* Sets the display range of the handle and of its connection. */
void vok_setZScale(VOKPtr vok, double z1, double z2);
/* Reports the handle's display range. */
void vok_getZScale(VOKPtr vok, float *z1, float *z2);
/* Sets the zscale sample size (at least 5). */
void vok_setSample(VOKPtr vok, int nsample);
/* Reports the zscale sample size. */
void vok_getSample(VOKPtr vok, int *nsample);
/* Sets the number of sampled lines (at least 1). */
void vok_setSampleLines(VOKPtr vok, int nlines);
/* Reports the number of sampled lines. */
void vok_getSampleLines(VOKPtr vok, int *nlines);
/* Sets the zscale contrast. */
void vok_setContrast(VOKPtr vok, double contrast);
/* Reports the zscale contrast. */
void vok_getContrast(VOKPtr vok, float *contrast);
/* Sets the connection's image name (at most 255 characters), sent with the
 * next WCS.  @return 0, or 1 for a NULL handle. */
int vok_setName(VOKPtr vok, const char *name);
/* Sets the connection's image title (at most 255 characters), sent with the
 * next WCS.  @return 0, or 1 for a NULL handle. */
int vok_setTitle(VOKPtr vok, const char *title);
/* Copies the name last given to vok_setWCS into name (256 bytes; NULL:
 * nothing copied). */
void vok_getName(VOKPtr vok, char *name);
/* Copies the title last given to vok_setWCS into title (256 bytes; NULL:
 * nothing copied). */
void vok_getTitle(VOKPtr vok, char *title);

/* Frame-buffer selection. */
/* Makes configno (0 or less: 1; above 128: 128) current for the handle
 * (fbconfig and its size fields), the connection and the wire layer.
 * @return imd_setFBConfig's. */
int vok_setFBConfig(VOKPtr vok, int configno);
/* Reports the handle's configuration, its size and frames. */
void vok_getFBConfig(VOKPtr vok, int *configno, int *width, int *height, int *nframes);
/* Reports the size and frames of configuration configno (clamped to 1-128);
 * changes nothing. */
void vok_lookupFBSize(VOKPtr vok, int configno, int *width, int *height, int *nframes);
/* Chooses the configuration that holds an nx x ny image with the least
 * excess (an exact fit at once; none adequate: 1, with a warning) and
 * reports it; with reset set makes it current when it differs from the
 * handle's (as vok_setFBConfig). */
void vok_selectFB(VOKPtr vok, int nx, int ny, int *fb, int *width, int *height, int *nframes, int reset);

/* Display state: client level. */
/* Records name, title and the terms in the handle, then sends them as the
 * current frame's WCS (imd_setWCS).  @return imd_setWCS's. */
int vok_setWCS(VOKPtr vok, const char *name, const char *title, double a, double b, double c, double d,
               double tx, double ty, double z1, double z2, int zt);
/* Asks the server for the current frame's WCS (imd_getWCS); the handle is
 * not changed.  @return imd_getWCS's. */
int vok_getWCS(VOKPtr vok, char *name, char *title, float *a, float *b, float *c, float *d, float *tx,
               float *ty, float *z1, float *z2, int *zt);
/* Makes frame (outside 1-16: clamped, with a perror line) the handle's and
 * the connection's frame and selects it.  @return imd_setFrame's. */
int vok_setFrame(VOKPtr vok, int frame);
/* Asks the server which frame the cursor is in and reports it (the handle's
 * frame when the reply names none). */
void vok_getFrame(VOKPtr vok, int *frame);
/* Reads the cursor as imd_readCursor; the C call blocks until a key when
 * sample is 0.
 * @return the key widened as a signed character, -1 for an EOF reply. */
int vok_readCursor(VOKPtr vok, int sample, float *x, float *y, int *wcs, char *key);
/* Moves the cursor.  @return imd_setCursor's. */
int vok_setCursor(VOKPtr vok, int x, int y, int wcs);
/* Erases the current frame.  @return imd_clearFrame's. */
int vok_clearFrame(VOKPtr vok);

/* ------------------------------------------------------------------ */
/* Display pipeline and readback                                       */
/* ------------------------------------------------------------------ */

/* Shows the nx x ny array pix of type bitpix in frame (1-16) with
 * configuration fbconfig (FB_AUTO: chosen by vok_selectFB).  With zscale
 * set, OVERWRITES the first nx*ny bytes of the caller's array with display
 * values (vok_zscaleImage) and sets the handle's and connection's range;
 * with zscale 0 those bytes are sent as they are.  Frees the frame's
 * display list; changes the handle's frame, image size and configuration.
 * @return 0, or 1 for a bad frame (perror line, nothing sent) or a failed
 *         transfer. */
int vok_displayPix(VOKPtr vok, void *pix, int nx, int ny, int bitpix, int frame, int fbconfig, int zscale);

/* Reads the last image back (imd_readImage) into *pix; when *pix is NULL a
 * buffer of im_nx*im_ny bytes is allocated (malloc; the caller frees it)
 * and stored there.  @return imd_readImage's. */
int vok_readImage(VOKPtr vok, unsigned char **pix, int *nx, int *ny);
/* Reads the whole frame buffer back (imd_readFrameBuffer) into *pix; when
 * *pix is NULL a buffer of fbwidth*fbheight bytes is allocated (malloc;
 * the caller frees it) and stored there.  @return imd_readFrameBuffer's. */
int vok_readFrameBuffer(VOKPtr vok, unsigned char **pix, int *nx, int *ny);
/* Reads the nx x ny rectangle at image pixel (llx, lly) (imd_readSubRaster)
 * into *pix; when *pix is NULL a buffer of nx*ny bytes is allocated
 * (malloc; the caller frees it) and stored there.
 * @return imd_readSubRaster's. */
int vok_readSubRaster(VOKPtr vok, int llx, int lly, int nx, int ny, unsigned char **pix);
/* Writes the nx x ny raster pix at image pixel (llx, lly).
 * @return imd_writeSubRaster's. */
int vok_writeSubRaster(VOKPtr vok, int llx, int lly, int nx, int ny, unsigned char *pix);

/* ------------------------------------------------------------------ */
/* zscale and pixel scaling                                            */
/* ------------------------------------------------------------------ */

/* Finds the display range of an image by zscale: a sample of about optsz
 * pixels in lines of len, a line fitted to the sorted sample with
 * contrast.  Stores it in *z1, *z2; pix is not changed. */
void vok_zscale(void *im, int nx, int ny, int bitpix, float *z1, float *z2, double contrast, int optsz,
                int len);
/* Allocates *sample (malloc; the caller frees it) and fills it with a
 * regular sample of the image, NaN and infinite pixels left out.
 * @return the number of values filled. */
int sampleImage(void *im, int bitpix, float **sample, int nx, int ny, int optsz, int len);
/* Copies npix values: b[i] = a[i * step]. */
void subSample(float *a, float *b, int npix, int step);
/* Fits z = zstart + zslope * i to the sorted data[0 .. npix-1] with up to
 * maxiter k-sigma rejection passes.  data is not changed.
 * @return the number of values left unrejected. */
int fitLine(float *data, int npix, float *zstart, float *zslope, double krej, int ngrow, int maxiter);
/* Stores resid[i] = data[i] - (xnorm[i] * slope + intercept). */
void flattenData(float *data, float *resid, float *xnorm, int npix, float intercept, float slope);
/* Stores the mean and standard deviation of the resid values whose flag is
 * 0.  @return their count. */
int computeSigma(float *resid, short *flags, int npix, float *mean, float *sigma);
/* One rejection pass: flags (and their ngrow neighbours) the values beyond
 * threshold and takes them out of the four sums.
 * @return the number of values not rejected. */
int rejectPixels(float *data, float *resid, float *xnorm, short *flags, int npix, double *sumxx,
                 double *sumxz, double *sumx, double *sumz, double threshold, int ngrow);
/* qsort comparison of two floats.  @return 1 when *a > *b, else -1. */
int floatCompare(const void *a, const void *b);

/* Finds the zscale range of pix with the handle's sample size, lines and
 * contrast and stores it in *z1, *z2; pix and the handle are not changed. */
void vok_computeZscale(VOKPtr vok, void *pix, int nx, int ny, int bitpix, float *z1, float *z2);
/* Sets the handle's and connection's range to z1, z2, then converts pix IN
 * PLACE: the first nx*ny bytes of *pix become display values (1-200 for
 * the linear and logarithmic transfers) by the handle's transfer. */
void vok_zscaleImage(VOKPtr vok, void **pix, int nx, int ny, int bitpix, double z1, double z2);
/* Converts pix IN PLACE with the handle's own range and transfer, as
 * vok_zscaleImage does. */
void vok_applyZscale(VOKPtr vok, void **pix, int nx, int ny, int bitpix);
/* Reverses the order of the ny rows of pix in place. */
void vok_flip(unsigned char *pix, int nx, int ny);

/* For the Python package, which must not change its caller's array:
 * converts the nx*ny pixels of pix (type bitpix) into display values in
 * out (nx*ny bytes) with transfer ztrans between z1 and z2, byte for byte
 * as vok_applyZscale would in place.  pix and the handles are unchanged.
 * @return 0, or 1 for a null pointer, a negative size or an unknown bitpix
 *         (out untouched). */
int vok_scaleInto(const void *pix, unsigned char *out, int nx, int ny, int bitpix, int ztrans, double z1,
                  double z2);

/* ------------------------------------------------------------------ */
/* FITS reader                                                         */
/* ------------------------------------------------------------------ */

/* @return 1 when fname opens and begins with a true SIMPLE card, else 0. */
int vok_isFITS(const char *fname);
/* Reads the primary image of fname into a new array stored in *pix
 * (malloc; the caller frees it) and its size and type into *nx, *ny,
 * *bitpix; title (at least 81 bytes, may be NULL) receives OBJECT.
 * @return 0, or 1 after a message. */
int vok_readFITS(const char *fname, void **pix, int *nx, int *ny, int *bitpix, char *title);
/* Reads fname, sets the connection's title to its OBJECT and name to fname,
 * and shows it with vok_displayPix.
 * @return vok_displayPix's, or 1 after a message. */
int vok_displayFITS(VOKPtr vok, const char *fname, int frame, int fbconfig, int zscale);
/* Reads BSCALE, BZERO and OBJECT (title, may be NULL) from the header of
 * fname.  @return 0 or 1. */
int vok_readFITSHdr(const char *fname, float *bscale, float *bzero, char *title);
/* As vok_readFITS without the title, printing nothing.
 * @return NULL, or the error text. */
const char *vok_getFITSPixels(const char *fname, void **pix, int *nx, int *ny, int *bitpix);
/* Opens fname into the record fd and reads its header (fd->file is left
 * open: the caller closes it).  @return NULL, or the error text. */
const char *vok_openFITS(FITSFile *fd, const char *fname, int *nx, int *ny, int *bitpix);
/* Reads the header cards of the open file into fd.
 * @return NULL, or the error text. */
const char *vok_readHeader(FITSFile *fd);
/* Reads the value of keyword from the 80-character card into ival, rval or
 * sval by kind: 0 integer, 1 logical, 2 real, 3 text (sval holds 256 bytes).
 * @return NULL, or the error text. */
const char *vok_rdCard(const char *card, const char *keyword, int kind, long *ival, float *rval, char *sval);
/* Reads npix pixels of the open file into buf, in file byte order.
 * @return NULL, or the error text. */
const char *vok_getData(FITSFile *fd, void *buf, int npix);
/* Converts the npix pixels in buf IN PLACE from file to host byte order.
 * @return NULL. */
const char *vok_fixData(FITSFile *fd, void *buf, int npix);

/* ------------------------------------------------------------------ */
/* TALO reader                                                         */
/* ------------------------------------------------------------------ */

/* @return 2 for a version 2 TALO header, 1 for version 1, 0 otherwise or
 *         when fname cannot be opened. */
int vok_isTALO(const char *fname);
/* Reads band (from 1) of the TALO image fname into a new array stored in
 * *pix (malloc; the caller frees it), with its size and type; title (at
 * least 80 bytes, may be NULL) receives the header title.
 * @return 0, or 1 after a message. */
int vok_readTALO(const char *fname, int band, void **pix, int *nx, int *ny, int *bitpix, char *title);
/* Reads band of fname, sets the connection's title and name, and shows it
 * with vok_displayPix.  @return vok_displayPix's, or 1 after a message. */
int vok_displayTALO(VOKPtr vok, const char *fname, int band, int frame, int fbconfig, int zscale);
/* As vok_readTALO, printing nothing.  @return NULL, or the error text. */
const char *vok_getTALOPixels(const char *fname, int band, void **pix, int *nx, int *ny, int *bitpix,
                              char *title);
/* Reads the TALO header fields of fname; pixfile (256 bytes) receives the
 * resolved pixel-file name, title (may be NULL) the title.
 * @return 0, or 1 when the header cannot be read. */
int vok_readImageHdr(const char *fname, int *version, int *px, int *py, int *nx, int *ny, int *nb, int *ptype,
                     int *offset, int *swap, char *pixfile, char *title);
/* Reads the version word of an open header (rewinding the stream before
 * and after).  @return 0, 1 or 2. */
int vok_getVersion(FILE *fd);
/* Resolves pixfile (256 bytes) IN PLACE against the directory of hdrname. */
void vok_getPixfile(const char *hdrname, char *pixfile);
/* Stores the element size and pixel code of a TALO pixel type.
 * @return 0, or 1 for a type not read. */
int vok_setBitpix(int ptype, int *size, int *bitpix);
/* Swaps the byte order of the nx*ny pixels of *pix IN PLACE when swap says
 * the file's order is not the host's. */
void vok_swapPixels(int swap, int nx, int ny, int ptype, void **pix);
/* Packs n 16-bit characters of src into dst and a NUL. */
void vok_strpak(const char *src, char *dst, int n);
/* Exchanges the bytes of each pair from a into b (an odd last byte is
 * copied); a and b may be the same. */
void bswap2(const char *a, char *b, int nbytes);
/* Reverses each 4-byte group from a (from position aoff, counting from 1)
 * into b (from boff). */
void bswap4(const char *a, int aoff, char *b, int boff, int nbytes);
/* Reverses each 8-byte group from a (from position aoff, counting from 1)
 * into b (from boff). */
void bswap8(const char *a, int aoff, char *b, int boff, int nbytes);
/* @return 1 on a little-endian host, 0 otherwise. */
int is_swapped_machine(void);

/* ------------------------------------------------------------------ */
/* Marker records and display lists                                    */
/* ------------------------------------------------------------------ */

/* Marker constructors: each allocates a record of its type with the given
 * attributes (texts and vertex lists copied), linked to nothing.
 * @return the record (freed by its display list), or NULL without memory. */
MarkerPtr vok_initPointMarker(int x, int y, int number, int size, int pt_type, int color);
MarkerPtr vok_initPointLabelMarker(int x, int y, const char *label, int size, int pt_type, int color,
                                   int font);
MarkerPtr vok_initLineMarker(int x1, int y1, int x2, int y2, int color, int linewidth, int linestyle);
MarkerPtr vok_initBoxMarker(int x1, int y1, int x2, int y2, int fill, int color, int linewidth,
                            int linestyle);
MarkerPtr vok_initPolylineMarker(int *xs, int *ys, int npts, int color, int linewidth, int linestyle);
MarkerPtr vok_initPolygonMarker(int *xs, int *ys, int npts, int fill, int color, int linewidth,
                                int linestyle);
MarkerPtr vok_initCircleMarker(int x, int y, int radius, int fill, int color, int linewidth, int linestyle);
MarkerPtr vok_initCircAnnMarker(int x, int y, int radius, int nannuli, int sep, int color, int linewidth,
                                int linestyle);
MarkerPtr vok_initEllipseMarker(int x, int y, int xrad, int yrad, double ang, int fill, int color,
                                int linewidth, int linestyle);
MarkerPtr vok_initEllAnnMarker(int x, int y, int xrad, int yrad, double ang, int nannuli, int sep, int color,
                               int linewidth, int linestyle);
MarkerPtr vok_initTextMarker(int x, int y, const char *text, double size, int color, int font, int textwidth);
/* Stores the marker's rectangle: size nx x ny, lower-left (lx, ly). */
void vok_initMarkPos(MarkerPtr mk, int nx, int ny, int lx, int ly);
/* Frees mk and every marker after it in its list (the list's head when mk
 * was the head: that frame's list is then empty); the display is not
 * touched.  @return 0. */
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
int vok_getPixRegion(VOKPtr vok, int lx, int ly, int nx, int ny, unsigned char *ras);
/* One solid, thick, hollow (style 4) or shadowed (style 5) segment; draws
 * nothing for the patterned styles 1-3. */
void vok_doLineInSubRas(unsigned char *ras, int color, int width, int style, int x1, int x2, int y1, int y2,
                        int lx, int ly, int nx, int ny);
/* One-pixel segment, both end points included. */
void vok_drawVector(unsigned char *ras, int color, int x1, int x2, int y1, int y2, int lx, int ly, int nx,
                    int ny);
/* Parallel passes of vok_drawVector: width passes, 5 for style 4 and 4 for
 * style 5, with value 0 where the style darkens. */
void vok_drawThickVector(unsigned char *ras, int color, int width, int style, int x1, int x2, int y1, int y2,
                         int lx, int ly, int nx, int ny);
/* Patterned polyline through npts vertices; the pattern flows on across
 * the joints and into the next call. */
void vok_doDashedLine(unsigned char *ras, int color, int width, int style, int *xs, int *ys, int npts, int lx,
                      int ly, int nx, int ny);
/* One-pixel patterned segment, end point excluded.  ny bounds the raster
 * like the other drawers. */
void vok_drawDashVec(unsigned char *ras, int color, int style, int x1, int x2, int y1, int y2, int lx, int ly,
                     int nx, int ny);
/* Parallel passes of vok_drawDashVec, every pass from the same phase. */
void vok_drawThickDashVec(unsigned char *ras, int color, int width, int style, int x1, int x2, int y1, int y2,
                          int lx, int ly, int nx, int ny);
/* @return the new value of a pixel under a pattern style (the pixel when it
 * already has the colour's value, without moving the counter). */
int vok_setpixel(int pixel, int style, int color);
/* Fills each row of ras between its outermost pixels of the colour. */
void vok_fillArea(unsigned char *ras, int nx, int ny, int color);
/* Writes the 48 outline points of a circle into xs, ys (npts must be at
 * least 48; nothing is written otherwise). */
void vok_getCircleCoords(int xc, int yc, int radius, int *xs, int *ys, int npts);
/* Writes the 64 outline points of an ellipse rotated by angle degrees. */
void vok_getEllipseCoords(int xc, int yc, int xrad, int yrad, float angle, int *xs, int *ys);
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
int vok_markBox(VOKPtr vok, int x1, int y1, int x2, int y2, int fill, int color);
int vok_markPolygon(VOKPtr vok, int *xs, int *ys, int npts, int fill, int color);
int vok_markPolyline(VOKPtr vok, int *xs, int *ys, int npts, int color);
int vok_markCircle(VOKPtr vok, int x, int y, int radius, int fill, int color);
int vok_markCircAnnuli(VOKPtr vok, int x, int y, int radius, int nannuli, int sep, int color);
int vok_markEllipse(VOKPtr vok, int x, int y, int xrad, int yrad, float angle, int fill, int color);
int vok_markEllipAnnuli(VOKPtr vok, int x, int y, int xrad, int yrad, float angle, int nannuli, int sep,
                        int color);
/* Makes frame current, installs its WCS (a default one when the frame has
 * none) and places the image where that WCS says, so markers land in image
 * pixels.  Changes the handle's frame and WCS and the connection's image
 * placement.  A frame number outside 1-16 is clamped as vok_setFrame
 * does.  @return 0, or 1 for an unusable handle. */
int vok_mapFrame(VOKPtr vok, int frame);

/* Workers: draw one marker into a local raster; no display traffic. */
void vok_doLineMark(int color, int lw, int ls, unsigned char *ras, int x1, int y1, int x2, int y2);
void vok_doBoxMark(int color, int lw, int ls, int fill, unsigned char *ras, int lx, int ly, int nx, int ny);
void vok_doPolygonMark(int color, int lw, int ls, int fill, int *xs, int *ys, int npts, unsigned char *ras,
                       int lx, int ly, int nx, int ny, int closed);
void vok_doCircleMark(int xc, int yc, int radius, int color, int lw, int ls, int fill, unsigned char *ras,
                      int lx, int ly, int nx, int ny);
void vok_doCircAnnuliMark(int xc, int yc, int radius, int nannuli, int sep, int color, int lw, int ls,
                          unsigned char *ras, int lx, int ly, int nx, int ny);
void vok_doEllipseMark(int color, int lw, int ls, int fill, int xc, int yc, int xrad, int yrad, float angle,
                       unsigned char *ras, int lx, int ly, int nx, int ny);
void vok_doEllipAnnuliMark(int xc, int yc, int xrad, int yrad, float angle, int nannuli, int sep, int color,
                           int lw, int ls, unsigned char *ras, int lx, int ly, int nx, int ny);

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
int vok_markText(VOKPtr vok, int x, int y, const char *str, float size, float angle, int color);
/* Renders str into the local raster ras (lx, ly, nx, ny) with stroke
 * width `width` in font `font`; pixels past the raster are dropped.  No
 * display traffic.  @return 0, or 1 for a null str or ras or an empty
 * raster. */
int vok_doTextMarker(int x, int y, const char *str, float size, float angle, int color, int width, int font,
                     unsigned char *ras, int lx, int ly, int nx, int ny);
/* @return the width in pixels of str along its baseline at `size` in font
 * `font` (0 for a null str), as used for text rectangles and labels.  The
 * character after an escape is measured as an ordinary one. */
int vok_strlen(const char *str, float size, int font);
/* F_ROMAN..F_TIMES set the handle's font; F_BOLD adds 1 to its text width;
 * any other code is refused with a message on stderr and changes nothing. */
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
int vok_markPoint(VOKPtr vok, int x, int y, int number, int size, int type, int color);
/* As vok_markPoint with a text label in place of the number (an empty
 * label draws none).  The point's own number stays 0, so deleting the
 * point leaves the label.  @return as vok_markPoint; 1 for a null label
 * (nothing recorded). */
int vok_markPointLabel(VOKPtr vok, int x, int y, const char *label, int size, int type, int color);
/* Marks a point at every x y pair of the text file fname (decimal reals
 * separated by white space), rounded to the nearest pixel; numbered 1, 2,
 * 3, ... when label is non-zero.  Words that are not numbers and a lone
 * last number are reported on stderr with the file name and line and
 * skipped.  @return 0 when the file was read (whatever the points gave);
 * 1 for a null name, a missing file ("doesn't exist" message, nothing
 * opened), one that cannot be read or a directory ("cannot open"), or an
 * unusable handle. */
int vok_markCoordsFile(VOKPtr vok, const char *fname, int type, int size, int color, int label);
/* Draws the shapes of `type` into the n x n raster ras, centre (n/2, n/2). */
void vok_doPointMark(int color, int type, unsigned char *ras, int n);

/* ------------------------------------------------------------------ */
/* EPS hardcopy                                                        */
/* ------------------------------------------------------------------ */

/* Output classes (EPS.colorClass). */
#define EPS_GRAYSCALE 0
#define EPS_PSEUDOCOLOR 1
#define EPS_RGB 2

/* Layout flags (EPS.flags). */
#define EPS_AUTOSCALE 1
#define EPS_AUTOROTATE 2
#define EPS_MAXASPECT 4

/* One paper size: inches and points (72 to the inch). */
typedef struct PageInfo {
    float width, height; /* inches */
    int pwidth, pheight; /* points; what the layout uses */
} PageInfo;

/* Paper sizes 0 to 6: letter, legal, A4, B5, tabloid, and two small ones. */
extern const PageInfo eps_pageInfo[7];

/* The colour map an EPS page is printed with. */
typedef struct EPSColormap {
    int linearMap; /* 1 while the identity ramp of eps_init */
    int ncolors;
    int minPix, maxPix; /* first bytes of the output lines, lowest
                           and highest, as the last writer saw them */
    unsigned char red[256], green[256], blue[256];
} EPSColormap;

/* The EPS writer's state: one page, from eps_init to eps_close. */
typedef struct EPS {
    int width, height;  /* image printed last; set by eps_print */
    int colorClass;     /* EPS_GRAYSCALE, EPS_PSEUDOCOLOR, EPS_RGB */
    int compress;       /* 1: run-length pixel data */
    int annotate;       /* axes, labels, colour bar, title, footer */
    int x1, y1, x2, y2; /* image coordinates along the axes */
    float z1, z2;
    int ztrans;
    float offset;    /* "Brt" of the title line */
    float tscale;    /* "Con" of the title line */
    char *label;     /* 256 bytes: the title above the image */
    int orientation; /* 0 portrait, 1 landscape */
    float scale;     /* points per image pixel */
    int resolution;  /* points per inch, 72 */
    int size;        /* index into eps_pageInfo */
    int flags;       /* EPS_AUTOSCALE | EPS_AUTOROTATE | EPS_MAXASPECT */
    EPSColormap colormap;
    char *cmap;   /* 16 bytes: colour-map name, or null */
    char *pixbuf; /* 8193 bytes: this record's line buffer */
    int pixnum;   /* characters waiting in pixbuf */
} EPS, *EPSPtr;

/* Returns a new record (portrait letter page, 100 per cent, autoscale,
 * identity grey map, annotation on), or null when out of memory. */
EPSPtr eps_init(void);
/* Releases the record and everything it holds; null is ignored. */
void eps_close(EPSPtr eps);

/* Setters: an invalid value is reported with perror and leaves the field
 * as it was. */
void eps_setPage(EPSPtr eps, int orientation, int size, int scale_percent, int flags);
/* Copies 256 entries of each table whatever ncolors says; clears linearMap. */
void eps_setCmap(EPSPtr eps, const unsigned char *r, const unsigned char *g, const unsigned char *b,
                 int ncolors);
void eps_setCompress(EPSPtr eps, int compress);
void eps_setColorType(EPSPtr eps, int colorClass);
/* Keeps at most 255 characters. */
void eps_setLabel(EPSPtr eps, const char *label);
/* Keeps at most 15 characters of the name. */
void eps_setTransform(EPSPtr eps, double z1, double z2, int ztrans, double offset, double tscale,
                      const char *name);
void eps_setCorners(EPSPtr eps, int x1, int y1, int x2, int y2);

/* Printed size in inches and lower-left corner in points of the image last
 * given to eps_print (0 by 0 before the first); i and j are not used.  Both
 * run the layout, which may warn on stderr that the image is too big. */
void eps_getImageSize(EPSPtr eps, int i, int j, float *width, float *height);
void eps_getImagePos(EPSPtr eps, int i, int j, int *x, int *y);
/* The page layout: image corner, own and printed size in points, and
 * whether it is turned by 90 degrees.  Changes nothing in the record. */
void eps_pageParams(EPSPtr eps, float *llx, float *lly, int *icols, int *irows, int *scols, int *srows,
                    int *turnflag);

/* Writes one page of width x height pixels and returns the result of
 * flushing the stream (1 for a negative or too large size).  A pixel is one
 * byte (a grey level or colour-map index) for pseudo-colour pages and at
 * depth 8; at depths above 23 grayscale and RGB pages read four bytes (red,
 * green, blue, one skipped); grayscale pages read three at other depths,
 * RGB pages one.  Sets width and height, and the colour map's minPix and
 * maxPix. */
int eps_print(EPSPtr eps, FILE *fp, unsigned char *pixels, int width, int height, int depth, int pad);

/* The steps of eps_print, for callers that assemble a page themselves.
 * The pixel writers leave their text in the record's line buffer until it
 * fills; eps_flushPix writes the rest. */
void eps_simpleHeader(EPSPtr eps, FILE *fp);
void eps_colorHeader(EPSPtr eps, FILE *fp);
void eps_writeCmap(const EPSColormap *cm, FILE *fp);
void eps_writePix(EPSPtr eps, FILE *fp, const unsigned char *pix, int npix, int width, int pad);
void eps_writeMono(EPSPtr eps, FILE *fp, const unsigned char *pix, int npix, int width, int pad);
void eps_writeMonoRGB(EPSPtr eps, FILE *fp, const unsigned char *pix, int npix, int width, int depth,
                      int pad);
void eps_writeRGB(EPSPtr eps, FILE *fp, const unsigned char *pix, int npix, int width, int depth, int pad);
void eps_flushPix(EPSPtr eps, FILE *fp);
void eps_simpleTrailer(FILE *fp);
void eps_writeTrailer(FILE *fp);

/* Annotation around the image: border, ticks and axis labels, label,
 * colour bar, title line and footer. */
void eps_annotate(EPSPtr eps, FILE *fp);
void eps_portLabels(FILE *fp, EPSPtr eps, int scols, int srows, int icols, int irows, float llx, float lly);
void eps_landLabels(FILE *fp, EPSPtr eps, int scols, int srows, int icols, int irows, float llx, float lly);
void eps_doColorbar(FILE *fp, EPSPtr eps, int scols, int srows, float llx, float lly, int turnflag);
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
int vok_printPix(VOKPtr vok, const char *cmd, unsigned char *pix, int nx, int ny, int annotate);
/* Saves an EPS page of the raster as a new file.  Returns 0, or 1 when the
 * name exists (the file is left alone), cannot be created, or the page
 * could not be written (the partial file is removed).  Changes the caller's
 * raster as vok_printPix does, when the page is written. */
int vok_printPixToFile(VOKPtr vok, const char *fname, unsigned char *pix, int nx, int ny, int annotate);

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* VOK_H */
