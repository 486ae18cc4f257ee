"""The live web view of vok-server (--http): access rules over plain HTTP and
WebSocket, then the page itself in headless Chromium driven by selenium."""

import base64
import io
import json
import os
import re
import shutil
import socket
import threading
import time
import urllib.error
import urllib.request

import numpy as np
import pytest

import vok
from conftest import Server

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

# The display colour map as users know it: a grey ramp, white, the sixteen
# overlay colours, then black.
OVERLAY = [(0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0),
           (0, 255, 255), (255, 0, 255), (255, 127, 80), (177, 48, 96), (255, 166, 0),
           (255, 247, 144), (219, 112, 215), (0, 246, 255), (239, 131, 239), (255, 232, 187)]
COLOURS = np.array([(int(i * 1.28 + 0.5),) * 3 for i in range(200)] + [(255, 255, 255)] * 2 + OVERLAY +
                   [(0, 0, 0)] * 38, np.uint8)
C_RED, C_GREEN, C_YELLOW = 204, 205, 207


@pytest.fixture
def dornrc(tmp_path, monkeypatch):
    """Configuration 1 is 512 by 512, configuration 2 is 2048 by 2048, for the
    server and the library alike."""
    path = tmp_path / "dornrc"
    path.write_text("1 2 512 512\n2 2 2048 2048\n")
    monkeypatch.setenv("DORNRC", str(path))
    return str(path)


@pytest.fixture
def web(dornrc):
    s = Server("--http", "0", "--dornrc", dornrc)
    try:
        s.url = s.ready_line.split()[-1]
        yield s
    finally:
        s.stop()


@pytest.fixture
def handle(web):
    h = vok.vok_open(web.spec)
    assert h != "NULL"
    yield h
    vok.vok_close(h)


def with_token(url, token):
    base = url.split("?")[0]
    return base if token is None else base + "?token=" + token


def http_get(url, headers=None):
    try:
        with urllib.request.urlopen(urllib.request.Request(url, headers=headers or {}), timeout=10) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def live_url(url, token):
    host = url.split("/")[2]
    return "ws://%s/live" % host + ("" if token is None else "?token=" + token)


def test_ready_line_lists_a_fresh_token_each_start(web, dornrc):
    m = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})", web.url)
    assert m and int(m.group(1)) > 0
    other = Server("--http", "127.0.0.1:0", "--dornrc", dornrc)
    try:
        assert other.ready_line.split()[-1].split("token=")[1] != m.group(2)
    finally:
        other.stop()


def test_bad_http_option_is_refused(dornrc):
    with pytest.raises(RuntimeError):
        Server("--http", "127.0.0.1:notaport")


def token_cases(url):
    right = url.split("token=")[1]
    return [("right", right, 200), ("missing", None, 403), ("wrong", "0" * 32, 403),
            ("prefix", right[:-1], 403), ("longer", right + "0", 403), ("empty", "", 403)]


def test_page_needs_the_token(web, handle):
    img = np.full((64, 64), 150, np.uint8)
    assert vok.xvok_displayPix(handle, img, 64, 64, 8, 1, 1, 0) == 0
    for name, token, status in token_cases(web.url):
        got, body = http_get(with_token(web.url, token))
        assert got == status, name
        if status == 200:
            assert b"<canvas" in body and b"cdn" not in body.lower() and b"src=\"http" not in body
        else:
            assert b"canvas" not in body and b"\x96" * 16 not in body
    right = web.url.split("token=")[1]
    assert http_get(with_token(web.url, right).replace("/?", "/other?"))[0] == 404


