/*
 * Measures a label's contents less its margin in logical pixels and passes the screen's pixel
 * ratio along separately.
 */
#include "ui/widgets/label_picture.h"

#include <QLabel>

namespace zelvo {

PictureSize scaled_label_size(QLabel* label) {
    label->ensurePolished();
    const int margin = label->margin();
    const QSize contents = label->contentsRect().adjusted(margin, margin, -margin, -margin).size();
    return {contents, label->devicePixelRatioF(), PictureSize::Fit::fill};
}

}  // namespace zelvo
