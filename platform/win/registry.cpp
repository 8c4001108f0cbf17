#include "win/registry.h"

#include "win/handle.h"
#include "win/hive.h"
#include "win/machine.h"
#include "win/store.h"
#include "win/winerror.h"

#include <cstring>
#include <vector>

namespace {

using tessary::HandleObject;
using tessary::Hive;
using tessary::RegNode;
using tessary::RegValue;
using Path = std::vector<std::string>;

struct KeyObject : HandleObject {
    KeyObject() : HandleObject(Kind::RegistryKey) {}
    const char *hive = nullptr;
    Path path;
    REGSAM access = 0;
};

// The hive, the key path within it and the access of a key handle.
struct KeyRef {
    const char *hive = nullptr;
    Path path;
    REGSAM access = 0;
};

const char *predefined_hive(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    return nullptr;
}

bool resolve(HKEY key, KeyRef &ref) {
    if (const char *hive = predefined_hive(key)) {
        ref.hive = hive;
        ref.path.clear();
        ref.access = KEY_ALL_ACCESS;
        return true;
    }
    auto obj = tessary::handle_get_as<KeyObject>(key, HandleObject::Kind::RegistryKey);
    if (!obj) return false;
    ref.hive = obj->hive;
    ref.path = obj->path;
    ref.access = obj->access;
    return true;
}

// Splits a subkey path at backslashes; a trailing backslash is allowed, empty names are not.
LONG split_subkey(LPCSTR sub, Path &out) {
    out.clear();
    if (!sub || !*sub) return ERROR_SUCCESS;
    std::string s = sub;
    if (s.back() == '\\') s.pop_back();
    size_t i = 0;
    while (i <= s.size()) {
        size_t sep = s.find('\\', i);
        if (sep == std::string::npos) sep = s.size();
        if (sep == i) return ERROR_BAD_PATHNAME;
        out.push_back(s.substr(i, sep - i));
        i = sep + 1;
    }
    return ERROR_SUCCESS;
}

LONG hive_paths(const char *hive, std::string &file, std::string &lock) {
    std::string root;
    LONG err = (LONG)tessary::machine_root(root);
    if (err != ERROR_SUCCESS) return err;
    file = root + "/registry/" + hive + ".reg";
    lock = root + "/locks/" + hive + ".lock";
    return ERROR_SUCCESS;
}

LONG load(const char *hive, Hive &h) {
    std::string file, lock, text;
    LONG err = hive_paths(hive, file, lock);
    if (err != ERROR_SUCCESS) return err;
    bool found;
    err = (LONG)tessary::store_read(file, text, found);
    if (err != ERROR_SUCCESS) return err;
    return h.parse(text) ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

// One locked read-modify-write of a hive; change returns an error to leave the file as it was.
LONG update(const char *hive, const std::function<LONG(Hive &)> &change) {
    std::string file, lock;
    LONG err = hive_paths(hive, file, lock);
    if (err != ERROR_SUCCESS) return err;
    return (LONG)tessary::store_update(lock, file, [&](std::string &text, bool, bool &) -> DWORD {
        Hive h;
        if (!h.parse(text)) return ERROR_REGISTRY_CORRUPT;
        LONG e = change(h);
        if (e != ERROR_SUCCESS) return (DWORD)e;
        text = h.serialize();
        return ERROR_SUCCESS;
    });
}

// ERROR_KEY_DELETED when the handle's own key is gone; for the root it cannot be.
LONG missing_key(const Path &base) {
    return base.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

HKEY new_handle(const char *hive, Path path, REGSAM access) {
    auto obj = std::make_shared<KeyObject>();
    obj->hive = hive;
    obj->path = std::move(path);
    obj->access = access;
    return (HKEY)tessary::handle_insert(obj);
}

Path joined(const Path &a, const Path &b) {
    Path p = a;
    p.insert(p.end(), b.begin(), b.end());
    return p;
}

// The stored names, in their case, of a path found in the hive.
Path stored_names(Hive &h, const Path &path) {
    Path names;
    RegNode *node = h.find({});
    for (const auto &n : path) {
        node = node->child(n);
        names.push_back(node->name);
    }
    return names;
}

} // namespace

extern "C" {

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired,
                             PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    KeyRef base;
    if (!resolve(hKey, base)) return ERROR_INVALID_HANDLE;
    Path sub;
    LONG err = split_subkey(lpSubKey, sub);
    if (err != ERROR_SUCCESS) return err;
    Hive h;
    err = load(base.hive, h);
    if (err != ERROR_SUCCESS) return err;
    if (!h.find(base.path)) return missing_key(base.path);
    Path full = joined(base.path, sub);
    if (!h.find(full)) return ERROR_FILE_NOT_FOUND;
    *phkResult = new_handle(base.hive, stored_names(h, full), samDesired);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                               LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult || !lpSubKey) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    KeyRef base;
    if (!resolve(hKey, base)) return ERROR_INVALID_HANDLE;
    Path sub;
    LONG err = split_subkey(lpSubKey, sub);
    if (err != ERROR_SUCCESS) return err;
    Path full = joined(base.path, sub), names;
    Hive h;
    err = load(base.hive, h);
    if (err != ERROR_SUCCESS) return err;
    bool created = false;
    if (!h.find(base.path)) return missing_key(base.path);
    if (h.find(full)) {
        names = stored_names(h, full);
    } else {
        if (!(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        err = update(base.hive, [&](Hive &hv) -> LONG {
            if (!hv.find(base.path)) return missing_key(base.path);
            hv.create(full, created);
            names = stored_names(hv, full);
            return ERROR_SUCCESS;
        });
        if (err != ERROR_SUCCESS) return err;
    }
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *phkResult = new_handle(base.hive, names, samDesired);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData) {
    KeyRef key;
    if (!resolve(hKey, key)) return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    Hive h;
    LONG err = load(key.hive, h);
    if (err != ERROR_SUCCESS) return err;
    RegNode *node = h.find(key.path);
    if (!node) return missing_key(key.path);
    RegValue *v = node->value(lpValueName ? lpValueName : "");
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (lpType) *lpType = v->type;
    if (!lpcbData) return ERROR_SUCCESS;
    DWORD size = (DWORD)v->data.size();
    if (lpData) {
        if (*lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        memcpy(lpData, v->data.data(), size);
    }
    *lpcbData = size;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType,
                              const BYTE *lpData, DWORD cbData) {
    KeyRef key;
    if (!resolve(hKey, key)) return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (!lpData && cbData) return ERROR_NOACCESS;
    std::string name = lpValueName ? lpValueName : "";
    std::string data(lpData ? (const char *)lpData : "", lpData ? cbData : 0);
    return update(key.hive, [&](Hive &h) -> LONG {
        RegNode *node = h.find(key.path);
        if (!node) return missing_key(key.path);
        if (RegValue *v = node->value(name)) {
            v->type = dwType;
            v->data = data;
        } else {
            node->values.push_back(RegValue{name, dwType, data});
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    KeyRef key;
    if (!resolve(hKey, key)) return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    std::string name = lpValueName ? lpValueName : "";
    return update(key.hive, [&](Hive &h) -> LONG {
        RegNode *node = h.find(key.path);
        if (!node) return missing_key(key.path);
        for (auto it = node->values.begin(); it != node->values.end(); ++it) {
            if (tessary::same_name(it->name, name)) {
                node->values.erase(it);
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    KeyRef key;
    if (!resolve(hKey, key)) return ERROR_INVALID_HANDLE;
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    Path sub;
    LONG err = split_subkey(lpSubKey, sub);
    if (err != ERROR_SUCCESS) return err;
    return update(key.hive, [&](Hive &h) -> LONG {
        if (!h.find(key.path)) return missing_key(key.path);
        return (LONG)h.remove(joined(key.path, sub));
    });
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    if (predefined_hive(hKey)) return ERROR_SUCCESS;
    return tessary::handle_remove(hKey, HandleObject::Kind::RegistryKey) ? ERROR_SUCCESS
                                                                         : ERROR_INVALID_HANDLE;
}

} // extern "C"
