#include "afx/backend.h"

namespace afx {

Backend *make_window_backend() { return nullptr; }

} // namespace afx
