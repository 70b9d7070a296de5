#pragma once

#include <QImage>

// Scales a picture to width x height by bilinear interpolation in 16.16 fixed
// point, stretching without keeping the aspect ratio. The result is 24 bits
// per pixel; a picture already of that size is copied pixel for pixel.
QImage ResamplePhoto(const QImage &source, int width, int height);
