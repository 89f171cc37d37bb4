/*
 * Defines data only: a byte picture and its version number, both zero at start, and sixteen
 * constant 24-bit colours.
 */
#include "shell/tv_standin.h"

uint8_t tv_picture[tv_height][tv_width];
uint32_t tv_picture_version;
const uint32_t tv_palette[16] = {0x000000, 0x0000D8, 0xD80000, 0xD800D8, 0x00D800, 0x00D8D8,
                                 0xD8D800, 0xD8D8D8, 0x000000, 0x0000FF, 0xFF0000, 0xFF00FF,
                                 0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF};