def test_live_connection_needs_token_and_own_origin(web, handle):
    import websocket

    img = np.full((64, 64), 150, np.uint8)
    assert vok.xvok_displayPix(handle, img, 64, 64, 8, 1, 1, 0) == 0
    right = web.url.split("token=")[1]
    own = "http://" + web.url.split("/")[2]
    cases = [("wrong token", "f" * 32, own, 403), ("no token", None, own, 403),
             ("foreign origin", right, "http://evil.example", 403), ("no origin", right, None, 403),
             ("own page", right, own, 101)]
    for name, token, origin, status in cases:
        kwargs = {"timeout": 10}
        if origin is None:
            kwargs["suppress_origin"] = True
        else:
            kwargs["origin"] = origin
        if status != 101:
            with pytest.raises(websocket.WebSocketBadStatusException) as e:
                websocket.create_connection(live_url(web.url, token), **kwargs)
            assert e.value.status_code == status, name
            continue
        ws = websocket.create_connection(live_url(web.url, token), **kwargs)
        try:
            state = json.loads(ws.recv())
            assert state["displayed"] == 1 and [f["n"] for f in state["frames"]] == [1]
            update = ws.recv()
            assert isinstance(update, bytes)
            head = np.frombuffer(update[:24], "<u4")
            assert list(head) == [1, 512, 512, 1, 0, 512]
            assert len(update) == 24 + 512 * 512
            assert update.count(bytes([150])) == 64 * 64
        finally:
            ws.close()


def live(web):
    import websocket

    right = web.url.split("token=")[1]
    return websocket.create_connection(live_url(web.url, right), origin="http://" + web.url.split("/")[2],
                                       timeout=10)


BAD_MESSAGES = ["key 1 2", "key 1 2 256", "key 1 2 -1", "key a 2 113", "key 1 2 113 9", "key nan 2 113",
                "key 1e99 2 113", "view 0", "view 17", "view x", "", "nonsense", "key 1 2 11x"]


def test_only_well_formed_keys_reach_the_cursor(web, handle):
    ws = live(web)
    try:
        for msg in BAD_MESSAGES:
            ws.send(msg)
        ws.send("key 12 34 113")
        key, x, y, wcs, _ = vok.vok_readCursor(handle, 0)
        assert (key, x, y, wcs) == ("q", 12.0, 34.0, 101)
        # Nothing else was queued: the sampled read shows the same key.
        assert vok.vok_readCursor(handle, 1)[0] == "q"
        assert web.control("key 1 1 z").startswith("ok")
        assert vok.vok_readCursor(handle, 0)[0] == "z"
    finally:
        ws.close()


def test_live_connections_are_bounded(web):
    import websocket

    held = []
    try:
        for _ in range(32):
            held.append(live(web))
        with pytest.raises(websocket.WebSocketBadStatusException) as e:
            live(web)
        assert e.value.status_code == 503
        held.pop().close()
        deadline = time.monotonic() + 10
        while True:
            try:
                held.append(live(web))
                break
            except websocket.WebSocketBadStatusException:
                assert time.monotonic() < deadline, "a closed connection never made room"
                time.sleep(0.05)
    finally:
        for ws in held:
            ws.close()


# ---------------------------------------------------------------- browser


def browser_or_skip():
    """Headless Chromium through Debian's driver.  Where none can be had
    the browser tests skip, except in CI, where they must run."""
    why = None
    try:
        from selenium import webdriver  # noqa: F401
    except ImportError:
        why = "selenium is not installed (make deps)"
    if why is None:
        for path in (CHROMIUM, CHROMEDRIVER):
            if not os.access(path, os.X_OK):
                why = "%s is missing (make deps installs chromium and chromium-driver)" % path
    if why:
        if os.environ.get("CI"):
            pytest.fail(why)
        pytest.skip(why)
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              "--window-size=1100,1300", "--hide-scrollbars", "--force-device-scale-factor=1"):
        options.add_argument(a)
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


@pytest.fixture(scope="module")
def browser():
    driver = browser_or_skip()
    yield driver
    driver.quit()


def wait_for(driver, script, timeout=20.0):
    """Polls a JavaScript expression until it is true; returns its value."""
    end = time.monotonic() + timeout
    while True:
        got = driver.execute_script("return " + script)
        if got:
            return got
        if time.monotonic() > end:
            raise AssertionError("page never reached: " + script)
        time.sleep(0.02)


def open_page(browser, web):
    browser.get(web.url)
    wait_for(browser, "window.vok && window.vok.state && window.vok.draws.length > 0")


