// A served handle with an image in frame 1, for the marker tests: frame
// reads, rectangle reads and the frame's display list as a vector.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "support/served.h"
#include "vok.h"

namespace vok::test {

// Values run from 1 to 199, so no image pixel is 0. At x 50, y 10 the sum is 150 + 70 = 220, which
// wraps to 21 and is stored as 22.
inline std::vector<unsigned char> ramp_image(int nx, int ny)
{
    std::vector<unsigned char> pix(static_cast<size_t>(nx) * ny);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
            pix[static_cast<size_t>(y) * nx + x] = static_cast<unsigned char>((x * 3 + y * 7) % 199 + 1);
    return pix;
}

class MarkerTest : public ServedVok {
protected:
    static constexpr int kSize = 200;   // the image, centred in a 512x512 frame

    void SetUp() override
    {
        ServedVok::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the code below would go on with a null handle.
        if (HasFatalFailure())
            return;
        std::vector<unsigned char> img = ramp_image(kSize, kSize);
        ASSERT_EQ(imd_displayImage(vok->imd, img.data(), kSize, kSize, 1, 1, 1), 0);
        // Taken after the image is shown and before a test draws markers, so it is the state to
        // compare later frames with.
        original = frame();
    }

    std::vector<unsigned char> frame()
    {
        unsigned char *p = nullptr;
        int nx = 0, ny = 0;
        EXPECT_EQ(vok_readFrameBuffer(vok, &p, &nx, &ny), 0);
        std::vector<unsigned char> v(p, p + static_cast<size_t>(nx) * ny);
        std::free(p);
        return v;
    }

    std::vector<unsigned char> rect(int lx, int ly, int nx, int ny)
    {
        std::vector<unsigned char> v(static_cast<size_t>(nx) * ny);
        // Unlike in frame(), the pointer passed is not null but v's own storage, so there is
        // nothing to free.
        unsigned char *p = v.data();
        EXPECT_EQ(vok_readSubRaster(vok, lx, ly, nx, ny, &p), 0);
        return v;
    }

    static std::vector<unsigned char> ref(const Marker *m)
    {
        return {m->refpix, m->refpix + static_cast<size_t>(m->nx) * m->ny};
    }
    static std::vector<unsigned char> mark(const Marker *m)
    {
        return {m->markpix, m->markpix + static_cast<size_t>(m->nx) * m->ny};
    }

    std::vector<MarkerPtr> list(int frame = 1)
    {
        std::vector<MarkerPtr> v;
        // Frames count from 1 and the array from 0: frame 1 is DLHead[0].
        for (MarkerPtr m = DLHead[frame - 1]; m; m = m->next)
            v.push_back(m);
        return v;
    }
    MarkerPtr last(int frame = 1) { return DLTail[frame - 1]; }

    std::vector<unsigned char> original;
};

// Counts mismatches over the common length, then adds the difference in length: sizes 5 and 3 with
// one mismatch give 1 + 2 = 3.
inline size_t differing(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b)
{
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        n += a[i] != b[i];
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

inline size_t count(const std::vector<unsigned char> &v, int value)
{
    size_t n = 0;
    for (unsigned char c : v)
        n += c == value;
    return n;
}

}   // namespace vok::test
