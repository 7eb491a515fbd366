/*
 * Holds Qt style sheets as string literals and picks light or dark variants by theme name. The
 * getters pass their pair through pick, which asks is_light and returns the chosen text as a new
 * QString; setting it on a widget is left to the caller. The public constants are whole sheets,
 * taken directly. A sheet also reaches the widget's children, and where it conflicts with an
 * inherited one, the widget's own wins, whatever the selectors.
 */
#include "ui/shell/styles.h"

namespace zelvo {
namespace {

// The match is exact and case-sensitive: "Light", an empty name or an unknown one all give dark.
bool is_light(const QString& theme) { return theme == QLatin1String("light"); }

// Light comes first, dark second. Both are plain char pointers, so swapped arguments still compile
// and show only on screen. The result owns a copy of the literal.
QString pick(const QString& theme, const char* light, const char* dark) {
    return QString::fromUtf8(is_light(theme) ? light : dark);
}

// Declarations without a selector: Qt applies them to the widget they are set on and to its
// children. Before a rule with a selector can be added, these need a selector and braces too.
constexpr const char* INPUT_DARK =
    "background-color: #333; color: white; padding: 5px; border-radius: 5px; border: 1px solid #555;";
constexpr const char* INPUT_LIGHT =
    "background-color: #FFFFFF; color: #333; padding: 5px; border-radius: 5px; border: 1px solid #CCC;";

// The popup list is a separate item view below the combo box, so its rows and their selection take
// their colours from the QAbstractItemView block.
constexpr const char* COMBO_DARK = R"qss(QComboBox {
    background-color: #333;
    color: white;
    padding: 5px;
    border-radius: 5px;
    border: 1px solid #555;
}
QComboBox::drop-down {
    border: none;
}
QComboBox QAbstractItemView {
    background-color: #333333;
    color: white;
    selection-background-color: #555555;
    selection-color: white;
    border: 1px solid #555;
}
)qss";

constexpr const char* COMBO_LIGHT = R"qss(QComboBox {
    background-color: #FFFFFF;
    color: #333;
    padding: 5px;
    border-radius: 5px;
    border: 1px solid #CCC;
}
QComboBox::drop-down {
    border: none;
}
QComboBox QAbstractItemView {
    background-color: #FFFFFF;
    color: #333333;
    selection-background-color: #E0E0E0;
    selection-color: #000000;
    border: 1px solid #CCC;
}
)qss";

// The scroll bars are children of the list, so their rules can travel in its sheet. Zero height
// for add-line and sub-line removes the arrow buttons, and the zero margins leave no gap for them.
constexpr const char* LIST_DARK = R"qss(QListWidget {
    background-color: #1E1E1E;
    border-radius: 10px;
    padding: 5px;
    color: white;
    font-weight: normal;
    font-size: 15px;
    border: none;
}
QListWidget::item {
    padding: 8px;
    border-bottom: 1px solid #333;
}
QListWidget::item:selected {
    background-color: #333;
    color: white;
}
QListWidget::item:hover {
    background-color: #333;
}
QScrollBar:vertical {
    border: none;
    background: #121212;
    width: 10px;
    margin: 0px 0px 0px 0px;
}
QScrollBar::handle:vertical {
    background: #333333;
    min-height: 20px;
    border-radius: 5px;
}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    height: 0px;
}
)qss";

// Without scroll bar rules, unlike LIST_DARK, the bars follow an inherited sheet or the style. The
// hover rule weighs as much as the selected one and comes later, so a selected row under the mouse
// goes from #E0E0E0 to #EEE and keeps its #000 text.
constexpr const char* LIST_LIGHT = R"qss(QListWidget {
    background-color: #F5F5F5;
    border-radius: 10px;
    padding: 5px;
    color: #333;
    font-weight: normal;
    font-size: 15px;
    border: 1px solid #DDD;
}
QListWidget::item {
    padding: 8px;
    border-bottom: 1px solid #DDD;
}
QListWidget::item:selected {
    background-color: #E0E0E0;
    color: #000;
}
QListWidget::item:hover {
    background-color: #EEE;
}
)qss";

// QLabel derives from QFrame, and type selectors match subclasses: a change to the QFrame rule
// reaches the labels in the card too. The QLabel rule adds only their text colour.
constexpr const char* CARD_DARK = R"qss(QFrame {
    background-color: #2B2B2B;
    border-radius: 10px;
    border: none;
}
QFrame:hover {
    background-color: #333;
}
QLabel {
    color: white;
}
)qss";

constexpr const char* CARD_LIGHT = R"qss(QFrame {
    background-color: #FFFFFF;
    border-radius: 10px;
    border: 1px solid #DDD;
}
QFrame:hover {
    background-color: #F9F9F9;
    border: 1px solid #CCC;
}
QLabel {
    color: #333;
}
)qss";

