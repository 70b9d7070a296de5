/*
 * Builds JPEG test files with libjpeg directly, and makes a test picture to feed it. The encoder
 * turns an RGB image into baseline, progressive, grayscale or uninverted CMYK data in memory. For
 * ManyScans it supplies a hand-built scan script. TestPicture gives a gradient with a flat block
 * whose colour a decoder test can check after compression.
 */
#include "jpegfixture.h"

#include <QColor>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

QByteArray EncodeTestJpeg(const QImage &source, JpegKind kind, int quality)
{
    // Converting to RGB888 lets each scanline be read as three bytes per pixel, whatever the
    // source format.
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows this buffer itself. It is copied into the QByteArray and then
    // released with std::free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    switch (kind) {
    case JpegKind::Grayscale:
        cinfo.input_components = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
        break;
    case JpegKind::Cmyk:
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_CMYK;
        break;
    default:
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
    }
    // jpeg_set_defaults derives its settings from in_color_space, so it must come after the colour
    // space is set.
    jpeg_set_defaults(&cinfo);
    // TRUE limits the quantisation tables to baseline-compatible values.
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (kind == JpegKind::Progressive)
        jpeg_simple_progression(&cinfo);
    std::vector<jpeg_scan_info> scans;
    if (kind == JpegKind::ManyScans) {
        // A negative component means one interleaved scan of all three components. Ss/Se give the
        // coefficient range, and Ah/Al the successive-approximation bits.
        auto add = [&scans](int component, int ss, int se, int ah, int al) {
            jpeg_scan_info scan{};
            scan.comps_in_scan = component < 0 ? 3 : 1;
            for (int c = 0; c < scan.comps_in_scan; ++c)
                scan.component_index[c] = component < 0 ? c : component;
            scan.Ss = ss;
            scan.Se = se;
            scan.Ah = ah;
            scan.Al = al;
            scans.push_back(scan);
        };
        constexpr int top = 10;
        // DC first scan at point transform 10, then one refinement per bit down to 0: 11 DC scans.
        add(-1, 0, 0, 0, top);
        for (int al = top - 1; al >= 0; --al)
            add(-1, 0, 0, al + 1, al);
        // Each of the 3 components gets 11 scans for each of its 63 AC coefficients: 2079 scans.
        // With the 11 DC scans that makes 2090.
        for (int component = 0; component < 3; ++component) {
            for (int k = 1; k < 64; ++k) {
                add(component, k, k, 0, top);
                for (int al = top - 1; al >= 0; --al)
                    add(component, k, k, al + 1, al);
            }
        }
        // libjpeg reads the script through this pointer while compressing, so the vector lives
        // until the function returns.
        cinfo.scan_info = scans.data();
        cinfo.num_scans = int(scans.size());
    }
    // Without the Adobe marker a CMYK file is stored as written (not inverted).
    if (kind == JpegKind::Cmyk)
        cinfo.write_Adobe_marker = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    // Sized for four samples per pixel, the widest of the three layouts.
    std::vector<JSAMPLE> row(size_t(image.width()) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uchar *rgb = image.constScanLine(int(cinfo.next_scanline));
        for (int x = 0; x < image.width(); ++x) {
            const int r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
            if (kind == JpegKind::Grayscale) {
                row[size_t(x)] = JSAMPLE(qGray(r, g, b));
            } else if (kind == JpegKind::Cmyk) {
                // Plain (not inverted) CMYK without black ink.
                row[size_t(4 * x)] = JSAMPLE(255 - r);
                row[size_t(4 * x + 1)] = JSAMPLE(255 - g);
                row[size_t(4 * x + 2)] = JSAMPLE(255 - b);
                // The black channel stays 0, so colour comes from C, M and Y alone.
                row[size_t(4 * x + 3)] = 0;
            } else {
                row[size_t(3 * x)] = JSAMPLE(r);
                row[size_t(3 * x + 1)] = JSAMPLE(g);
                row[size_t(3 * x + 2)] = JSAMPLE(b);
            }
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Copied before the destroy and free below release libjpeg's buffer.
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// Red rises across x, green down y, and blue stays 128. qMax keeps a width or height of 1 from
// dividing by zero.
QImage TestPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor(x * 255 / qMax(1, width - 1), y * 255 / qMax(1, height - 1), 128));
    // Flat blocks of known colour whose centres survive compression.
    for (int y = 0; y < height / 4; ++y)
        for (int x = 0; x < width / 4; ++x)
            image.setPixelColor(x, y, QColor(200, 30, 30));
    return image;
}
