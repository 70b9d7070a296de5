#pragma once

#include <QByteArray>
#include <QImage>

// Test pictures encoded with libjpeg itself, so the fixtures do not depend on
// an image-format plugin being installed.
enum class JpegKind { Baseline, Progressive, Grayscale, Cmyk };

QByteArray EncodeTestJpeg(const QImage &image, JpegKind kind = JpegKind::Baseline, int quality = 90);

// A picture with smooth gradients and a few flat colour blocks.
QImage TestPicture(int width, int height);
