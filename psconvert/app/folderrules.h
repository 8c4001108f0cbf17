// The folder picker's path rules. A folder path is a drive letter, ":" and "\" followed by
// components separated by "\"; every component must be a valid name.
#pragma once

enum FolderMode { FOLDER_CHECK = 0, FOLDER_CREATE = 1 };

// 0 valid (and, in create mode, existing afterwards), 1 invalid, 2 cannot be created. Create
// mode makes each missing folder along the path in turn.
int CheckOrCreateFolder(const char *path, FolderMode mode);

// False for an empty component, one that starts or ends with a space, a tab or ".", and one
// that holds any of " * / : < > ? \ |. Bytes of 128 and above are allowed.
bool IsValidPathComponent(const char *component);
