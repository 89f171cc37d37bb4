// The +3's drive light shows in every view: the icon bar of the panel view,
// the corner of the handheld's turned picture, the larger displays' whole
// picture and the desktop's TV view. It is bright while the controller is
// being used and dims a fifth of a second after.
#include <string>
#include <vector>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/disk.h"
#include "machine/machine.h"
#include "media/media.h"
#include "shell/shell.h"
#include "shell/tv_view.h"
#include "tests/frontend/front_end_fixture.h"
#include "video/video.h"

namespace {

constexpr uint16_t lit = 0xF800, dim = 0x3800;
constexpr int whole_width = 320, whole_height = 240;

uint32_t rgb_of_565(uint16_t p) {
    const uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

class DiskLight : public FrontEnd {
   protected:
    void TearDown() override {
        disk_eject(0);
        tv_view_use(false);
        FrontEnd::TearDown();
    }

    // READ ID on drive A: and its seven result bytes, through the ports as
    // +3DOS does it.
    static void read_id() {
        machine_port_write(0x3FFD, 0x4A);
        machine_port_write(0x3FFD, 0x00);
        for (int i = 0; i < 7; i++) machine_port_read(0x3FFD);
    }
    static void frames(int n) {
        for (int i = 0; i < n; i++) {
            machine_run_frame();
            disk_light_frame();
        }
    }

    // The light's square in each view, as the colour every pixel of it has
    // (0xFFFF when they differ: no light drawn whole). The handheld's picture
    // is turned: upright (u, v) is spectrum_frame element u * 176 + 175 - v.
    struct seen {
        uint32_t frame, panel, whole, tv;
    };
    static seen look() {
        seen s{};
        auto same = [](uint32_t &into, uint32_t pixel, bool first) {
            if (first)
                into = pixel;
            else if (into != pixel)
                into = 0xFFFF;
        };
        static uint16_t whole[whole_width * whole_height];
        framework_hooks.whole_picture(whole, whole_width, whole_height);
        tv_view_use(true);
        std::vector<uint32_t> tv(size_t(tv_width) * tv_height);
        tv_view_compose(tv.data());
        tv_view_use(false);
        for (int i = 0; i < 6; i++)
            for (int j = 0; j < 6; j++) {
                const bool first = i == 0 && j == 0;
                const int v = 3 + j;
                same(s.frame, spectrum_frame[(frame_height - 9 + i) * frame_width + 175 - v],
                     first);
                same(s.whole, whole[v * whole_width + whole_width - 9 + i], first);
                same(s.tv, tv[size_t(v) * tv_width + tv_width - 9 + i], first);
                // The icon bar's gap is 5 x 5.
                if (i < 5 && j < 5)
                    same(s.panel, back_buffer[(305 + j) * back_buffer_width + 216 + i], first);
            }
        s.tv = s.tv == rgb_of_565(lit) ? lit : s.tv == rgb_of_565(dim) ? dim : s.tv;
        return s;
    }
    static void expect_everywhere(uint32_t colour) {
        const seen s = look();
        EXPECT_EQ(s.frame, colour) << "the handheld's picture";
        EXPECT_EQ(s.panel, colour) << "the icon bar";
        EXPECT_EQ(s.whole, colour) << "the whole picture";
        EXPECT_EQ(s.tv, colour) << "the TV view";
    }
};

TEST_F(DiskLight, LitInEveryViewWhileTheControllerReadsAndDimAfter) {
    ASSERT_EQ(machine_select_type(machine_type_plus3), 0);
    disk_insert(0, dsk_blank_plus3(), false);
    // The +3's ROM turns the motor on as it starts, and off a few seconds
    // later.
    for (int i = 0; i < 1000 && (frame_count < 10 || disk_system.motor); i++) frames(1);
    ASSERT_FALSE(disk_system.motor);
    frames(11);
    expect_everywhere(dim);

    read_id();
    frames(1);
    expect_everywhere(lit);

    // A paper byte drawn anew under the corner does not take the light away.
    display_redraw();
    frames(1);
    EXPECT_EQ(look().frame, lit);

    frames(10);
    expect_everywhere(dim);
}

TEST_F(DiskLight, NoneOnAModelWithoutTheDrive) {
    ASSERT_EQ(machine_select_type(machine_type_128k), 0);
    frames(2);
    const seen s = look();
    for (uint32_t colour : {s.frame, s.whole, s.tv}) {
        EXPECT_NE(colour, lit);
        EXPECT_NE(colour, dim);
    }
}

}  // namespace
