#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <string>

namespace zelvo::bench {

// What one piece of GUI work cost the window: how long from its start until done() held and the
// result was painted, the longest gap of the 5 ms GUI-thread tick meanwhile, and the longest gap of
// the same tick over as long a time with nothing to do (what the machine adds by itself).
struct GuiGap {
    double done_ms = 0;
    qint64 gap_ms = 0;
    qint64 idle_gap_ms = 0;
};

// Starts action from the event loop with the tick running, turns the loop until done() holds (asked
// at every turn), runs paint (a repaint of what shows the result), then idles as long.
GuiGap measure_gui_gap(const std::function<void()>& action, const std::function<bool()>& done,
                       const std::function<void()>& paint = {});

// The worst of several measurements, each figure on its own.
void keep_worst(GuiGap& worst, const GuiGap& next);

// The yardstick of a keystroke: a plain case-insensitive scan of names held in memory for the typed
// text, in ms; found is how many hold it.
double plain_scan_ms(const QStringList& names, const QString& typed, int& found);

// A poster as providers send them: a 600 x 900 JPEG.
const std::string& poster_jpeg();

}  // namespace zelvo::bench
