/*
 * Shows a CaptureSession's live picture in a widget. The control either owns a session that it
 * builds from a device catalog or refers to one the station supplies. Both public constructors
 * delegate to a private one that binds m_session to whichever session it was given. Session
 * signals copy the current picture, clear it when the preview stops, show failures in a message
 * box and repaint on device or preview changes.
 */
#include "tcapture.h"

#include "videoformatdialog.h"
#include "videosourcedialog.h"

#include <QMessageBox>
#include <QPainter>

TCapture::TCapture(QWidget *parent, std::unique_ptr<DeviceCatalog> catalog)
    : TCapture(std::make_unique<CaptureSession>(std::move(catalog)), nullptr, parent)
{
}

TCapture::TCapture(CaptureSession &session, QWidget *parent)
    : TCapture(nullptr, &session, parent)
{
}

// m_ownSession is declared before m_session, so it is already filled when the reference binds to
// it; swapping those members in the header would bind to an empty pointer.
TCapture::TCapture(std::unique_ptr<CaptureSession> own, CaptureSession *shared, QWidget *parent)
    : QWidget(parent)
    , m_ownSession(std::move(own))
    , m_session(shared ? *shared : *m_ownSession)
{
    resize(160, 120);
    // paintEvent covers every pixel, either with the fill or with the stretched picture, so Qt
    // need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_session, &CaptureSession::pictureChanged, this, [this] {
        m_picture = m_session.currentPicture();
        update();
    });
    connect(&m_session, &CaptureSession::OnStopPreview, this, [this] {
        m_picture = QImage();
        update();
    });
    connect(&m_session, &CaptureSession::failed, this, &TCapture::showFailure);
    connect(&m_session, &CaptureSession::OnChangeDevice, this, qOverload<>(&QWidget::update));
    connect(&m_session, &CaptureSession::OnStartPreview, this, qOverload<>(&QWidget::update));
}

TCapture::~TCapture() = default;

void TCapture::showFailure(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("V4L2 - Capture"), message, QMessageBox::Ok, this);
    box.exec();
}

void TCapture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_picture.isNull()) {
        painter.fillRect(rect(), Color);
        // An empty box would look like a camera filming a blue wall.
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, paneText());
        return;
    }
    // The live picture always fills the control, following every resize.
    painter.drawImage(rect(), m_picture);
}

// The checks run in order: a picture gives no text, then a missing device, then the preview state.
QString TCapture::paneText() const
{
    if (!m_picture.isNull())
        return QString();
    if (!m_session.selectedDevice())
        return QStringLiteral("No webcam");
    return m_session.previewing() ? QStringLiteral("Waiting for the picture") : QStringLiteral("Webcam stopped");
}

void TCapture::ShowOption(const QString &name)
{
    const std::optional<CaptureDeviceInfo> device = m_session.selectedDevice();
    if (!device || !m_session.options().contains(name))
        return;
    if (name == QStringLiteral("Video Format")) {
        // The dialog starts from the device's own format list and the session's current frame
        // size.
        VideoFormatDialog dialog(m_session.catalog().formats(*device), m_session.frameSize(), window());
        dialog.move(window()->pos() + QPoint(30, 30));
        if (dialog.exec() != QDialog::Accepted)
            return;
        // The stream is opened anew in the chosen format.
        m_session.stopPreview();
        m_session.SetVideoFormat(dialog.frameSize().width(), dialog.frameSize().height(), dialog.frameRate(), 24);
        m_session.startPreview();
    } else if (name == QStringLiteral("Video Source")) {
        VideoSourceDialog dialog(m_session.catalog(), *device, window());
        dialog.move(window()->pos() + QPoint(30, 30));
        dialog.exec();
    }
}
