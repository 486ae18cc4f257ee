"""A session as in a notebook: start a display server, show a FITS image
made with astropy, mark the sources, read the cursor and save a snapshot.

    PYTHONPATH=build python3 examples/python_session.py [SNAPSHOT.png]

With vok installed by pip, plain `python3 examples/python_session.py`.
"""

import os
import sys
import tempfile
import threading

import numpy as np
from astropy.io import fits

import vok

out_dir = tempfile.mkdtemp(prefix="vok-example-")
snapshot = sys.argv[1] if len(sys.argv) > 1 else os.path.join(out_dir, "session.png")

# A sky with three stars, saved as FITS the way astropy users do.
rng = np.random.default_rng(42)
y, x = np.mgrid[0:300, 0:400]
stars = [(120, 80, 900.0), (250, 200, 2500.0), (330, 120, 600.0)]
sky = rng.normal(1000, 15, (300, 400))
for sx, sy, flux in stars:
    sky += flux * np.exp(-((x - sx) ** 2 + (y - sy) ** 2) / (2 * 2.5**2))
hdu = fits.PrimaryHDU(sky.astype(np.float32))
hdu.header["OBJECT"] = "Three stars"
path = os.path.join(out_dir, "stars.fits")
hdu.writeto(path)

# A display server of our own, and a display on it.
with vok.Server() as server, vok.Display(server) as d:
    shown = d.show(path)                      # zscale picks the range
    print(f"frame {shown.frame}: {shown.size[0]}x{shown.size[1]} pixels, "
          f"z1={shown.z1:.1f} z2={shown.z2:.1f}")

    # Mark the sources: array indices, row 0 at the bottom as in FITS.
    circles = [d.circle(sx, sy, 8, color="red") for sx, sy, _ in stars]
    d.box(230, 180, 270, 220, color="yellow", style="dashed")
    d.point(330, 120, "cross", 11, label="faint", color="cyan")
    print("markers:", [m.kind for m in d.markers])

    # In a notebook you press a key over the display; here the server is
    # told to press "s" over the brightest star while we wait for it (the
    # server counts frame-buffer pixels, and the image sits centred in
    # the 512x512 frame buffer).
    threading.Timer(0.2, server.key, args=(250 + 56, 200 + 106, "s")).start()
    c = d.cursor()
    print(f"key {c.key!r} at ({c.x:.0f}, {c.y:.0f}) in frame {c.frame}")

    circles[2].delete()                       # one marker less
    image = d.read_image()                    # uint8, (ny, nx)
    print("read back:", image.shape, image.dtype)

    print("snapshot:", server.snapshot(1, snapshot))
