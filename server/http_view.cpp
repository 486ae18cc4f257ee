// The web view's HTTP and WebSocket side, from Boost.Beast.
//
// Beast runs on an Asio io_context of its own, on one thread of its own:
// the display loop stays a plain poll() loop that never waits for a
// browser.  The hand-off is small.  The frame store counts its changes
// under its mutex and calls a watcher, which posts one wake-up to this
// thread per batch of changes; this thread takes the mutex only while it
// copies the changed lines out.  Key presses go the other way through a
// short queue and a pipe that the loop polls.  (libwebsockets could share
// the poll() loop, but then every browser's TLS-free framing, timers and
// writes would run on the thread that serves the display clients.)
//
// Each browser has at most one update in flight: after it has drawn one,
// the page says "ack", and only then are the lines changed meanwhile
// gathered into the next one.  A browser that stalls thus holds one
// message, never a queue, and catches up with the latest state in one
// update; one that stops answering altogether is closed by the idle
// timeout, and a new page starts with the full frame.
#include "http_view.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>
#include <utility>   // before Asio, whose awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "log.h"

namespace vok::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kMaxHttpConnections = 64;
constexpr size_t kMaxLive = 32;
constexpr size_t kMaxQueuedKeys = 1024;
constexpr size_t kMaxRuns = 64;
// Runs of changed lines closer than this go as one run.
constexpr size_t kRunGap = 8;

class LiveSession;

