"""The web view's figures, in one run:

- latency: from imd_displayImage returning to the page in headless
  Chromium showing the new 2048x2048 frame (goal: under 100 ms);
- the display clients' throughput (2048x2048 frames through
  imd_displayImage) with the view on and a browser that never reads, and
  with a page that reads, each as a ratio to the same server without
  --http (goal: within 10%).

Starts its own vok-servers on private sockets."""

import ctypes
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

build = os.environ.get("VOK_BUILD", "build")
server_bin = os.environ.get("VOK_SERVER", os.path.join(build, "vok-server"))
lib = ctypes.CDLL(os.path.join(build, "libvok.so"))
lib.imd_open.restype = ctypes.c_void_p
lib.imd_open.argtypes = [ctypes.c_char_p]
lib.imd_close.argtypes = [ctypes.c_void_p]
lib.imd_displayImage.argtypes = [ctypes.c_void_p, ctypes.c_void_p] + [ctypes.c_int] * 5

SIDE = 2048
FRAMES_PER_SAMPLE = 4
SAMPLES = 30


class Server:
    count = 0

    def __init__(self, tmp, http):
        Server.count += 1
        self.sock = os.path.join(tmp, "display-%d" % Server.count)
        args = [server_bin, "--unix", self.sock, "--dornrc", os.path.join(tmp, "dornrc")]
        if http:
            args += ["--http", "0"]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("ready"):
            raise RuntimeError("vok-server did not start")
        self.url = line.split()[-1] if http else None
        self.imd = lib.imd_open(("unix:" + self.sock).encode())
        if not self.imd:
            raise RuntimeError("cannot connect")

    def display(self, pix):
        t = time.perf_counter()
        if lib.imd_displayImage(self.imd, pix.ctypes.data, SIDE, SIDE, 1, 1, 1) != 0:
            raise RuntimeError("imd_displayImage failed")
        return time.perf_counter() - t

    def stop(self):
        lib.imd_close(self.imd)
        self.proc.terminate()
        self.proc.wait()


def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    o = webdriver.ChromeOptions()
    o.binary_location = "/usr/bin/chromium"
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              "--window-size=1024,1024"):
        o.add_argument(a)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)


def wait(driver, script, timeout=30):
    # Polls gently: the page's own clock says when it showed the frame,
    # and a busy poll would only slow the page down.
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        got = driver.execute_script("return " + script)
        if got:
            return got
        time.sleep(0.05)
    raise RuntimeError("page never reached: " + script)


def latency(driver, server):
    driver.get(server.url)
    wait(driver, "window.vok && window.vok.draws.length > 0")
    figures = []
    for trial in range(30):
        value = 1 + (trial * 37) % 199
        pix = np.full(SIDE * SIDE, value, np.uint8)
        server.display(pix)
        returned = time.time() * 1000
        entry = wait(driver, "window.vok.draws.find(d => d.top === 0 && d.topValue === %d && d.shown > 0)"
                     " && window.vok.draws.find(d => d.top === 0 && d.topValue === %d && d.shown > 0)"
                     % (value, value))
        figures.append(max(entry["shown"] - returned, 0.0))
        # The next trial starts from a page that is idle.
        driver.execute_script("window.vok.draws.length = 0")
    return figures


def stalled_browser(url):
    """A live connection that reads nothing, with a small receive buffer."""
    import websocket

    host = url.split("/")[2]
    token = url.split("token=")[1]
    ws = websocket.create_connection("ws://%s/live?token=%s" % (host, token), origin="http://" + host,
                                     timeout=10)
    ws.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    return ws


def throughput(server):
    """Frames a second through imd_displayImage, one sample."""
    pix = np.random.default_rng(1).integers(1, 200, SIDE * SIDE, dtype=np.uint8)
    t = 0.0
    for _ in range(FRAMES_PER_SAMPLE):
        t += server.display(pix)
    return FRAMES_PER_SAMPLE / t


def main():
    tmp = tempfile.mkdtemp(prefix="vokbench-")
    with open(os.path.join(tmp, "dornrc"), "w") as f:
        f.write("1 1 %d %d\n" % (SIDE, SIDE))
    # The library reads the same table: configuration 1 is the big frame.
    os.environ["DORNRC"] = os.path.join(tmp, "dornrc")
    servers = []
    driver = None
    try:
        plain = Server(tmp, False)
        servers.append(plain)
        stalled_view = Server(tmp, True)
        servers.append(stalled_view)
        stalled = stalled_browser(stalled_view.url)
        try:
            driver = browser()
        except Exception as e:   # noqa: BLE001 - reported, the other figures still count
            print("no headless browser (%s): latency not measured" % e)
        read_view = None
        if driver:
            read_view = Server(tmp, True)
            servers.append(read_view)
            figures = latency(driver, read_view)
            print("web view latency, imd_displayImage returned -> page shows %dx%d: "
                  "median %.1f ms, max %.1f ms over %d frames (goal < 100 ms)"
                  % (SIDE, SIDE, statistics.median(figures), max(figures), len(figures)))
        # Interleaved, in turning order, so that the load of a shared machine
        # falls on all three alike.
        runs = {"plain": [], "stalled": [], "reading": []}
        order = [("plain", plain), ("stalled", stalled_view)] + ([("reading", read_view)] if read_view else [])
        for i in range(SAMPLES):
            for name, server in order[i % len(order):] + order[:i % len(order)]:
                runs[name].append(throughput(server))
        # Each round's ratio compares samples taken next to each other.
        def ratio(name):
            return statistics.median(r / p for r, p in zip(runs[name], runs["plain"]))

        print("display clients, %dx%d frames through imd_displayImage: %.1f frames/s without --http"
              % (SIDE, SIDE, statistics.median(runs["plain"])))
        print("  with --http and a browser that never reads: %.1f frames/s, ratio %.3f (goal >= 0.90)"
              % (statistics.median(runs["stalled"]), ratio("stalled")))
        if runs["reading"]:
            print("  with --http and a page that shows every update: %.1f frames/s, ratio %.3f"
                  % (statistics.median(runs["reading"]), ratio("reading")))
        stalled.sock.close()
    finally:
        if driver:
            driver.quit()
        for s in servers:
            s.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
