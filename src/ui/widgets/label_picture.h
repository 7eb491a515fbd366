#pragma once

#include "core/picture_fit.h"

class QLabel;

namespace zelvo {

// The size a label with scaled contents shows its picture at: stretched over its contents, in the
// pixels of its screen. The label is polished first, so that a border of its style sheet counts.
PictureSize scaled_label_size(QLabel* label);

}  // namespace zelvo