std::string hex(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Compares in a time that does not depend on where the texts differ.
bool same_secret(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The value of `name` in the query part of a request target.
std::optional<std::string_view> query_value(std::string_view target, std::string_view name)
{
    size_t q = target.find('?');
    if (q == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name)
            return pair.substr(eq + 1);
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

std::string_view path_of(std::string_view target)
{
    return target.substr(0, target.find('?'));
}

bool iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// WCS texts come from clients: everything but plain printable ASCII is
// escaped, so the JSON stays valid whatever bytes they hold.
void json_string(std::string &out, std::string_view s)
{
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void put32(std::vector<unsigned char> &out, size_t at, uint32_t v)
{
    out[at] = static_cast<unsigned char>(v);
    out[at + 1] = static_cast<unsigned char>(v >> 8);
    out[at + 2] = static_cast<unsigned char>(v >> 16);
    out[at + 3] = static_cast<unsigned char>(v >> 24);
}

}   // namespace

struct WebView::Impl {
    explicit Impl(FrameStore &f) : frames(f), acceptor(ioc), retry(ioc) {}

    FrameStore &frames;
    asio::io_context ioc{1};
    tcp::acceptor acceptor;
    asio::steady_timer retry;
    std::thread thread;
    std::string token, url;
    size_t http_connections = 0;                    // this thread only
    std::vector<std::weak_ptr<LiveSession>> live;   // this thread only
    std::atomic<bool> posted{false};
    // Whether some browser would take an update of the frame list, or of
    // lines, now.  Set under the store's mutex; while no browser would,
    // changes wake nothing, so a stalled browser costs the clients nothing.
    std::atomic<bool> want_info{false}, want_lines{false};

    std::mutex keys_mutex;
    std::deque<std::string> keys;
    int wake[2] = {-1, -1};

    void accept();
    void frames_changed();
    void press(std::string line);
    std::string state_json(int view);
};

namespace {

// One browser's live connection.
class LiveSession : public std::enable_shared_from_this<LiveSession> {
public:
    LiveSession(tcp::socket socket, WebView::Impl &view) : ws_(std::move(socket)), view_(view) {}

    void accept(http::request<http::string_body> req)
    {
        beast::get_lowest_layer(ws_).expires_never();
        auto t = websocket::stream_base::timeout::suggested(beast::role_type::server);
        t.idle_timeout = std::chrono::seconds(60);
        t.keep_alive_pings = true;
        ws_.set_option(t);
        ws_.read_message_max(4096);
        // An update goes as one WebSocket frame, not thousands of small
        // ones.  (Split into messages of 512 KiB, a 2048x2048 frame showed
        // in Chromium after 98-130 ms instead of 38-42 ms.)
        ws_.auto_fragment(false);
        ws_.binary(false);
        ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return;
            self->view_.live.push_back(self);
            log_command("web view: browser connected");
            self->read();
            self->pump();
        });
    }

    // Sends what the browser should see next, if nothing is on its way.
    void pump()
    {
        if (writing_ || closed_)
            return;
        FrameStore &fs = view_.frames;
        std::unique_lock lock(fs.mutex());
        const bool info_due = !info_sent_ || fs.info_version() != info_seen_;
        // Frame lists and lines take turns, so that neither starves the
        // other while a client keeps changing both.
        if (info_due && (!last_text_ || awaiting_ack_)) {
            info_seen_ = fs.info_version();
            info_sent_ = true;
            // The view follows each frame select of the clients; a tab
            // picked in the page holds until the next one.
            if (fs.selections() != followed_) {
                followed_ = fs.selections();
                view_frame_ = fs.displayed();
            }
            text_ = view_.state_json(view_frame_);
            lock.unlock();
            send(true);
            return;
        }
        if (!awaiting_ack_ && gather(fs)) {
            lock.unlock();
            send(false);
            return;
        }
        if (info_due) {
            last_text_ = false;
            lock.unlock();
            pump();
            return;
        }
        // Nothing to send: the next change must wake this thread.
        view_.want_info = true;
        if (!awaiting_ack_)
            view_.want_lines = true;
    }

private:
    // The lines of the frame on view that changed since the last update,
    // into bin_.  Called under the store's mutex.
    bool gather(const FrameStore &fs)
    {
        const Frame &f = fs.frame(view_frame_);
        const size_t w = static_cast<size_t>(std::max(f.size.width, 0));
        const size_t h = static_cast<size_t>(std::max(f.size.height, 0));
        bool full =
            view_frame_ != shown_frame_ || f.size.width != shown_.width || f.size.height != shown_.height;
        // Runs of changed lines: first line, lines, and whether they are
        // all zero (cleared and not written since), which goes without
        // data.  Data runs take in short gaps of unchanged lines.
        struct Run {
            size_t first, n;
            bool zero;
        };
        std::vector<Run> runs;
        if (full) {
            runs.push_back({0, h, !f.pixels});
        } else {
            size_t first_dirty = h, last_dirty = 0;
            for (size_t y = 0; y < h; ++y) {
                if (f.line_changed(y) <= seen_)
                    continue;
                first_dirty = std::min(first_dirty, y);
                last_dirty = y;
                const bool zero = !f.pixels || f.line_version[y] < f.cleared_version;
                if (!runs.empty()) {
                    Run &r = runs.back();
                    size_t end = r.first + r.n;
                    if (r.zero == zero && (end == y || (!zero && end + kRunGap > y))) {
                        r.n = y + 1 - r.first;
                        continue;
                    }
                }
                runs.push_back({y, 1, zero});
            }
            if (runs.size() > kMaxRuns)
                runs = {{first_dirty, last_dirty + 1 - first_dirty, false}};
        }
        seen_ = fs.version();
        if (runs.empty() || w == 0 || h == 0)
            return false;
        shown_frame_ = view_frame_;
        shown_ = f.size;
        size_t bytes = 0;
        for (auto &r : runs)
            bytes += r.zero ? 0 : r.n * w;
        // Header (little-endian words): frame, width, height, runs, then
        // first line and count of each run, the top bit of the count set
        // for a run of zeros; then the lines of the other runs.
        const size_t head = 4 * (4 + 2 * runs.size());
        bin_.resize(head + bytes);
        put32(bin_, 0, static_cast<uint32_t>(view_frame_));
        put32(bin_, 4, static_cast<uint32_t>(w));
        put32(bin_, 8, static_cast<uint32_t>(h));
        put32(bin_, 12, static_cast<uint32_t>(runs.size()));
        size_t at = head;
        for (size_t i = 0; i < runs.size(); ++i) {
            const Run &r = runs[i];
            put32(bin_, 16 + 8 * i, static_cast<uint32_t>(r.first));
            put32(bin_, 20 + 8 * i, static_cast<uint32_t>(r.n) | (r.zero ? 0x80000000u : 0));
            if (r.zero)
                continue;
            size_t n = r.n * w;
            if (f.pixels)
                std::memcpy(bin_.data() + at, f.pixels.get() + r.first * w, n);
            else
                std::memset(bin_.data() + at, 0, n);
            at += n;
        }
        return true;
    }

    void send(bool text)
    {
        writing_ = true;
        last_text_ = text;
        if (!text)
            awaiting_ack_ = true;
        ws_.binary(!text);
        auto done = [self = shared_from_this()](beast::error_code ec, size_t) {
            self->writing_ = false;
            if (ec) {
                self->closed_ = true;
                return;
            }
            self->pump();
        };
        if (text)
            ws_.async_write(asio::buffer(text_), done);
        else
            ws_.async_write(asio::buffer(bin_), done);
    }

    void read()
    {
        ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) {
                self->closed_ = true;
                log_command("web view: browser gone");
                return;
            }
            std::string msg = beast::buffers_to_string(self->in_.data());
            self->in_.consume(self->in_.size());
            self->on_message(msg);
            self->read();
        });
    }

    // The page's messages: "ack", "view FRAME", "key X Y CODE".
    void on_message(const std::string &msg)
    {
        std::vector<std::string_view> w;
        std::string_view rest = msg;
        while (!rest.empty() && w.size() < 5) {
            size_t b = rest.find_first_not_of(' ');
            if (b == std::string_view::npos)
                break;
            rest.remove_prefix(b);
            size_t e = rest.find(' ');
            w.push_back(rest.substr(0, e));
            rest = e == std::string_view::npos ? std::string_view() : rest.substr(e);
        }
        auto number = [](std::string_view s, double &v) {
            auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            return ec == std::errc() && end == s.data() + s.size() && std::isfinite(v) && std::fabs(v) <= 1e9;
        };
        auto integer = [](std::string_view s, int &v) {
            auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            return ec == std::errc() && end == s.data() + s.size();
        };
        if (w.size() == 1 && w[0] == "ack") {
            awaiting_ack_ = false;
        } else if (w.size() == 2 && w[0] == "view") {
            int frame = 0;
            if (integer(w[1], frame) && frame >= 1 && frame <= MAX_FRAMES && frame != view_frame_) {
                view_frame_ = frame;
                info_sent_ = false;   // the page learns which tab is on view
            }
        } else if (w.size() == 4 && w[0] == "key") {
            double x = 0, y = 0;
            int code = -1;
            if (number(w[1], x) && number(w[2], y) && integer(w[3], code) && code >= 0 && code <= 255) {
                char line[96];
                std::snprintf(line, sizeof line, "key %.17g %.17g #%d %d", x, y, code, view_frame_);
                view_.press(line);
            }
        }
        pump();
    }

    websocket::stream<beast::tcp_stream> ws_;
    WebView::Impl &view_;
    beast::flat_buffer in_;
    std::string text_;
    std::vector<unsigned char> bin_;
    bool writing_ = false, awaiting_ack_ = false, closed_ = false, info_sent_ = false, last_text_ = false;
    uint64_t info_seen_ = 0, seen_ = 0, followed_ = ~uint64_t(0);
    int view_frame_ = 1, shown_frame_ = 0;
    Geometry shown_{0, 0};
};

