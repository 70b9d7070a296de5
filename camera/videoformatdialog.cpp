/*
 * Builds a dialog of three dependent lists from the device's formats. Picking a pixel format
 * refills the sizes, and picking a size refills the rates. The size equal to `current` is
 * preselected. The caller reads the chosen size and rate back from the item data of the size and
 * rate lists.
 */
#include "videoformatdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

VideoFormatDialog::VideoFormatDialog(QList<DevicePixelFormat> formats, QSize current, QWidget *parent)
    : QDialog(parent)
    , m_formats(std::move(formats))
    , m_current(current)
{
    setWindowTitle(QStringLiteral("Video Format"));
    auto *form = new QFormLayout(this);
    cbformat = new QComboBox(this);
    cbsize = new QComboBox(this);
    cbrate = new QComboBox(this);
    form->addRow(QStringLiteral("Pixel format"), cbformat);
    form->addRow(QStringLiteral("Frame size"), cbsize);
    form->addRow(QStringLiteral("Frame rate"), cbrate);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    for (const DevicePixelFormat &f : std::as_const(m_formats))
        cbformat->addItem(f.name);
    // Connected only after the format list is filled, so adding those items does not run fillSizes
    // early. The explicit call below then fills the sizes for the format shown first.
    connect(cbformat, &QComboBox::currentIndexChanged, this, &VideoFormatDialog::fillSizes);
    connect(cbsize, &QComboBox::currentIndexChanged, this, &VideoFormatDialog::fillRates);
    fillSizes();
    // Decided once, from the sizes of the format shown first; it is not rechecked when another
    // format is picked.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(cbsize->count() > 0);
    setFixedSize(sizeHint());
}

void VideoFormatDialog::fillSizes()
{
    cbsize->clear();
    const int f = cbformat->currentIndex();
    if (f < 0)
        return;
    // Each item carries its QSize as data for frameSize(). For example, with sizes 640 x 480 and
    // 1280 x 720 and `current` 1280 x 720, the second item ends up selected. Without a match, the
    // first item stays selected.
    for (const DeviceFrameSize &s : std::as_const(m_formats[f].sizes)) {
        cbsize->addItem(QStringLiteral("%1 x %2").arg(s.size.width()).arg(s.size.height()), s.size);
        if (s.size == m_current)
            cbsize->setCurrentIndex(cbsize->count() - 1);
    }
    fillRates();
}

void VideoFormatDialog::fillRates()
{
    cbrate->clear();
    const int f = cbformat->currentIndex();
    const int s = cbsize->currentIndex();
    // Guards an empty size list and an index past the current format's sizes.
    if (f < 0 || s < 0 || s >= m_formats[f].sizes.size())
        return;
    for (int rate : std::as_const(m_formats[f].sizes[s].rates))
        cbrate->addItem(QStringLiteral("%1 fps").arg(rate), rate);
}

QSize VideoFormatDialog::frameSize() const
{
    // With an empty size list, the current data is an invalid QVariant, which gives an invalid
    // QSize.
    return cbsize->currentData().toSize();
}

int VideoFormatDialog::frameRate() const
{
    // A device that names no rate runs at the one it picks itself.
    return cbrate->count() > 0 ? cbrate->currentData().toInt() : 0;
}
