#include "jpegimage.h"

#include <QCoreApplication>
#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// libjpeg reports fatal errors through error_exit, which by default ends the
// process; here it jumps back into DecodeState::run instead.
struct DecodeState
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errorManager{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool created = false;
    QImage image;

    ~DecodeState()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

DecodeState *StateOf(j_common_ptr cinfo)
{
    return static_cast<DecodeState *>(cinfo->client_data);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    DecodeState *state = StateOf(cinfo);
    (*cinfo->err->format_message)(cinfo, state->message);
    std::longjmp(state->jump, 1);
}

// Warnings that mean the picture data is damaged. libjpeg would go on and
// paint grey where data is missing; a photo like that is refused instead.
bool IsDamageWarning(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        return true;
    default:
        return false;
    }
}

void EmitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && IsDamageWarning(cinfo->err->msg_code))
        ErrorExit(cinfo);
    // Other warnings (extraneous bytes, unknown JFIF revision) and traces are
    // harmless and must not reach stderr.
}

// A progressive file may hold any number of scans, each a full pass over the
// picture; a crafted one keeps the decoder busy for minutes. Real encoders
// write a dozen or so.
constexpr int kMaxScans = 1000;

void WatchScans(j_common_ptr cinfo)
{
    auto *decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number > kMaxScans) {
        std::snprintf(StateOf(cinfo)->message, JMSG_LENGTH_MAX, "The picture has more than %d scans.", kMaxScans);
        std::longjmp(StateOf(cinfo)->jump, 1);
    }
}

int ScaleDenominator(int width, int height, QSize atLeast)
{
    if (atLeast.isEmpty())
        return 1;
    for (int denom : {8, 4, 2}) {
        const int w = (width + denom - 1) / denom;
        const int h = (height + denom - 1) / denom;
        if (w >= atLeast.width() && h >= atLeast.height())
            return denom;
    }
    return 1;
}

// Adobe writes CMYK JPEGs inverted, which is what nearly every CMYK file is.
void CmykRowToRgb(const JSAMPLE *cmyk, uchar *rgb, int width, bool inverted)
{
    for (int x = 0; x < width; ++x) {
        int c = cmyk[4 * x], m = cmyk[4 * x + 1], y = cmyk[4 * x + 2], k = cmyk[4 * x + 3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        rgb[3 * x] = uchar(c * k / 255);
        rgb[3 * x + 1] = uchar(m * k / 255);
        rgb[3 * x + 2] = uchar(y * k / 255);
    }
}

QString Tr(const char *text)
{
    return QCoreApplication::translate("JpegImage", text);
}

// Every C++ object that lives across setjmp sits in *state, whose address
// does not change, so the jump back leaves nothing half-destroyed.
bool Run(DecodeState *state, const QByteArray &data, QSize atLeast, QString *reason)
{
    jpeg_decompress_struct &cinfo = state->cinfo;
    cinfo.err = jpeg_std_error(&state->errorManager);
    state->errorManager.error_exit = ErrorExit;
    state->errorManager.emit_message = EmitMessage;

    if (setjmp(state->jump)) {
        *reason = QString::fromLocal8Bit(state->message);
        return false;
    }

    jpeg_create_decompress(&cinfo);
    state->created = true;
    cinfo.client_data = state;
    state->progress.progress_monitor = WatchScans;
    cinfo.progress = &state->progress;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);

    const qint64 declared = qint64(cinfo.image_width) * qint64(cinfo.image_height);
    if (declared <= 0 || declared > JpegPixelLimit) {
        *reason = Tr("The picture is too large (%1 x %2 pixels).")
                      .arg(cinfo.image_width)
                      .arg(cinfo.image_height);
        return false;
    }

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned int>(ScaleDenominator(int(cinfo.image_width), int(cinfo.image_height), atLeast));
    jpeg_start_decompress(&cinfo);

    const int width = int(cinfo.output_width);
    const int height = int(cinfo.output_height);
    state->image = QImage(width, height, QImage::Format_RGB888);
    if (state->image.isNull()) {
        *reason = Tr("Not enough memory for a picture of %1 x %2 pixels.").arg(width).arg(height);
        return false;
    }

    JSAMPARRAY cmykRow = nullptr;
    if (cmyk)
        cmykRow = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                             JDIMENSION(width) * 4, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        uchar *line = state->image.scanLine(int(cinfo.output_scanline));
        if (cmyk) {
            if (jpeg_read_scanlines(&cinfo, cmykRow, 1) == 1)
                CmykRowToRgb(cmykRow[0], line, width, cinfo.saw_Adobe_marker);
        } else {
            JSAMPROW row = line;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

} // namespace

QImage DecodeJpegData(const QByteArray &data, QString *error, QSize atLeast)
{
    QString reason;
    if (data.isEmpty()) {
        reason = Tr("The picture is empty.");
    } else {
        auto state = std::make_unique<DecodeState>();
        if (Run(state.get(), data, atLeast, &reason))
            return std::move(state->image);
    }
    if (error)
        *error = reason;
    return QImage();
}

QImage DecodeJpegFile(const QString &path, QString *error, QSize atLeast)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return QImage();
    }
    if (file.size() > JpegFileSizeLimit) {
        if (error)
            *error = Tr("The file is too large (%1 bytes).").arg(file.size());
        return QImage();
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return QImage();
    }
    return DecodeJpegData(data, error, atLeast);
}