// One HTTP connection: the page, or the upgrade to a live connection.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, WebView::Impl &view) : stream_(std::move(socket)), view_(view)
    {
        ++view_.http_connections;
    }
    ~HttpSession() { --view_.http_connections; }

    void read()
    {
        parser_.emplace();
        parser_->header_limit(8192);
        parser_->body_limit(4096);
        stream_.expires_after(std::chrono::seconds(30));
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, size_t) {
                             if (ec) {
                                 beast::error_code ignored;
                                 self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                                 return;
                             }
                             self->on_request(self->parser_->release());
                         });
    }

private:
    void on_request(http::request<http::string_body> req)
    {
        std::string_view target(req.target().data(), req.target().size());
        auto token = query_value(target, "token");
        if (!token || !same_secret(*token, view_.token))
            return respond(req, http::status::forbidden, "text/plain", "forbidden: wrong or missing token\n");
        std::string_view path = path_of(target);
        if (websocket::is_upgrade(req)) {
            if (path != "/live")
                return respond(req, http::status::not_found, "text/plain", "not found\n");
            // Another page in the same browser must not watch or press
            // keys: the live connection comes only from our own page.
            auto origin = req[http::field::origin];
            auto host = req[http::field::host];
            if (host.empty() || !iequal(std::string_view(origin.data(), origin.size()),
                                        "http://" + std::string(host.data(), host.size())))
                return respond(req, http::status::forbidden, "text/plain", "forbidden: foreign origin\n");
            if (live_count() >= kMaxLive)
                return respond(req, http::status::service_unavailable, "text/plain", "too many browsers\n");
            std::make_shared<LiveSession>(stream_.release_socket(), view_)->accept(std::move(req));
            return;
        }
        if (req.method() != http::verb::get && req.method() != http::verb::head)
            return respond(req, http::status::method_not_allowed, "text/plain", "method not allowed\n");
        if (path != "/")
            return respond(req, http::status::not_found, "text/plain", "not found\n");
        respond(req, http::status::ok, "text/html; charset=utf-8", web_page());
    }

    size_t live_count()
    {
        std::erase_if(view_.live, [](auto &w) { return w.expired(); });
        return view_.live.size();
    }

    void respond(const http::request<http::string_body> &req, http::status status, const char *type,
                 std::string body)
    {
        auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
        res->set(http::field::server, "vok-server");
        res->set(http::field::content_type, type);
        res->set(http::field::cache_control, "no-store");
        res->set("Referrer-Policy", "no-referrer");
        res->set("X-Content-Type-Options", "nosniff");
        res->set("Content-Security-Policy",
                 "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                 "connect-src 'self'; img-src data:");
        res->keep_alive(req.keep_alive());
        const bool head = req.method() == http::verb::head;
        res->body() = std::move(body);
        res->prepare_payload();
        if (head)
            res->body().clear();
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, size_t) {
            if (ec || res->need_eof()) {
                beast::error_code ignored;
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->read();
        });
    }

    beast::tcp_stream stream_;
    WebView::Impl &view_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

}   // namespace

