// A frame on a real vok-server showing a flat image, for markers drawn and
// read back through the server.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "vok.h"

namespace vok::test {

// Image pixels carry this value, so every marker pixel shows.
constexpr unsigned char kImage = 50;

class MarkedFrame : public ServedClientTest {
protected:
    static constexpr int kNx = 100, kNy = 100;

    void SetUp() override
    {
        ServedClientTest::SetUp();
        if (HasFatalFailure())
            return;
        use_square_table(vok->imd);
        vok_setZTrans(vok, VOK_UNITARY);
        std::vector<unsigned char> pix(kNx * kNy, kImage);
        ASSERT_EQ(vok_displayPix(vok, pix.data(), kNx, kNy, 8, 1, FB_AUTO, 0), 0);
    }

    // The rectangle as the server holds it, row 0 at the bottom.
    std::vector<unsigned char> read(int lx, int ly, int nx, int ny)
    {
        unsigned char *pix = nullptr;
        EXPECT_EQ(vok_readSubRaster(vok, lx, ly, nx, ny, &pix), 0);
        std::vector<unsigned char> v;
        if (pix)
            v.assign(pix, pix + static_cast<size_t>(nx) * ny);
        std::free(pix);
        return v;
    }

    // Top row first: '.' image, '#' the colour, '?' anything else.
    std::string picture(int lx, int ly, int nx, int ny, int color)
    {
        return picture_of(read(lx, ly, nx, ny), nx, ny, color);
    }

    static std::string picture_of(const std::vector<unsigned char> &pix, int nx, int ny, int color)
    {
        std::string s;
        for (int r = ny - 1; r >= 0; r--) {
            for (int c = 0; c < nx; c++) {
                unsigned char v = pix[static_cast<size_t>(r * nx + c)];
                s += v == kImage ? '.' : v == static_cast<unsigned char>(color) ? '#' : '?';
            }
            s += '\n';
        }
        return s;
    }

    // The markers of the current frame, head first.
    std::vector<MarkerPtr> markers() const
    {
        std::vector<MarkerPtr> v;
        for (MarkerPtr mk = DLHead[vok->frame - 1]; mk; mk = mk->next)
            v.push_back(mk);
        return v;
    }
};

inline std::string rows(std::initializer_list<const char *> lines)
{
    std::string s;
    for (const char *l : lines)
        s += std::string(l) + "\n";
    return s;
}

}   // namespace vok::test
