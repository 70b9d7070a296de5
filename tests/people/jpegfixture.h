#pragma once

#include <QByteArray>
#include <QImage>

// Test pictures encoded with libjpeg itself, so the fixtures do not depend on
// an image-format plugin being installed.
// ManyScans is a valid progressive file that sends every coefficient of every
// component one bit at a time: about two thousand scans.
enum class JpegKind { Baseline, Progressive, Grayscale, Cmyk, ManyScans };

QByteArray EncodeTestJpeg(const QImage &image, JpegKind kind = JpegKind::Baseline, int quality = 90);

// A picture with smooth gradients and a few flat colour blocks.
QImage TestPicture(int width, int height);
