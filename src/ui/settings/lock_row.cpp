/*
 * Paints one clickable row by hand and reports presses on it. The constants below feed lock_rect,
 * name_rect and sizeHint, so painting and layout agree on where things lie. A press only emits the
 * signal; the lock changes when set_hidden is called, which stores the state and queues a repaint.
 * The measured width of the name is cached and holds until the font changes.
 */
#include "ui/settings/lock_row.h"

#include "utils/resource.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zelvo {

namespace {

// The row's box as a frame with margins 10, 5, 10, 5, spacing 10, a 24 x 24 lock box and the name
// after it would lay it out; the visible box leaves 2 px free below it and has round corners.
constexpr int HEIGHT = 40;
constexpr int MARGIN_X = 10;
constexpr int MARGIN_Y = 5;
constexpr int SPACING = 10;
constexpr int LOCK_BOX = 24;
constexpr int BOX_GAP_BELOW = 2;
constexpr qreal RADIUS = 5;
constexpr int NAME_PIXELS = 14;
constexpr int LOCK_TEXT_PIXELS = 16;

// Height left for the lock and the name: 40 - 2 - 2 * 5 = 28.
int content_height() { return HEIGHT - BOX_GAP_BELOW - 2 * MARGIN_Y; }

}  // namespace

LockRow::Look LockRow::Look::of_theme(bool light) {
    return light ? Look{QColor(0xE0, 0xE0, 0xE0), QColor(0xD0, 0xD0, 0xD0), QColor(0x33, 0x33, 0x33)}
                 : Look{QColor(0x1E, 0x1E, 0x1E), QColor(0x2a, 0x2a, 0x2a), QColor(Qt::white)};
}

LockRow::LockRow(std::string cat_id, std::string tab_name, bool is_hidden, const QString& name, QPixmap lock,
                 Look look, QWidget* parent)
    : QWidget(parent), cat_id_(std::move(cat_id)), tab_name_(std::move(tab_name)), is_hidden_(is_hidden),
      name_(name), lock_(std::move(lock)), look_(look) {
    setFixedHeight(HEIGHT);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // The box is painted here; the corners and the gap below show the area behind.
    setAttribute(Qt::WA_NoSystemBackground);
}

// Repainting the lock box is enough, because the name keeps its place whether or not the lock
// shows.
void LockRow::set_hidden(bool hidden) {
    is_hidden_ = hidden;
    update(lock_rect());
}

QPixmap LockRow::lock_picture() {
    const QPixmap picture(resource_qpath("images/lock.png"));
    if (picture.isNull()) return picture;
    return picture.scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Centres the box in the content height: its top is 5 + (28 - 24) / 2 = 7.
QRect LockRow::lock_rect() const {
    return {MARGIN_X, MARGIN_Y + (content_height() - LOCK_BOX) / 2, LOCK_BOX, LOCK_BOX};
}

// The name starts at 10 + 24 + 10 = 44. In a row 200 wide it gets at most 200 - 44 - 10 = 146, and
// in one narrower than 54 the width stops at 0 instead of going negative.
QRect LockRow::name_rect() const {
    const int left = MARGIN_X + LOCK_BOX + SPACING;
    return {left, MARGIN_Y, std::max(0, std::min(name_width(), width() - left - MARGIN_X)), content_height()};
}

QSize LockRow::sizeHint() const {
    return {MARGIN_X + LOCK_BOX + SPACING + name_width() + MARGIN_X, HEIGHT};
}

// A name is never squeezed: a longer one widens the area, which then scrolls sideways.
QSize LockRow::minimumSizeHint() const { return sizeHint(); }

QFont LockRow::name_font() const {
    QFont font = this->font();
    font.setPixelSize(NAME_PIXELS);
    return font;
}

// A negative width means not measured yet. The cache is mutable because the const size and
// rectangle methods fill it on first use.
int LockRow::name_width() const {
    if (name_width_ < 0) name_width_ = QFontMetrics(name_font()).horizontalAdvance(name_);
    return name_width_;
}

bool LockRow::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
        update();
        break;
    case QEvent::FontChange:
        // The cached width must go before the layout asks for the size hint again, or the row
        // would keep the old font's width.
        name_width_ = -1;
        updateGeometry();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void LockRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    {
        // Smoothing is wanted for the round corners only and is switched off again before the lock
        // and the name are drawn.
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(0, 0, width(), height() - BOX_GAP_BELOW), RADIUS, RADIUS);
        painter.fillPath(box, testAttribute(Qt::WA_UnderMouse) ? look_.hover : look_.background);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    painter.setPen(look_.text);
    if (is_hidden_) {
        const QRect lock_box = lock_rect();
        if (!lock_.isNull()) {
            // The size in logical pixels is what the painter covers, so the centring also holds
            // for a high-density picture: one 20 high starts at 7 + (24 - 20) / 2 = 9.
            const QSize size = lock_.deviceIndependentSize().toSize();
            painter.drawPixmap(lock_box.x(), lock_box.y() + (lock_box.height() - size.height()) / 2, lock_);
        } else {
            QFont font = this->font();
            font.setPixelSize(LOCK_TEXT_PIXELS);
            painter.setFont(font);
            painter.drawText(lock_box, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("🔒"));
        }
    }
    // Set on every paint, since the text lock above may have left its larger font in the painter.
    painter.setFont(name_font());
    painter.drawText(name_rect(), Qt::AlignLeft | Qt::AlignVCenter, name_);
}

void LockRow::mousePressEvent(QMouseEvent* event) {
    // Accepting keeps the press from travelling on to the parent widget. The button is not
    // checked, so a right click counts too.
    event->accept();
    Q_EMIT pressed(this);
}

}  // namespace zelvo
