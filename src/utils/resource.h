#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace zelvo {

// Absolute path of a resource below the program's base folder (the folder of the executable), joined
// as given: not normalised and not checked. An absolute relative_path comes back unchanged.
std::string resource_path(std::string_view relative_path);
QString resource_qpath(std::string_view relative_path);

}  // namespace zelvo
