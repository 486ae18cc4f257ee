// The web view's page: one self-contained HTML file (no fetches, no build
// step).  The display colour map is filled in from the library's table when
// the page is served, so there is one table only.
#include <string>

#include "http_view.h"
#include "vok.h"

namespace vok::server {

namespace {

// The script opens a WebSocket with the token from the page's own address. Text messages carry the
// state as JSON, binary ones carry pixel runs. A run word of 0x80000003 means three lines of zeros
// with no data following. The page answers each update with "ack" before drawing it, and sends
// "view" and "key" lines for clicks and keys. When the socket closes, the image is dropped and
// connect() runs again after a second. The raw string needs its "page" delimiter because the
// script itself contains a parenthesis followed by a quote, which would end a plain one.
const char kPage[] = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>vok-server</title>
<link rel="icon" href="data:,">
<style>
  html, body { margin: 0; height: 100%; background: #1d1f21; color: #d8d8d8;
               font: 13px/1.4 system-ui, sans-serif; }
  body { display: flex; flex-direction: column; }
  header { display: flex; flex-wrap: wrap; gap: 6px 14px; align-items: center;
           padding: 6px 10px; background: #2a2d30; border-bottom: 1px solid #444; }
  #tabs button, #zoom button { background: #3a3e42; color: #ddd; border: 1px solid #555;
           border-radius: 3px; padding: 2px 9px; font: inherit; cursor: pointer; }
  #tabs button.on { background: #5b7fa6; color: #fff; border-color: #7aa2cc; }
  #tabs button.shown::after { content: " \25cf"; color: #9fd39f; }
  #name { font-weight: 600; color: #fff; min-width: 12em; }
  #where { font-family: ui-monospace, monospace; white-space: pre; }
  #status { margin-left: auto; color: #999; }
  #status.bad { color: #e77; }
  #view { flex: 1; position: relative; overflow: hidden; background: #111; cursor: crosshair; outline: none; }
  #frame { position: absolute; left: 0; top: 0; transform-origin: 0 0;
           image-rendering: pixelated; }
</style>
</head>
<body>
<header>
  <span id="tabs"></span>
  <span id="name"></span>
  <span id="zoom"><button data-z="fit">Fit</button> <button data-z="1">1:1</button>
    <button data-z="2">2:1</button></span>
  <span id="where"></span>
  <span id="status">connecting</span>
</header>
<div id="view" tabindex="0"><canvas id="frame" width="512" height="512"></canvas></div>
<script>
"use strict";
// Display value -> RGB, from the server's colour map.
const CMAP = [__CMAP__];
const LUT = new Uint32Array(256);
for (let i = 0; i < 256; i++)
  LUT[i] = (0xff000000 | (CMAP[3 * i + 2] << 16) | (CMAP[3 * i + 1] << 8) | CMAP[3 * i]) >>> 0;

const token = new URLSearchParams(location.search).get("token") || "";
const view = document.getElementById("view");
const canvas = document.getElementById("frame");
const ctx = canvas.getContext("2d");
const el = id => document.getElementById(id);

// What the page knows; vok.draws is a short log of drawn updates (frame,
// first line, its first byte, and when it was drawn and shown).
const vok = window.vok = { state: null, frame: 1, width: 512, height: 512, pixels: null,
                           image: null, draws: [], socket: null };
let zoom = "fit", scale = 1, panX = 0, panY = 0, pointer = null, socket = null;

function frameInfo(n) {
  return vok.state ? vok.state.frames.find(f => f.n === n) : undefined;
}

// The WCS text: a name line, then a b c d tx ty z1 z2 zt.
function parseWcs(text) {
  const nl = text.indexOf("\n");
  const name = nl < 0 ? text : text.slice(0, nl);
  const nums = nl < 0 ? [] : text.slice(nl + 1).trim().split(/\s+/).map(Number);
  return { name: name.trim(), terms: nums.length >= 6 && nums.slice(0, 6).every(isFinite) ? nums : null };
}

function showState() {
  const st = vok.state;
  const tabs = el("tabs");
  tabs.textContent = "";
  for (const f of st.frames) {
    const b = document.createElement("button");
    b.textContent = "Frame " + f.n;
    b.dataset.frame = f.n;
    if (f.n === st.view) b.classList.add("on");
    if (f.n === st.displayed) b.classList.add("shown");
    b.title = f.w + "\u00d7" + f.h + (f.n === st.displayed ? ", displayed" : "");
    b.onclick = () => send("view " + f.n);
    tabs.appendChild(b);
  }
  const info = frameInfo(st.view);
  el("name").textContent = info && info.wcs ? parseWcs(info.wcs).name : "";
  showPointer();
}

function resize(w, h) {
  if (w === vok.width && h === vok.height && vok.image) return;
  vok.width = w; vok.height = h;
  canvas.width = w; canvas.height = h;
  vok.image = ctx.createImageData(w, h);
  vok.pixels = new Uint8Array(w * h);
  layout();
}

// An update: little-endian words frame, width, height, runs, then first
// line and count of each run (the top bit set for a run of zeros, which
// has no data), then the lines.
function draw(buf) {
  const received = performance.timeOrigin + performance.now();
  // Acknowledged at once: the next update travels while this one is drawn.
  send("ack");
  const head = new DataView(buf);
  const frame = head.getUint32(0, true), w = head.getUint32(4, true), h = head.getUint32(8, true);
  const runs = head.getUint32(12, true);
  if (frame !== vok.frame) { vok.frame = frame; vok.image = null; }
  resize(w, h);
  const rgba = new Uint32Array(vok.image.data.buffer);
  let at = 16 + 8 * runs, top = h, topValue = -1;
  for (let r = 0; r < runs; r++) {
    const y0 = head.getUint32(16 + 8 * r, true), word = head.getUint32(20 + 8 * r, true);
    const n = word & 0x7fffffff, zero = word >>> 31;
    const base = y0 * w;
    if (zero) {
      vok.pixels.fill(0, base, base + n * w);
      rgba.fill(LUT[0], base, base + n * w);
    } else {
      const bytes = new Uint8Array(buf, at, n * w);
      vok.pixels.set(bytes, base);
      for (let i = 0; i < bytes.length; i++) rgba[base + i] = LUT[bytes[i]];
      at += n * w;
    }
    ctx.putImageData(vok.image, 0, 0, 0, y0, w, n);
    if (y0 < top) { top = y0; topValue = zero ? 0 : vok.pixels[base]; }
  }
  const entry = { frame, top, topValue, received, drawn: performance.timeOrigin + performance.now(), shown: 0 };
  vok.draws.push(entry);
  if (vok.draws.length > 200) vok.draws.shift();
  requestAnimationFrame(() => { entry.shown = performance.timeOrigin + performance.now(); });
  showPointer();
}

function send(text) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
}