constexpr const char* DIALOG_DARK = R"qss(QDialog {
    background-color: #121212;
    border: 1px solid #333;
    border-radius: 10px;
    color: white;
}
QLabel {
    color: white;
}
QPushButton {
    background-color: #333;
    color: white;
    border-radius: 5px;
    padding: 8px 15px;
}
QPushButton:hover {
    background-color: #444;
}
)qss";

constexpr const char* DIALOG_LIGHT = R"qss(QDialog {
    background-color: #FFFFFF;
    border: 1px solid #CCC;
    border-radius: 10px;
    color: #333;
}
QLabel {
    color: #333;
}
QPushButton {
    background-color: #E0E0E0;
    color: #333;
    border-radius: 5px;
    padding: 8px 15px;
}
QPushButton:hover {
    background-color: #D0D0D0;
}
)qss";

// The arrows are drawn by borders: a zero-sized box whose side borders take the button's colour
// leaves a triangle of the arrow's colour.
constexpr const char* SCROLL_BAR_DARK = R"qss(QScrollBar {
    border: none;
    background: #121212;
}
QScrollBar:vertical {
    margin: 14px 0px 14px 0px;
}
QScrollBar:horizontal {
    margin: 0px 14px 0px 14px;
}
QScrollBar::handle {
    background: #333333;
    border-radius: 5px;
}
QScrollBar::handle:vertical {
    min-height: 20px;
}
QScrollBar::handle:horizontal {
    min-width: 20px;
}
QScrollBar::add-page, QScrollBar::sub-page {
    background: none;
}
QScrollBar::add-line, QScrollBar::sub-line {
    border: none;
    background: #1F1F1F;
    subcontrol-origin: margin;
}
QScrollBar::add-line:vertical {
    height: 14px;
    subcontrol-position: bottom;
}
QScrollBar::sub-line:vertical {
    height: 14px;
    subcontrol-position: top;
}
QScrollBar::add-line:horizontal {
    width: 14px;
    subcontrol-position: right;
}
QScrollBar::sub-line:horizontal {
    width: 14px;
    subcontrol-position: left;
}
QScrollBar::up-arrow, QScrollBar::down-arrow, QScrollBar::left-arrow, QScrollBar::right-arrow {
    width: 0px;
    height: 0px;
    border: 4px solid #1F1F1F;
}
QScrollBar::up-arrow {
    border-top-width: 0px;
    border-bottom: 5px solid #E0E0E0;
}
QScrollBar::down-arrow {
    border-bottom-width: 0px;
    border-top: 5px solid #E0E0E0;
}
QScrollBar::left-arrow {
    border-left-width: 0px;
    border-right: 5px solid #E0E0E0;
}
QScrollBar::right-arrow {
    border-right-width: 0px;
    border-left: 5px solid #E0E0E0;
}
)qss";

// The same backgrounds as in the QAbstractItemView blocks of COMBO_DARK and COMBO_LIGHT; a change
// there belongs here too.
constexpr const char* COMBO_POPUP_DARK = "background-color: #333333;";
constexpr const char* COMBO_POPUP_LIGHT = "background-color: #FFFFFF;";

}  // namespace

// Every widget matches the QWidget rule, and type selectors weigh the same, so the later rule
// wins. A QPushButton gets #1F1F1F rather than #121212 only because its block comes after; with
// the QWidget block last, buttons, inputs and lists would lose their own backgrounds. The
// QMainWindow block comes before it, so changing that colour alone has no effect.
const char* const Styles::DARK_THEME = R"qss(QMainWindow {
    background-color: #121212;
}
QWidget {
    background-color: #121212;
    color: #E0E0E0;
    font-family: 'Segoe UI', sans-serif;
    font-size: 14px;
}
QPushButton {
    background-color: #1F1F1F;
    border: 1px solid #333333;
    border-radius: 8px;
    padding: 10px 20px;
    color: #FFFFFF;
    font-weight: bold;
}
QPushButton:hover {
    background-color: #333333;
    border: 1px solid #555555;
}
QPushButton:pressed {
    background-color: #000000;
}
QLineEdit {
    background-color: #1F1F1F;
    border: 1px solid #333333;
    border-radius: 8px;
    padding: 8px;
    color: #FFFFFF;
}
QLineEdit:focus {
    border: 1px solid #E50914;
}
QLabel {
    color: #E0E0E0;
}
QListWidget {
    background-color: #1F1F1F;
    border: none;
    border-radius: 8px;
    padding: 5px;
}
QListWidget::item {
    padding: 10px;
    border-bottom: 1px solid #333333;
}
QListWidget::item:selected {
    background-color: #E50914;
    color: #FFFFFF;
    border-radius: 4px;
}
QScrollArea {
    border: none;
    background-color: transparent;
}
QScrollBar:vertical {
    border: none;
    background: #121212;
    width: 10px;
    margin: 0px 0px 0px 0px;
}
QScrollBar::handle:vertical {
    background: #333333;
    min-height: 20px;
    border-radius: 5px;
}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    height: 0px;
}
QSplitter::handle {
    background-color: #121212;
}
)qss";

