"""Markers and printing through vok.Display on a real vok-server."""

import numpy as np
import pytest

import vok


@pytest.fixture
def display():
    with vok.Server() as s, vok.Display(s) as d:
        d.server = s
        d.show(np.add.outer(np.arange(80), np.arange(100)).astype(np.int16), zscale=(0, 200))
        yield d


MARKERS = [
    ("line", lambda d: d.line(5, 6, 70, 50, color="red")),
    ("box", lambda d: d.box(10, 10, 40, 30, color="yellow", width=2)),
    ("filled box", lambda d: d.box(10, 10, 40, 30, fill=True, color=vok.C_BLUE)),
    ("polygon", lambda d: d.polygon([(10, 10), (60, 15), (30, 60)], color="cyan", style="dashed")),
    ("polyline", lambda d: d.polyline(np.array([[5, 5], [50, 5], [50, 50]]), color="magenta")),
    ("circle", lambda d: d.circle(50, 40, 15, color="green", style="dotted")),
    ("annuli", lambda d: d.annuli(50, 40, 5, 3, 4, color="orange")),
    ("ellipse", lambda d: d.ellipse(50, 40, 20, 8, 30.0, color="white", style="hollow")),
    ("ellipse annuli", lambda d: d.ellipse_annuli(50, 40, 10, 5, 45.0, 3, 3, color="violet")),
    ("text", lambda d: d.text(10, 40, "M51 \\fGa", size=1.5, angle=20, font="times", color="wheat")),
    ("point", lambda d: d.point(50, 40, "circle+plus", 9, color="coral")),
    ("numbered point", lambda d: d.point(50, 40, number=12, color="red")),
    ("labelled point", lambda d: d.point(50, 40, "star", label="SN 2026a", color="khaki")),
]


@pytest.mark.parametrize("name,make", MARKERS, ids=[m[0] for m in MARKERS])
def test_marker_drawn_listed_and_deleted_leaves_the_frame_as_it_was(display, name, make):
    before = display.read_frame()
    marker = make(display)
    after = display.read_frame()
    assert (after != before).any()
    # One marker, whatever records it took (a number or label is one more).
    assert [m.kind for m in display.markers] == [marker.kind]
    listed = display.markers[0]
    for attr in ("color", "width", "style"):
        assert getattr(listed, attr) == getattr(marker, attr), attr
    assert marker.delete() is True
    np.testing.assert_array_equal(display.read_frame(), before)
    assert display.markers == [] and marker.delete() is False


def test_marker_positions_are_array_indices(display):
    display.line(7, 3, 7, 3, color="red")
    assert np.argwhere(display.read_image() == vok.C_RED).tolist() == [[3, 7]]
    box = display.box(20, 30, 25, 34, color="red")
    assert (box.x1, box.y1, box.x2, box.y2) == (20, 30, 25, 34)
    listed = display.markers[1]
    assert (listed.x1, listed.y1, listed.x2, listed.y2) == (20, 30, 25, 34)


def test_width_and_style_hold_for_that_marker_only(display):
    thick = display.line(0, 0, 50, 0, width=3, style="dashed")
    plain = display.line(0, 20, 50, 20)
    assert (thick.width, thick.style) == (3, vok.L_DASHED)
    assert (plain.width, plain.style) == (1, vok.L_SOLID)
    display.text(5, 60, "bold greek", width=3, font="greek")
    display.text(5, 70, "plain")
    records = display.markers[-2:]
    assert [(m.width, m.font) for m in records] == [(3, vok.F_GREEK), (1, vok.F_ROMAN)]


def test_bad_marker_arguments_send_nothing(display):
    before = display.read_frame()
    for call, error in [
        (lambda: display.circle(10, 10, 5, color="chartreuse"), ValueError),
        (lambda: display.circle(10, 10, 5, color=300), ValueError),
        (lambda: display.line(0, 0, 5, 5, style="wavy"), ValueError),
        (lambda: display.line(0, 0, 5, 5, width=0), ValueError),
        (lambda: display.circle(10, 10, -1), ValueError),
        (lambda: display.annuli(10, 10, 5, -2, 3), ValueError),
        (lambda: display.polygon([]), ValueError),
        (lambda: display.polygon([(1, 2, 3)]), ValueError),
        (lambda: display.polyline(5), TypeError),
        (lambda: display.line(0.5, 0, 5, 5), TypeError),
    ]:
        with pytest.raises(error):
            call()
    assert display.markers == []
    np.testing.assert_array_equal(display.read_frame(), before)


