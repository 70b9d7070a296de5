/*
 * Builds a fixed about dialog with a header row (icon, the program's name in large bold type, the
 * version), a centred logo, a read-only text that describes the station, and a close button that
 * accepts the dialog.
 */
#include "aboutbox.h"

#include "stationicons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

Taboutbox::Taboutbox(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Punchkeep"));
    // Every widget is created with the dialog as its parent, and the nested row layouts are added
    // into this one, so all of them are deleted along with the dialog.
    auto *layout = new QVBoxLayout(this);

    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    head->addWidget(icon);
    auto *name = new QLabel(QStringLiteral("Punchkeep"), this);
    QFont bold = name->font();
    bold.setBold(true);
    // The font is copied from the label, so it keeps the current style's family and is made four
    // points larger than the label's own size.
    bold.setPointSize(bold.pointSize() + 4);
    name->setFont(bold);
    name->setStyleSheet(QStringLiteral("color: navy;"));
    head->addWidget(name);
    // The stretch pushes the version label to the right edge, away from the icon and the name.
    head->addStretch();
    head->addWidget(new QLabel(QStringLiteral("Version 3.05"), this));
    layout->addLayout(head);

    auto *logo = new QLabel(this);
    logo->setPixmap(AboutLogo());
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);

    auto *memo = new QPlainTextEdit(this);
    memo->setReadOnly(true);
    // Lines wrap at the widget's width, so the long paragraphs never need a horizontal scroll bar.
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setPlainText(QStringLiteral(
        "Punchkeep is a time-attendance and door access-control station for proximity-card readers.\n\n"
        "It serves up to eight readers of the PL series (1200 baud) and the ZT series (19200 baud), "
        "one on each serial port. Every swipe is stored with the time, the reader and its mode; "
        "registered cards open the door their reader drives, with per-port access rights and "
        "anti-passback. ZT series readers also keep an offline access table and decide on their own "
        "when the station does not answer.\n\n"
        "The stored swipes become time logs, total hours, daily sheets, who's in or out lists and "
        "attendance reports with lateness, early leave and overtime."));
    layout->addWidget(memo);

    auto *close = new QPushButton(QStringLiteral("Cl&ose"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    // The stretch comes first, so the single button sits at the right.
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(420, 380);
}
