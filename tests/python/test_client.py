"""Client wrappers against a real vok-server: result shapes, opening and
closing, settings, WCS, and the cursor read that lets other threads run."""

import faulthandler
import os
import signal
import threading
import time

import pytest

import vok
from conftest import Server


def test_results_have_the_python_shape(handle):
    assert type(vok.vok_getFrame(handle)) is int
    assert vok.vok_getZTrans(handle) == vok.VOK_LINEAR
    z = vok.vok_getZScale(handle)
    assert z == (0.0, 255.0) and all(type(v) is float for v in z)
    assert vok.vok_getSample(handle) == 600
    assert vok.vok_getSampleLines(handle) == -1
    assert vok.vok_getContrast(handle) == 0.25
    assert vok.vok_getName(handle) == "" and vok.vok_getTitle(handle) == ""
    assert vok.vok_getFBConfig(handle) == (1, 512, 512, 2)
    assert vok.vok_lookupFBSize(handle, 1) == (512, 512, 2)
    fb = vok.vok_selectFB(handle, 100, 100, 0)
    assert len(fb) == 4 and all(type(v) is int for v in fb)
    assert type(vok.vok_clearFrame(handle)) is int
    assert vok.vok_setCursor(handle, 10, 10, 0) == 0


@pytest.mark.parametrize("name,args", [
    ("vok_setFrame", (2,)), ("vok_setFBConfig", (1,)), ("vok_setZTrans", (2,)),
    ("vok_setZScale", (1.5, 9.5)), ("vok_setSample", (3,)), ("vok_setSampleLines", (0,)),
    ("vok_setContrast", (0.5,)), ("vok_setName", ("m51",)), ("vok_setTitle", ("Whirlpool",)),
])
def test_setters_return_None(handle, name, args):
    assert getattr(vok, name)(handle, *args) is None


def test_setters_reach_the_handle(handle):
    vok.vok_setZScale(handle, 1.5, 9.5)
    vok.vok_setSample(handle, 3)
    vok.vok_setSampleLines(handle, 0)
    vok.vok_setContrast(handle, 0.5)
    vok.vok_setZTrans(handle, vok.VOK_LOG)
    assert vok.vok_getZScale(handle) == (1.5, 9.5)
    assert vok.vok_getSample(handle) == 5
    assert vok.vok_getSampleLines(handle) == 1
    assert vok.vok_getContrast(handle) == 0.5
    assert vok.vok_getZTrans(handle) == vok.VOK_LOG
    assert vok.vok_setDebug(0) is None


def test_wcs_round_trip(handle):
    assert vok.vok_setFrame(handle, 3) is None
    assert vok.vok_setWCS(handle, "m51", "Whirlpool", 1, 0, 0, -1, 1.5, 512, 10, 200, 1) == 0
    got = vok.vok_getWCS(handle)
    assert len(got) == 12
    assert got[:3] == (0, "m51", "Whirlpool")
    assert got[3:11] == (1.0, 0.0, 0.0, -1.0, 1.5, 512.0, 10.0, 200.0)
    assert type(got[11]) is int and got[11] == 1
    assert vok.vok_getName(handle) == "m51"
    assert vok.vok_getTitle(handle) == "Whirlpool"


def test_long_name_fits_the_getter(handle):
    name = "n" * 255
    vok.vok_setWCS(handle, name, "", 1, 0, 0, -1, 0, 0, 0, 0, 1)
    assert vok.vok_getName(handle) == name


def test_open_empty_uses_DORNDEV(server, monkeypatch):
    monkeypatch.setenv("DORNDEV", server.spec)
    h = vok.vok_open("")
    assert h != "NULL"
    vok.vok_setFrame(h, 2)
    assert vok.vok_getFrame(h) in (1, 2)
    vok.vok_close(h)


def test_handle_string_form_and_struct_equivalence(handle):
    assert handle.startswith("_") and handle.endswith("_VOKPtr")
    digits = handle[1:-len("_VOKPtr")]
    assert digits == format(int(digits, 16), "x")       # lower case, no leading zeros
    same = "_" + digits + "_struct_VOK_p"
    vok.vok_setSample(same, 42)
    assert vok.vok_getSample(handle) == 42


