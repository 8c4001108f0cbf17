#include "folderrules.h"

#include "win/file.h"

#include <cstring>
#include <string>

namespace {

bool folder_exists(const std::string &path) {
    DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

bool IsValidPathComponent(const char *component) {
    if (!component || !*component) return false;
    size_t n = std::strlen(component);
    auto edge = [](char c) { return c == ' ' || c == '\t' || c == '.'; };
    if (edge(component[0]) || edge(component[n - 1])) return false;
    return std::strpbrk(component, "\"*/:<>?\\|") == nullptr;
}

int CheckOrCreateFolder(const char *path, FolderMode mode) {
    if (!path || std::strlen(path) < 3) return 1;
    char drive = path[0];
    bool letter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
    if (!letter || path[1] != ':' || path[2] != '\\') return 1;
    std::string full = path;
    if (full.size() == 3) {
        if (mode == FOLDER_CHECK) return 0;
        return folder_exists(full) ? 0 : 2;
    }
    size_t start = 3;
    for (;;) {
        size_t sep = full.find('\\', start);
        std::string component = full.substr(start, sep - start);
        if (!IsValidPathComponent(component.c_str())) return 1;
        if (mode == FOLDER_CREATE) {
            std::string folder = full.substr(0, sep);
            CreateDirectoryA(folder.c_str(), nullptr);
            if (!folder_exists(folder)) return 2;
        }
        if (sep == std::string::npos) return 0;
        start = sep + 1; // a trailing "\" leaves an empty component: invalid
    }
}
