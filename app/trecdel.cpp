/*
 * Builds the erase dialog: a scope group holding an all-records choice, a before-date choice and a
 * date editor set to today, above Confirm and Cancel buttons. The dialog is laid out at a fixed
 * size and centred on its parent's screen, or on the primary screen when there is no parent. A
 * date change, or a mouse press on the date editor, switches to the dated choice. eraseBefore
 * reads the radio buttons and returns the date only when the all-records choice is unchecked.
 */
#include "trecdel.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

TRecDel::TRecDel(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Erase Attendance Records"));
    auto *scope = new QGroupBox(QStringLiteral("Scope"), this);
    rball = new QRadioButton(QStringLiteral("All Attendance Records"), scope);
    rball->setToolTip(QStringLiteral("Erase all attendance records."));
    // The all-records choice is the default, so eraseBefore returns nullopt unless the operator
    // picks the date.
    rball->setChecked(true);
    rbdate = new QRadioButton(QStringLiteral("Before the date"), scope);
    rbdate->setToolTip(QStringLiteral("Erase the attendance records before the date."));
    dpfrom = new QDateEdit(QDate::currentDate(), scope);
    dpfrom->setDisplayFormat(QStringLiteral("MMMM d, yyyy dddd"));
    dpfrom->setCalendarPopup(true);
    auto *scopeLayout = new QVBoxLayout(scope);
    scopeLayout->addWidget(rball);
    scopeLayout->addWidget(rbdate);
    scopeLayout->addWidget(dpfrom);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Confirm"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scope);
    layout->addWidget(buttons);
    // The fixed size constraint and adjustSize settle the final size before centring, which uses
    // size().
    layout->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    // The frame is centred within the screen's available geometry, which leaves out areas such as
    // a taskbar.
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    // Touching the date means the operator wants the dated scope.
    connect(dpfrom, &QDateEdit::dateChanged, this, [this] { rbdate->setChecked(true); });
    dpfrom->installEventFilter(this);
    // The inner editing child of the date editor gets the mouse presses itself, so it gets the
    // filter as well.
    if (QWidget *edit = dpfrom->findChild<QWidget *>())
        edit->installEventFilter(this);
}

bool TRecDel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress)
        rbdate->setChecked(true);
    // The filter only switches the choice and never consumes the event.
    return QDialog::eventFilter(watched, event);
}

std::optional<QDate> TRecDel::eraseBefore() const
{
    if (rball->isChecked())
        return std::nullopt;
    return dpfrom->date();
}