void WebView::Impl::accept()
{
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (!acceptor.is_open())
            return;
        if (ec) {
            // Out of descriptors, say: try again a little later rather
            // than spin.
            log_error("web view: accept: %s", ec.message().c_str());
            retry.expires_after(std::chrono::milliseconds(100));
            retry.async_wait([this](beast::error_code) { accept(); });
            return;
        }
        if (http_connections >= kMaxHttpConnections) {
            log_error("web view: too many connections; refused");
        } else {
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<HttpSession>(std::move(socket), *this)->read();
        }
        accept();
    });
}

void WebView::Impl::frames_changed()
{
    posted = false;
    want_info = want_lines = false;   // the idle browsers set them again
    std::erase_if(live, [](auto &w) { return w.expired(); });
    for (auto &w : std::vector(live))
        if (auto s = w.lock())
            s->pump();
}

void WebView::Impl::press(std::string line)
{
    {
        std::lock_guard lock(keys_mutex);
        if (keys.size() >= kMaxQueuedKeys) {
            log_error("web view: key queue full; key dropped");
            return;
        }
        keys.push_back(std::move(line));
    }
    char c = 1;
    [[maybe_unused]] ssize_t n = write(wake[1], &c, 1);   // a full pipe is awake already
}

// Frames in use (and the one displayed), with their sizes and WCS texts.
// Called under the store's mutex.
std::string WebView::Impl::state_json(int view)
{
    std::string s = "{\"displayed\":" + std::to_string(frames.displayed()) +
                    ",\"view\":" + std::to_string(view) + ",\"frames\":[";
    bool first = true;
    for (int k = 1; k <= MAX_FRAMES; ++k) {
        const Frame &f = frames.frame(k);
        if (!f.used && k != frames.displayed() && k != view)
            continue;
        if (!first)
            s += ',';
        first = false;
        s += "{\"n\":" + std::to_string(k) + ",\"config\":" + std::to_string(f.config) +
             ",\"w\":" + std::to_string(f.size.width) + ",\"h\":" + std::to_string(f.size.height) +
             ",\"wcs\":";
        json_string(s, f.wcs);
        s += '}';
    }
    return s + "]}";
}

WebView::WebView(FrameStore &frames) : impl_(std::make_unique<Impl>(frames)) {}

WebView::~WebView()
{
    impl_->frames.watch(nullptr);
    if (impl_->thread.joinable()) {
        impl_->ioc.stop();
        impl_->thread.join();
    }
    for (int fd : impl_->wake)
        if (fd >= 0)
            close(fd);
}

bool WebView::start(const std::string &host, int port, std::string &err)
{
    Impl &v = *impl_;
    unsigned char secret[16];
    if (getrandom(secret, sizeof secret, 0) != static_cast<ssize_t>(sizeof secret)) {
        err = std::string("web view: no random token: ") + std::strerror(errno);
        return false;
    }
    v.token = hex(secret, sizeof secret);
    if (pipe2(v.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        err = std::string("web view: cannot make its pipe: ") + std::strerror(errno);
        return false;
    }
    beast::error_code ec;
    tcp::resolver resolver(v.ioc);
    auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, ec);
    if (ec || found.empty()) {
        err = "web view: cannot resolve " + host + ": " + ec.message();
        return false;
    }
    tcp::endpoint at = found.begin()->endpoint();
    v.acceptor.open(at.protocol(), ec);
    if (!ec)
        v.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        v.acceptor.bind(at, ec);
    if (!ec)
        v.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        err = "web view: cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    tcp::endpoint bound = v.acceptor.local_endpoint();
    std::string addr = bound.address().to_string();
    if (bound.address().is_v6())
        addr = "[" + addr + "]";
    v.url = "http://" + addr + ":" + std::to_string(bound.port()) + "/?token=" + v.token;

    v.frames.watch([&v](bool info) {
        if ((info ? v.want_info : v.want_lines).load(std::memory_order_relaxed) && !v.posted.exchange(true))
            asio::post(v.ioc, [&v] { v.frames_changed(); });
    });
    v.accept();
    v.thread = std::thread([&v] {
        auto guard = asio::make_work_guard(v.ioc);
        v.ioc.run();
    });
    return true;
}

std::string WebView::url() const
{
    return impl_->url;
}

int WebView::wake_fd() const
{
    return impl_->wake[0];
}

std::vector<std::string> WebView::take_keys()
{
    char sink[256];
    while (read(impl_->wake[0], sink, sizeof sink) > 0) {
    }
    std::lock_guard lock(impl_->keys_mutex);
    std::vector<std::string> out(impl_->keys.begin(), impl_->keys.end());
    impl_->keys.clear();
    return out;
}

}   // namespace vok::server