// MainWindow sets this on itself at construction when the stored theme is light, and it cascades
// to child widgets, dialogs parented to the window included. The QDialog block must stay behind
// the QWidget block for its white to beat #F5F5F5.
const char* const Styles::LIGHT_THEME = R"qss(QMainWindow {
    background-color: #F5F5F5;
}
QWidget {
    background-color: #F5F5F5;
    color: #333333;
    font-family: 'Segoe UI', sans-serif;
    font-size: 14px;
}
QPushButton {
    background-color: #FFFFFF;
    border: 1px solid #CCCCCC;
    border-radius: 8px;
    padding: 10px 20px;
    color: #333333;
    font-weight: bold;
}
QPushButton:hover {
    background-color: #E0E0E0;
    border: 1px solid #BBBBBB;
}
QPushButton:pressed {
    background-color: #CCCCCC;
}
QLineEdit {
    background-color: #FFFFFF;
    border: 1px solid #CCCCCC;
    border-radius: 8px;
    padding: 8px;
    color: #333333;
}
QLineEdit:focus {
    border: 1px solid #E50914;
}
QLabel {
    color: #333333;
}
QListWidget {
    background-color: #FFFFFF;
    border: 1px solid #DDDDDD;
    border-radius: 8px;
    padding: 5px;
    color: #333333;
}
QListWidget::item {
    padding: 10px;
    border-bottom: 1px solid #EEEEEE;
    color: #333333;
}
QListWidget::item:selected {
    background-color: #E50914;
    color: #FFFFFF;
    border-radius: 4px;
}
QScrollArea {
    border: none;
    background-color: transparent;
}
QScrollBar:vertical {
    border: none;
    background: #F0F0F0;
    width: 10px;
    margin: 0px 0px 0px 0px;
}
QScrollBar::handle:vertical {
    background: #CCCCCC;
    min-height: 20px;
    border-radius: 5px;
}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    height: 0px;
}
QSplitter::handle {
    background-color: #E0E0E0;
}
QDialog {
    background-color: #FFFFFF;
    color: #333333;
}
QCheckBox {
    color: #333333;
}
QTableWidget {
    background-color: #FFFFFF;
    color: #333333;
    gridline-color: #EEEEEE;
}
QHeaderView::section {
    background-color: #E0E0E0;
    color: #333333;
    border: none;
}
)qss";

// The buttons are transparent so that the black of the QWidget rule shows through. Hovered and
// checked ones share the highlight and the red left edge; the last rule adds only bold. The
// checked look needs checkable buttons.
const char* const Styles::SIDEBAR_STYLE = R"qss(QWidget {
    background-color: #000000;
}
QPushButton {
    text-align: left;
    background-color: transparent;
    border: none;
    padding: 15px 20px;
    font-size: 16px;
}
QPushButton:hover, QPushButton:checked {
    background-color: #1F1F1F;
    border-left: 4px solid #E50914;
}
QPushButton:checked {
    font-weight: bold;
}
)qss";

// Set on a line edit under LIGHT_THEME, the 5px padding from here replaces the theme's 8px.
QString Styles::get_input_style(const QString& theme) { return pick(theme, INPUT_LIGHT, INPUT_DARK); }
QString Styles::get_combo_style(const QString& theme) { return pick(theme, COMBO_LIGHT, COMBO_DARK); }
QString Styles::get_list_style(const QString& theme) { return pick(theme, LIST_LIGHT, LIST_DARK); }
QString Styles::get_card_style(const QString& theme) { return pick(theme, CARD_LIGHT, CARD_DARK); }
QString Styles::get_dialog_style(const QString& theme) { return pick(theme, DIALOG_LIGHT, DIALOG_DARK); }
// The 14px margins in SCROLL_BAR_DARK reserve the ends of the bar for the arrow buttons, which are
// 14px long and placed in the margin area. Change these numbers together, or the track overlaps
// the buttons or leaves a gap.
QString Styles::get_scroll_bar_style(const QString& theme) { return pick(theme, "", SCROLL_BAR_DARK); }
QString Styles::get_combo_popup_style(const QString& theme) {
    return pick(theme, COMBO_POPUP_LIGHT, COMBO_POPUP_DARK);
}

}  // namespace zelvo
