// The live web view (--http): a page that shows the frames as clients
// write them, and sends key presses back as cursor events.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frames.h"

namespace vok::server {

class WebView {
public:
    explicit WebView(FrameStore &frames);
    ~WebView();
    WebView(const WebView &) = delete;
    WebView &operator=(const WebView &) = delete;

    // Listens on host:port (port 0 picks one) and starts serving on a
    // thread of its own.  False, with the reason in err, when it cannot.
    bool start(const std::string &host, int port, std::string &err);

    // http://ADDR:PORT/?token=..., the token made at this start.
    std::string url() const;

    // Readable when browsers have pressed keys; take_keys() then hands
    // them over as control lines ("key X Y #K FRAME"), oldest first.
    int wake_fd() const;
    std::vector<std::string> take_keys();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The page, with the display colour map filled in.
std::string web_page();

}   // namespace vok::server