function connect() {
  const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host +
              "/live?token=" + encodeURIComponent(token);
  socket = vok.socket = new WebSocket(url);
  socket.binaryType = "arraybuffer";
  socket.onopen = () => { el("status").textContent = "live"; el("status").className = ""; };
  socket.onmessage = ev => {
    if (typeof ev.data === "string") {
      vok.state = JSON.parse(ev.data);
      showState();
    } else {
      draw(ev.data);
    }
  };
  socket.onclose = () => {
    el("status").textContent = "disconnected; retrying";
    el("status").className = "bad";
    vok.image = null;
    setTimeout(connect, 1000);
  };
}

// Zoom and pan: the canvas is scaled by CSS; (panX, panY) is where its
// top-left corner sits in the view.
function layout() {
  const vw = view.clientWidth, vh = view.clientHeight;
  if (zoom === "fit") {
    scale = Math.min(vw / vok.width, vh / vok.height) || 1;
    panX = (vw - vok.width * scale) / 2;
    panY = (vh - vok.height * scale) / 2;
  }
  canvas.style.transform = "translate(" + panX + "px," + panY + "px) scale(" + scale + ")";
}

function setZoom(z, cx, cy) {
  const vw = view.clientWidth, vh = view.clientHeight;
  if (cx === undefined) { cx = vw / 2; cy = vh / 2; }
  if (z === "fit") { zoom = "fit"; layout(); return; }
  const fx = (cx - panX) / scale, fy = (cy - panY) / scale;
  scale = Math.min(Math.max(z, 1 / 64), 64);
  zoom = scale;
  panX = cx - fx * scale;
  panY = cy - fy * scale;
  layout();
}

for (const b of document.querySelectorAll("#zoom button"))
  b.onclick = () => setZoom(b.dataset.z === "fit" ? "fit" : Number(b.dataset.z));
view.addEventListener("wheel", ev => {
  ev.preventDefault();
  const r = view.getBoundingClientRect();
  setZoom(scale * Math.pow(1.0015, -ev.deltaY), ev.clientX - r.left, ev.clientY - r.top);
  pointer = position(ev);
  showPointer();
}, { passive: false });
let drag = null;
view.addEventListener("mousedown", ev => { drag = { x: ev.clientX, y: ev.clientY }; view.focus(); });
window.addEventListener("mouseup", () => { drag = null; });
window.addEventListener("resize", layout);

