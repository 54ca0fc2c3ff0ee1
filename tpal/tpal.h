// The palette and font driver: saves the adapter's palette and font at start,
// fades the whole palette to black and back, loads a font into the character
// generator, and puts the adapter's own font and palette back at the end.
// Every operation does nothing unless a colour VGA in a colour text mode is
// present and the driver has been started.
#pragma once

extern int tpalinit;
extern unsigned char origpal[768];
extern unsigned char pdata[769];
extern unsigned char origfont[8193];

void InitTPALDriver();
int TErrChk();
int TGetVGA();
void Von();
void Voff();
void TFadeOutPalette(int wait_ms);
void TFadeInPalette(int wait_ms);
void TBlankPalette();
void TSetFont(const unsigned char* font);
void TPALDone();

void TResetPalette();
void TSetBright(int brightness);
void TSetPalette(int index, int red, int green, int blue);
void TResetFont();
int TSavePalette(const char* name);
int TLoadPalette(const char* name);

// The driver's state as a new process starts with it: not started, buffers zero.
void TPowerOnState();
