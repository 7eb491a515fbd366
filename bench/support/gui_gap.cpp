/*
 * Times a piece of GUI work inside a local event loop, then watches an idle loop with the same
 * tick for comparison. The work, the check for its end and the paint all run on the calling
 * thread, so whatever blocks it shows as a late tick.
 */
#include "support/gui_gap.h"

#include "support/tick_watch.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace zelvo::bench {

GuiGap measure_gui_gap(const std::function<void()>& action, const std::function<bool()>& done,
                       const std::function<void()>& paint) {
    GuiGap figures;
    {
        // The scope ends the first watch before the idle one starts, so the two ticks never run
        // side by side.
        QEventLoop loop;
        QElapsedTimer clock;
        const TickWatch watch(&loop);
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
            if (!done()) return;
            turn.stop();
            if (paint) paint();
            figures.done_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            loop.quit();
        });
        QTimer::singleShot(0, &loop, [&] {
            clock.start();
            action();
            // Started only after action returns, so done() is not asked about the state from
            // before it.
            turn.start();
        });
        loop.exec();
        figures.gap_ms = watch.longest_ms();
    }
    QEventLoop idle;
    // At least 50 ms, so that short work still gets several idle ticks: 12.7 ms of work idles for
    // 50, 180.4 ms for 181.
    QTimer::singleShot(std::max(50, static_cast<int>(figures.done_ms) + 1), &idle, &QEventLoop::quit);
    const TickWatch watch(&idle);
    idle.exec();
    figures.idle_gap_ms = watch.longest_ms();
    return figures;
}

void keep_worst(GuiGap& worst, const GuiGap& next) {
    worst.done_ms = std::max(worst.done_ms, next.done_ms);
    worst.gap_ms = std::max(worst.gap_ms, next.gap_ms);
    worst.idle_gap_ms = std::max(worst.idle_gap_ms, next.idle_gap_ms);
}

const std::string& poster_jpeg() {
    static const std::string bytes = [] {
        QImage picture(600, 900, QImage::Format_RGB32);
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), QColor(40, 60, 90));
        // y % 100 is at most 90 here, which keeps the green between 120 and 210: 120 at y = 0, 210
        // at y = 90, 140 at y = 120.
        for (int y = 0; y < 900; y += 30) painter.fillRect(0, y, 600, 12, QColor(200, 120 + y % 100, 40));
        painter.end();
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG", 85);
        return data.toStdString();
    }();
    return bytes;
}

double plain_scan_ms(const QStringList& names, const QString& typed, int& found) {
    QElapsedTimer clock;
    clock.start();
    found = 0;
    for (const QString& name : names) found += name.contains(typed, Qt::CaseInsensitive) ? 1 : 0;
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

}  // namespace zelvo::bench
