// Stand-in for the core's TV picture until it lands: the same names and
// sizes, filled by nothing but tests.
#pragma once

#include <cstdint>

constexpr int tv_width = 352, tv_height = 296;
constexpr int tv_paper_left = 48, tv_paper_top = 48;
extern uint8_t tv_picture[tv_height][tv_width];
extern uint32_t tv_picture_version;
extern const uint32_t tv_palette[16];
