/*
 * Turns each setting that the catalog lists for the device into one form row, with an editor
 * chosen by the setting's kind. Every edit goes through apply(), which hands the value to the
 * catalog at once and shows any refusal in a status line under the settings. The editors are kept
 * by setting name, so editorOf() can find them. The values come from a single read at construction
 * and are not reloaded later.
 */
#include "videosourcedialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

VideoSourceDialog::VideoSourceDialog(DeviceCatalog &catalog, CaptureDeviceInfo device, QWidget *parent)
    : QDialog(parent)
    , m_catalog(catalog)
    , m_device(std::move(device))
{
    setWindowTitle(QStringLiteral("Video Source"));
    auto *form = new QFormLayout(this);
    // The controls are read once. The editors start from the values the device reported at that
    // moment.
    for (const DeviceControl &c : m_catalog.controls(m_device)) {
        QWidget *editor = nullptr;
        switch (c.kind) {
        case DeviceControl::Kind::Integer: {
            editor = new QWidget(this);
            auto *row = new QHBoxLayout(editor);
            row->setContentsMargins(0, 0, 0, 0);
            auto *slider = new QSlider(Qt::Horizontal, editor);
            auto *box = new QSpinBox(editor);
            slider->setRange(c.minimum, c.maximum);
            slider->setSingleStep(c.step);
            slider->setValue(c.value);
            box->setRange(c.minimum, c.maximum);
            box->setSingleStep(c.step);
            box->setValue(c.value);
            row->addWidget(slider, 1);
            row->addWidget(box);
            // The slider and the spin box mirror each other. Setting an equal value emits no
            // further change, so the pair does not loop. Only the box's signal reaches the device,
            // so a slider drag is applied through the box.
            connect(slider, &QSlider::valueChanged, box, &QSpinBox::setValue);
            connect(box, &QSpinBox::valueChanged, slider, &QSlider::setValue);
            connect(box, &QSpinBox::valueChanged, this, [this, id = c.id](int v) { apply(id, v); });
            break;
        }
        case DeviceControl::Kind::Boolean: {
            auto *box = new QCheckBox(this);
            box->setChecked(c.value != 0);
            // A boolean setting is sent as 1 or 0.
            connect(box, &QCheckBox::toggled, this, [this, id = c.id](bool on) { apply(id, on ? 1 : 0); });
            editor = box;
            break;
        }
        case DeviceControl::Kind::Menu: {
            auto *list = new QComboBox(this);
            // Each entry carries its device value as data. If no entry matches the current value,
            // the list shows its first entry.
            for (const auto &[value, text] : c.menu) {
                list->addItem(text, value);
                if (value == c.value)
                    list->setCurrentIndex(list->count() - 1);
            }
            // `activated` fires only on a user choice, not on the setCurrentIndex above. The value
            // sent is the entry's data, not its position in the list.
            connect(list, &QComboBox::activated, this,
                    [this, list, id = c.id](int index) { apply(id, list->itemData(index).toInt()); });
            editor = list;
            break;
        }
        case DeviceControl::Kind::Button: {
            auto *button = new QPushButton(c.name, this);
            // A button has no state; every click sends 1.
            connect(button, &QPushButton::clicked, this, [this, id = c.id] { apply(id, 1); });
            editor = button;
            break;
        }
        }
        form->addRow(c.name, editor);
        // The editors are kept in the catalog's order. editorOf() returns the first match when two
        // settings share a name.
        m_editors.append({c.name, editor});
    }
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    form->addRow(m_status);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

QWidget *VideoSourceDialog::editorOf(const QString &name) const
{
    for (const auto &[n, w] : m_editors) {
        if (n == name)
            return w;
    }
    return nullptr;
}

void VideoSourceDialog::apply(quint32 id, int value)
{
    QString error;
    // A setting the device refuses is named, and the dialog stays usable.
    m_status->setText(m_catalog.setControl(m_device, id, value, &error) ? QString() : error);
}
