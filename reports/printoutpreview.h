#pragma once

#include "printoutprint.h"

#include <QDialog>
#include <QImage>
#include <QPrinter>

#include <memory>

class QAction;
class QLabel;
class QScrollArea;
class QSpinBox;

// The preview window of a printout. Its pages are laid out once into a page
// source and painted only as they come into view, a few kept, so a year of
// pages takes no more memory than a week; the tool bar pages, zooms, prints
// and saves as PDF.
class PrintoutPreview final : public QDialog
{
    Q_OBJECT

public:
    PrintoutPreview(BandedReport &report, PrintDialogRunner askPrinter, QWidget *parent = nullptr);
    ~PrintoutPreview() override;

    // Lays the pages out behind a progress window; the reason when that
    // failed, "" when it worked or was cancelled (then there are no pages).
    QString prepare();

    int pageCount() const;
    int currentPage() const { return m_page; } // 0 is the first
    void showPage(int index);
    QAction *printAction() const { return m_print; }
    QAction *saveAction() const { return m_save; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class PageView;
    enum class Zoom { FitWidth, FitPage, Fixed };

    QImage pageImage(int index, QSize size);
    void setZoom(Zoom zoom, double factor = 1);
    void updateView();
    void savePdf();

    BandedReport &m_report;
    PrintDialogRunner m_askPrinter;
    QPrinter m_printer; // the page layout the preview shows
    std::unique_ptr<ReportPages> m_pages;
    QList<std::pair<std::pair<int, QSize>, QImage>> m_cache; // the last pages painted, newest first
    int m_page = 0;
    Zoom m_zoom = Zoom::FitWidth;
    double m_factor = 1;
    QScrollArea *m_scroll = nullptr;
    PageView *m_view = nullptr;
    QSpinBox *m_pageBox = nullptr;
    QLabel *m_pageTotal = nullptr;
    QAction *m_print = nullptr;
    QAction *m_save = nullptr;
    QAction *m_fitWidth = nullptr;
    QAction *m_fitPage = nullptr;
};
