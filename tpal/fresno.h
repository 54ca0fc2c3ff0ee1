// fresno: the program's own 8 x 16 font, in font layout (256 slots of 32
// bytes, one byte per pixel row, bit 7 leftmost) followed by one zero byte.
#pragma once

extern const unsigned char (&fresno)[8193];
