// Data reads whose requests go out ahead of their replies: the wire
// layer's part of the pipelined read-backs.  Each request is the header
// com_readData sends, byte for byte; only its timing differs.
#pragma once

#include <cstddef>

namespace vok::wire {

struct ReadRequest {
    int x = 0, y = 0, nbytes = 0;
};

// Sends the headers of n data reads in as few writes as it can; returns
// how many went out whole (n when all did).  Traces each header as
// com_readData does.
size_t send_read_requests(int fdout, const ReadRequest *reqs, size_t n);

// Reads what has come of the replies, up to n bytes, in one read (an
// interrupted one is repeated): the count, 0 at the end of the stream, -1
// on an error.
long read_replies(int fdin, unsigned char *buf, size_t n);

// com_readData's messages for a request that could not be sent and for a
// reply that did not come whole.
void report_request_failed();
void report_reply_failed();

}   // namespace vok::wire