def test_closed_handle_is_refused(server):
    h = vok.vok_open(server.spec)
    assert vok.vok_close(h) is None
    for call in (lambda: vok.vok_close(h), lambda: vok.vok_getSample(h),
                 lambda: vok.vok_setFrame(h, 1)):
        with pytest.raises(ValueError, match="closed or unknown handle"):
            call()


def test_wrong_handle_type_does_not_touch_the_display(handle):
    vok.vok_setFrame(handle, 2)
    digits = handle[1:-len("_VOKPtr")]
    with pytest.raises(TypeError) as e:
        vok.vok_setFrame("_" + digits + "_int_p", 5)
    assert str(e.value) == "Type error in argument 1 of vok_setFrame. Expected _VOKPtr."
    assert vok.vok_getFrame(handle) == 2


def test_read_cursor_returns_the_queued_key(server, handle):
    assert server.control("key 40 50 q").startswith("ok")
    got = vok.vok_readCursor(handle, 0)
    assert len(got) == 5
    key, x, y, wcs, last = got
    assert key == last == "q"
    assert type(x) is float and type(y) is float and type(wcs) is int


def test_read_cursor_lets_other_threads_run(server, handle):
    # The key is sent by a Python thread: it can only run while the main
    # thread waits inside the library if the interpreter lock is released.
    faulthandler.dump_traceback_later(30, exit=True)
    stop = threading.Event()
    count = [0]
    seen = {}

    def counter():
        while not stop.is_set():
            count[0] += 1

    def sender():
        time.sleep(0.3)
        seen["while_waiting"] = count[0]
        seen["reply"] = server.control("key 10 20 x")

    workers = [threading.Thread(target=counter), threading.Thread(target=sender)]
    try:
        for t in workers:
            t.start()
        before = count[0]
        got = vok.vok_readCursor(handle, 0)
    finally:
        stop.set()
        for t in workers:
            t.join()
        faulthandler.cancel_dump_traceback_later()
    assert seen["reply"].startswith("ok")
    assert got[0] == got[4] == "x"
    assert seen["while_waiting"] > before


@pytest.mark.parametrize("domain", ["unix", "fifo"])
def test_interrupted_cursor_read_gives_the_connection_up(domain):
    server = Server(with_fifo=True)
    faulthandler.dump_traceback_later(30, exit=True)
    try:
        h = vok.vok_open(server.spec if domain == "unix" else server.fifo_spec)
        assert h != "NULL"
        ctrl_c = threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT))
        try:
            with pytest.raises(KeyboardInterrupt):
                ctrl_c.start()
                vok.vok_readCursor(h, 0)   # no key ever comes
        finally:
            ctrl_c.join()
        for call in (lambda: vok.vok_setFrame(h, 2), lambda: vok.vok_readCursor(h, 1)):
            with pytest.raises(ConnectionError) as e:
                call()
            assert "connection given up after an interrupted vok_readCursor" in str(e.value)
        assert vok.VOK_frame_get(h) == 1   # the record is still there to read
        vok.vok_close(h)
        with pytest.raises(ValueError, match="closed or unknown handle"):
            vok.vok_setFrame(h, 2)
        if domain == "fifo":
            # A fifo pair stays open in the server, and so does the abandoned
            # read: the next key answers it.
            assert server.control("key 1 1 z").startswith("ok")
        # The server goes on serving.
        other = vok.vok_open(server.spec)
        assert server.control("key 5 6 k").startswith("ok")
        assert vok.vok_readCursor(other, 0)[0] == "k"
        vok.vok_close(other)
    finally:
        faulthandler.cancel_dump_traceback_later()
        server.stop()


def test_a_waiting_handle_is_refused_to_other_threads(server, handle):
    faulthandler.dump_traceback_later(30, exit=True)
    got = {}
    reader = threading.Thread(target=lambda: got.update(c=vok.vok_readCursor(handle, 0)))
    reader.start()
    try:
        time.sleep(0.3)
        assert reader.is_alive()
        for call in (lambda: vok.vok_close(handle), lambda: vok.vok_setFrame(handle, 2)):
            with pytest.raises(RuntimeError) as e:
                call()
            assert "the handle is waiting in vok_readCursor on another thread" in str(e.value)
        assert server.control("key 3 4 w").startswith("ok")
    finally:
        reader.join(10)
        faulthandler.cancel_dump_traceback_later()
    assert got["c"][0] == "w"
    vok.vok_setFrame(handle, 2)   # free again