def canvas_rgb(driver):
    """The canvas as the page drew it, read back through JavaScript."""
    from PIL import Image

    url = driver.execute_script("return document.getElementById('frame').toDataURL('image/png')")
    png = base64.b64decode(url.split(",", 1)[1])
    return np.array(Image.open(io.BytesIO(png)).convert("RGB"))


def wire_frame(img, width, height):
    """Where the library puts an image shown in a frame: centred, its bottom
    row lowest.  Row 0 of the result is wire line 0, the top."""
    ny, nx = img.shape
    fb = np.zeros((height, width), np.uint8)
    x0 = width // 2 - nx // 2
    bottom = height - 1 - (height - (height // 2 + ny // 2))
    fb[bottom - ny + 1:bottom + 1, x0:x0 + nx] = img[::-1]
    return fb


def pattern(nx, ny, seed):
    y, x = np.mgrid[0:ny, 0:nx]
    return ((x + 3 * y + seed) % 256).astype(np.uint8)


def drawn_count(driver):
    return driver.execute_script("return window.vok.draws.length")


def wait_for_pixels(driver, expected):
    end = time.monotonic() + 20
    while True:
        got = canvas_rgb(driver)
        if got.shape == expected.shape and (got == expected).all():
            return
        if time.monotonic() > end:
            bad = np.argwhere((got != expected).any(axis=2)) if got.shape == expected.shape else "shape"
            raise AssertionError("canvas differs from the frame at %s" % (bad[:5],))
        time.sleep(0.05)


def screen_point(driver, x, y):
    """Viewport position of the centre of the pixel at column x, wire line y."""
    return driver.execute_script(
        "const c = document.getElementById('frame'), r = c.getBoundingClientRect();"
        "return [r.left + (arguments[0] + 0.5) * r.width / c.width,"
        "        r.top + (arguments[1] + 0.5) * r.height / c.height];", x, y)


def point_at(driver, x, y):
    from selenium.webdriver.common.actions.action_builder import ActionBuilder

    px, py = screen_point(driver, x, y)
    actions = ActionBuilder(driver)
    actions.pointer_action.move_to_location(round(px), round(py))
    actions.perform()


def click_zoom(driver, label):
    driver.execute_script(
        "for (const b of document.querySelectorAll('#zoom button')) if (b.textContent === arguments[0]) b.click();",
        label)


def test_page_shows_the_frame_through_the_colour_map(browser, web, handle):
    open_page(browser, web)
    img = pattern(256, 64, 0)
    vok.vok_setName(handle, "m51")
    vok.vok_setTitle(handle, "Whirlpool")
    assert vok.xvok_displayPix(handle, img.copy(), 256, 64, 8, 1, 1, 0) == 0
    wait_for_pixels(browser, COLOURS[wire_frame(img, 512, 512)])
    assert browser.execute_script("return document.getElementById('name').textContent") == "m51 - Whirlpool"


def test_update_sends_only_the_changed_lines(web, handle):
    import websocket

    right = web.url.split("token=")[1]
    ws = websocket.create_connection(live_url(web.url, right), origin="http://" + web.url.split("/")[2], timeout=10)
    try:
        json.loads(ws.recv())
        # The whole frame first: nothing written yet, so one run of zeros.
        first = ws.recv()
        assert list(np.frombuffer(first, "<u4")) == [1, 512, 512, 1, 0, 512 | 0x80000000]
        ws.send("ack")
        assert vok.xvok_writeSubRaster(handle, 10, 11, 5, 5, np.full(25, C_RED, np.uint8)) == 0
        update = ws.recv()
        while isinstance(update, str):
            update = ws.recv()
        head = np.frombuffer(update[:24], "<u4")
        frame, width, height, runs, first, count = head
        assert (frame, width, height, runs) == (1, 512, 512, 1)
        # Before any image the last one is at 0, 0: rows 11 to 15 of the
        # image are wire lines 501 to 497.
        assert first <= 497 and first + count >= 502 and count <= 16
    finally:
        ws.close()


def galaxy(nx, ny):
    """A smooth elliptical galaxy with a little noise, display values 1 to 200."""
    y, x = np.mgrid[0:ny, 0:nx]
    r = np.hypot((x - nx * 0.45) / 1.0, (y - ny * 0.55) / 0.6)
    noise = np.random.default_rng(3).normal(0, 3, (ny, nx))
    return np.clip(15 + 180 * np.exp(-r / (nx * 0.08)) + noise, 1, 200).astype(np.uint8)


def mark(handle, fb, img_shape, llx, lly, nx, ny, colour):
    """Writes a marker rectangle as the overlay does, and into the expected
    frame: image offset (llx, lly) puts its row j at wire line
    H - ys - lly - j, where ys is the image's bottom frame-buffer row."""
    assert vok.xvok_writeSubRaster(handle, llx, lly, nx, ny, np.full(nx * ny, colour, np.uint8)) == 0
    h, w = fb.shape
    iy, ix = img_shape
    xs, ys = w // 2 - ix // 2, h - (h // 2 + iy // 2)
    for j in range(ny):
        fb[h - ys - lly - j, xs + llx:xs + llx + nx] = colour


def test_marker_pixels_appear(browser, web, handle):
    open_page(browser, web)
    img = galaxy(400, 300)
    vok.vok_setName(handle, "ngc5194")
    vok.vok_setTitle(handle, "synthetic")
    assert vok.xvok_displayPix(handle, img.copy(), 400, 300, 8, 1, 1, 0) == 0
    expected = wire_frame(img, 512, 512)
    wait_for_pixels(browser, COLOURS[expected])
    # A hollow box in green around the core, drawn side by side, and a red
    # 5 by 5 point marker.
    for llx, lly, nx, ny in [(130, 120, 100, 2), (130, 218, 100, 2), (130, 120, 2, 100), (228, 120, 2, 100)]:
        mark(handle, expected, img.shape, llx, lly, nx, ny, C_GREEN)
    mark(handle, expected, img.shape, 300, 60, 5, 5, C_RED)
    wait_for_pixels(browser, COLOURS[expected])



def frame_buffer(handle):
    """The frame buffer read back through the library, in wire order."""
    import ctypes

    libc = ctypes.CDLL(None)
    libc.free.argtypes = [ctypes.c_void_p]
    pix, nx, ny = ctypes.c_void_p(0), ctypes.c_int(0), ctypes.c_int(0)
    assert vok.xvok_readFrameBuffer(handle, "_%x_uchar_pp" % ctypes.addressof(pix),
                                    "_%x_int_p" % ctypes.addressof(nx), "_%x_int_p" % ctypes.addressof(ny)) == 0
    fb = np.frombuffer(ctypes.string_at(pix.value, nx.value * ny.value), np.uint8).reshape(ny.value, nx.value)
    libc.free(pix.value)
    return fb[::-1].copy()


def test_overlay_markers_appear(browser, web, handle):
    open_page(browser, web)
    img = galaxy(400, 300)
    vok.vok_setName(handle, "ngc5194")
    vok.vok_setTitle(handle, "synthetic")
    assert vok.xvok_displayPix(handle, img.copy(), 400, 300, 8, 1, 1, 0) == 0
    wait_for_pixels(browser, COLOURS[wire_frame(img, 512, 512)])
    assert vok.vok_markCircle(handle, 180, 165, 45, 0, C_GREEN) == 0
    assert vok.vok_markBox(handle, 290, 40, 330, 80, 0, C_RED) == 0
    assert vok.vok_markText(handle, 40, 260, "NGC 5194", 2.0, 0.0, C_YELLOW) == 0
    fb = frame_buffer(handle)
    for colour in (C_GREEN, C_RED, C_YELLOW):
        assert (fb == colour).sum() > 50
    wait_for_pixels(browser, COLOURS[fb])
    point_at(browser, 256, 250)
    wait_for(browser, "document.getElementById('where').textContent.startsWith('fb 256 261 ')")
    shot = os.environ.get("VOK_WEBVIEW_SCREENSHOT")
    if shot:
        browser.save_screenshot(shot)


def test_pointer_shows_frame_and_image_position(browser, web, handle):
    open_page(browser, web)
    img = pattern(256, 64, 3)
    assert vok.xvok_displayPix(handle, img.copy(), 256, 64, 8, 1, 1, 0) == 0
    wait_for_pixels(browser, COLOURS[wire_frame(img, 512, 512)])
    # The image's bottom-left pixel is column 128, row 224 (wire line 287):
    # image pixel (1, 1) through the frame's WCS.
    for zoom, x, line, ix, iy in [("2:1", 128, 287, 1, 1), ("2:1", 140, 250, 13, 38), ("Fit", 383, 224, 256, 64)]:
        click_zoom(browser, zoom)
        if zoom == "Fit":
            # Fit makes a pixel wider than two screen pixels in this window.
            assert browser.execute_script("return document.getElementById('frame').getBoundingClientRect().width") > 1024
        point_at(browser, x, line)
        want = "fb %d %d   image %d %d   value %d" % (x, 511 - line, ix, iy, wire_frame(img, 512, 512)[line, x])
        assert wait_for(browser, "document.getElementById('where').textContent") == want, zoom


def test_wheel_zooms_about_the_pointer_and_drag_pans(browser, web, handle):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions.wheel_input import ScrollOrigin

    open_page(browser, web)
    img = pattern(256, 64, 6)
    assert vok.xvok_displayPix(handle, img.copy(), 256, 64, 8, 1, 1, 0) == 0
    wait_for_pixels(browser, COLOURS[wire_frame(img, 512, 512)])
    click_zoom(browser, "2:1")
    width = "document.getElementById('frame').getBoundingClientRect().width"
    at = "document.getElementById('where').textContent.split('   ')[0]"
    point_at(browser, 200, 260)
    assert wait_for(browser, at) == "fb 200 251"
    px, py = (round(v) for v in screen_point(browser, 200, 260))
    before = browser.execute_script("return " + width)
    for dy, grows in [(-300, True), (500, False)]:
        ActionChains(browser).scroll_from_origin(ScrollOrigin.from_viewport(px, py), 0, dy).perform()
        wait_for(browser, "%s %s %f" % (width, ">" if grows else "<", before))
        before = browser.execute_script("return " + width)
        # The pixel under the pointer stays under it.
        assert wait_for(browser, at) == "fb 200 251"
    left = "document.getElementById('frame').getBoundingClientRect().left"
    x0 = browser.execute_script("return " + left)
    ActionChains(browser).click_and_hold().move_by_offset(-120, 0).release().perform()
    assert abs(browser.execute_script("return " + left) - (x0 - 120)) < 1.5


KEYS = [("q", "q", "q"), ("space", " ", " "), ("enter", "\ue007", "\r"), ("control-D", ("\ue009", "d"), "\x04")]


def test_key_over_a_pixel_answers_a_cursor_read(browser, web, handle):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys

    open_page(browser, web)
    img = pattern(256, 64, 5)
    assert vok.xvok_displayPix(handle, img.copy(), 256, 64, 8, 1, 1, 0) == 0
    wait_for_pixels(browser, COLOURS[wire_frame(img, 512, 512)])
    click_zoom(browser, "2:1")
    for i, (name, typed, key) in enumerate(KEYS):
        # Column x, wire line 260 - i: frame-buffer row y, as `key X Y` counts.
        x, y = 150 + i, 511 - (260 - i)
        point_at(browser, x, 260 - i)
        wait_for(browser, "document.getElementById('where').textContent.startsWith('fb %d %d ')" % (x, y))
        got = {}
        reader = threading.Thread(target=lambda: got.update(r=vok.vok_readCursor(handle, 0)))
        reader.start()
        time.sleep(0.2)   # the read is waiting, or the key is queued for it
        actions = ActionChains(browser)
        if isinstance(typed, tuple):
            actions.key_down(Keys.CONTROL).send_keys(typed[1]).key_up(Keys.CONTROL)
        else:
            actions.send_keys(typed)
        actions.perform()
        reader.join(20)
        assert not reader.is_alive(), name
        k, cx, cy, wcs, last = got["r"]
        assert (k, cx, cy, wcs) == (key, float(x), float(y), 101), name


def test_tabs_follow_the_selected_frame(browser, web, handle):
    open_page(browser, web)
    one, two = pattern(128, 128, 1), pattern(64, 32, 9)
    assert vok.xvok_displayPix(handle, one.copy(), 128, 128, 8, 1, 1, 0) == 0
    assert vok.xvok_displayPix(handle, two.copy(), 64, 32, 8, 2, 1, 0) == 0
    wait_for_pixels(browser, COLOURS[wire_frame(two, 512, 512)])
    tabs = browser.execute_script(
        "return [...document.querySelectorAll('#tabs button')].map(b => [b.textContent, b.className])")
    assert tabs == [["Frame 1", ""], ["Frame 2", "on shown"]]
    browser.execute_script("document.querySelector('#tabs button[data-frame=\"1\"]').click()")
    wait_for_pixels(browser, COLOURS[wire_frame(one, 512, 512)])
    # The next select by a client takes the view along again.
    vok.vok_setFrame(handle, 2)
    wait_for_pixels(browser, COLOURS[wire_frame(two, 512, 512)])


def test_two_pages_keep_their_own_view(browser, web, handle):
    one, two = pattern(128, 128, 2), pattern(64, 32, 4)
    assert vok.xvok_displayPix(handle, one.copy(), 128, 128, 8, 1, 1, 0) == 0
    assert vok.xvok_displayPix(handle, two.copy(), 64, 32, 8, 2, 1, 0) == 0
    open_page(browser, web)
    first = browser.current_window_handle
    browser.switch_to.new_window("tab")
    try:
        open_page(browser, web)
        wait_for_pixels(browser, COLOURS[wire_frame(two, 512, 512)])
        # The second page picks frame 1; the first stays on frame 2.
        browser.execute_script("document.querySelector('#tabs button[data-frame=\"1\"]').click()")
        wait_for_pixels(browser, COLOURS[wire_frame(one, 512, 512)])
        second = browser.current_window_handle
        browser.switch_to.window(first)
        wait_for_pixels(browser, COLOURS[wire_frame(two, 512, 512)])
        # Both follow the next change of frame 2.
        changed = wire_frame(two, 512, 512)
        mark(handle, changed, two.shape, 1, 5, 5, 5, C_RED)
        wait_for_pixels(browser, COLOURS[changed])
        browser.switch_to.window(second)
        wait_for_pixels(browser, COLOURS[wire_frame(one, 512, 512)])
        browser.close()
    finally:
        browser.switch_to.window(first)


class StalledBrowser:
    """A live connection that never reads what the server sends.  With
    `acks`, it claims to have drawn every update all the same."""

    def __init__(self, web, acks):
        import websocket

        right = web.url.split("token=")[1]
        self.ws = websocket.create_connection(live_url(web.url, right), origin="http://" + web.url.split("/")[2],
                                              timeout=10)
        self.ws.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.acks = acks
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        for _ in range(2000):
            if self.stop.wait(0.005):
                return
            if self.acks:
                try:
                    self.ws.send("ack")
                except OSError:
                    return

    def close(self):
        self.stop.set()
        self.thread.join()
        self.ws.sock.close()


@pytest.mark.parametrize("acks", [False, True], ids=["silent", "acking"])
def test_stalled_browser_never_holds_up_clients_or_other_browsers(browser, web, handle, acks):
    open_page(browser, web)
    stalled = StalledBrowser(web, acks)
    try:
        done = {}

        def display_all():
            for seed in range(12):
                done["last"] = pattern(2048, 2048, seed)
                done["status"] = vok.xvok_displayPix(handle, done["last"].copy(), 2048, 2048, 8, 1, 2, 0)
            done["ok"] = True

        worker = threading.Thread(target=display_all)
        worker.start()
        worker.join(120)
        assert not worker.is_alive() and done.get("ok") and done["status"] == 0
        # The page that reads still comes to the latest frame.
        wait_for(browser, "window.vok.width === 2048")
        expected = COLOURS[done["last"][::-1]]
        wait_for_pixels(browser, expected)
    finally:
        stalled.close()