def test_delete_nearest_clear_and_redraw(display):
    clean = display.read_frame()
    display.circle(20, 20, 5, color="red")
    display.box(60, 50, 90, 70, color="blue")
    drawn = display.read_frame()
    display.delete_nearest(21, 19)
    assert [m.kind for m in display.markers] == ["box"]
    display.clear_markers()
    assert display.markers == []
    np.testing.assert_array_equal(display.read_frame(), clean)

    display.circle(20, 20, 5, color="red")
    display.box(60, 50, 90, 70, color="blue")
    display.write_region(0, 0, np.zeros((80, 100), np.uint8))
    display.redraw_markers()
    redrawn = display.read_frame()
    np.testing.assert_array_equal(redrawn[drawn != clean], drawn[drawn != clean])


def test_markers_of_another_frame_and_stale_ones(display):
    image = np.full((40, 40), 50, np.int16)
    display.show(image, 2, zscale=(0, 100))
    frame2 = display.read_frame()
    marker = display.circle(20, 20, 10, color="red")
    display.show(image, 3, zscale=(0, 200))
    assert display.markers == []
    assert marker.delete() is True
    assert display.frame == 3
    display.frame = 2
    np.testing.assert_array_equal(display.read_frame(), frame2)

    gone = display.circle(20, 20, 10, color="red")
    display.show(image, 2, zscale=(0, 100))  # a new image forgets the frame's markers
    assert gone.delete() is False


def test_save_eps_and_print_read_the_frame(display, tmp_path):
    display.circle(50, 40, 10, color="red")
    path = tmp_path / "frame.eps"
    display.save_eps(path)
    page = path.read_bytes()
    assert page.startswith(b"%!PS-Adobe-3.0 EPSF-3.0")
    with pytest.raises(FileExistsError):
        display.save_eps(path)
    piped = tmp_path / "piped.eps"
    display.print(f"cat > {piped}", annotate=False)
    assert piped.read_bytes().startswith(b"%!PS-Adobe-3.0 EPSF-3.0")
    with pytest.raises(vok.VokError):
        display.print("exit 3")
    # The frame is untouched by printing.
    before = display.read_frame()
    display.save_eps(tmp_path / "again.eps", frame=1)
    np.testing.assert_array_equal(display.read_frame(), before)


def test_marker_files(display, tmp_path, capfd):
    coords = tmp_path / "stars.txt"
    coords.write_text("10 10\n20.4 30.6\nfoo 5\n60 70\n")
    clean = display.read_frame()
    stars = display.mark_file(coords, shape="cross", numbered=True, color="red")
    assert "foo" in capfd.readouterr().err
    listed = display.markers
    assert len(listed) == 1 and len(listed[0]._addresses) == 6  # three points, three numbers
    assert (display.read_frame() != clean).any()
    assert stars.delete() is True
    np.testing.assert_array_equal(display.read_frame(), clean)
    with pytest.raises(vok.VokError, match="no such"):
        display.mark_file(tmp_path / "missing.txt")


def test_bad_text_and_point_arguments(display):
    for call, error in [
        (lambda: display.text(1, 1, ""), ValueError),
        (lambda: display.text(1, 1, b"bytes"), TypeError),
        (lambda: display.text(1, 1, "x", size=float("nan")), ValueError),
        (lambda: display.text(1, 1, "x", font="comic"), ValueError),
        (lambda: display.point(1, 1, "hexagon"), ValueError),
        (lambda: display.point(1, 1, number=0), ValueError),
        (lambda: display.point(1, 1, number=1, label="a"), ValueError),
        (lambda: display.point(1, 1, size=0), ValueError),
    ]:
        with pytest.raises(error):
            call()
    assert display.markers == []
