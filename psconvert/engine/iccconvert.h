// CMYK to RGB through colour profiles, in the PostScript converter's engine build: the device
// colour spaces' single-colour conversion (convertdevicecolor, declared in
// raster/colorspace.h) sends CMYK to RGB through icccmyktorgb, which translates with a
// transform from the press profile "USWebCoatedSWOP.icc" to "sRGB Color Space Profile.icm",
// both resolved in the colour folder of the installation. The transform is made on first use
// and kept for the process.
#pragma once

// CMYK components 0..1 in, RGB components 0..1 out. When a profile cannot be opened, the
// transform cannot be made or the translation fails, the result is the device formula
// (1 - min(1, c + k), ...) and one warning is given for the process.
void icccmyktorgb(const double cmyk[4], double rgb[3]);

// A component as the colour system's word: v * 65535 + 0.5 truncated, its low 16 bits (0.5
// gives 32768); values too far out to convert (and NaN) give 0.
unsigned short cmykword(double v);

// Forgets the transform and the profile handles (closing them), so the next conversion opens
// the profiles again. For tests that change the colour folder.
void reseticccmyktorgb();