// The pixel under the pointer: x its column, line its wire line (0 at the
// top, the position the frame's WCS maps), row its frame-buffer row (0 at
// the bottom line, as the control socket's key and cursor count).
function position(ev) {
  const r = view.getBoundingClientRect();
  const x = Math.floor((ev.clientX - r.left - panX) / scale);
  const line = Math.floor((ev.clientY - r.top - panY) / scale);
  if (x < 0 || line < 0 || x >= vok.width || line >= vok.height) return null;
  return { x, line, row: vok.height - 1 - line };
}

view.addEventListener("mousemove", ev => {
  if (drag) {
    panX += ev.clientX - drag.x; panY += ev.clientY - drag.y;
    drag = { x: ev.clientX, y: ev.clientY };
    zoom = scale;
    layout();
  }
  pointer = position(ev);
  showPointer();
});
view.addEventListener("mouseleave", () => { pointer = null; showPointer(); });

function showPointer() {
  if (!pointer) { el("where").textContent = ""; return; }
  let text = "fb " + pointer.x + " " + pointer.row;
  const info = frameInfo(vok.frame);
  const wcs = info && info.wcs ? parseWcs(info.wcs) : null;
  if (wcs && wcs.terms) {
    const [a, b, c, d, tx, ty] = wcs.terms;
    const ix = a * pointer.x + c * pointer.line + tx, iy = b * pointer.x + d * pointer.line + ty;
    text += "   image " + +ix.toFixed(2) + " " + +iy.toFixed(2);
  }
  if (vok.pixels) text += "   value " + vok.pixels[pointer.line * vok.width + pointer.x];
  el("where").textContent = text;
}

// A key with the pointer over the frame is a key event at that position.
const named = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9, Delete: 127 };
function keyCode(ev) {
  if (ev.key.length === 1) {
    const c = ev.key.charCodeAt(0);
    if (ev.ctrlKey && /[a-z@\[\\\]^_]/i.test(ev.key)) return c & 31;
    return c < 256 ? c : -1;
  }
  return ev.key in named ? named[ev.key] : -1;
}
window.addEventListener("keydown", ev => {
  if (!pointer || ev.altKey || ev.metaKey) return;
  const code = keyCode(ev);
  if (code < 0) return;
  ev.preventDefault();
  send("key " + pointer.x + " " + pointer.row + " " + code);
});

layout();
connect();
</script>
</body>
</html>
)page";

}   // namespace

// Builds the page afresh on each call and hands the caller its own string. The colour tables are
// read at that moment, and the browser turns them into its lookup table once, while loading, so a
// page already open keeps the colours it was served with. The token is not written into the page:
// the script takes it from the query of the address it was loaded from, so the text is the same
// for every viewer as long as the tables are.
std::string web_page()
{
    // Becomes the inside of the script's CMAP array literal, so it must be a plain comma-separated
    // list of numbers without brackets or quotes. It ends up with 768 numbers, three for each of
    // the 256 display values.
    std::string map;
    // A pixel is one byte and may take any value from 0 to 255, and the script reads CMAP up to
    // index 767. A shorter list would raise no error there: a missing entry is undefined, which
    // the shifts turn into 0, so those colours would quietly come out black.
    for (int i = 0; i < 256; ++i) {
        // No comma goes before the first entry. A leading one would leave a hole at index 0 of the
        // array and move every later number up by one, mixing the colour channels.
        if (i)
            map += ',';
        // Red, green and blue are interleaved because the script finds value i at 3*i, 3*i + 1 and
        // 3*i + 2; value 2 sits at indexes 6, 7 and 8. It shifts them into one 32-bit word without
        // masking, so each must lie in 0..255: a green of 256 would set the lowest bit of blue.
        // to_string gives decimal digits, where appending the number itself would add a single
        // character.
        map += std::to_string(cmap_r[i]) + "," + std::to_string(cmap_g[i]) + "," + std::to_string(cmap_b[i]);
    }
    std::string page = kPage;
    // The 8 is the length of the marker and must change with it: with 7, an underscore would be
    // left after the last number and the script would not parse. The first match alone is
    // replaced, so the marker must not appear earlier in the page, not even in a comment. Were it
    // gone altogether, find would return npos and replace would throw std::out_of_range.
    page.replace(page.find("__CMAP__"), 8, map);
    // The page holds no frame data yet. Its canvas starts at 512 by 512 and takes the real size
    // from the first binary update.
    return page;
}

}   // namespace vok::server
