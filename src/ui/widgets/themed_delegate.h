#pragma once

#include <QString>

namespace zelvo {

// An item delegate whose colours follow a theme name. Whoever themes a list (a page, a category
// strip) hands the name to the list's delegate when, and only when, the delegate is one of these.
class ThemedDelegate {
public:
    virtual ~ThemedDelegate() = default;
    // Stored as given: "light" selects the light colours, any other name the dark ones.
    virtual void set_theme(const QString& theme) = 0;
    virtual const QString& theme() const = 0;
};

}  // namespace zelvo
