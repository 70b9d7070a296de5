#pragma once

#include <QDialog>

// "About Punchkeep": name, version and the reader products the station serves.
class Taboutbox final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Taboutbox)
public:
    explicit Taboutbox(QWidget *parent = nullptr);
};
