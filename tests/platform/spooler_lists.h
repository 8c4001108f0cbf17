// The spooler's lists as tests read them: the names of a level-1 Enum call,
// fetched the way callers do (size first, then the list).
#pragma once

#include "spooler/winspool.h"

#include <string>
#include <vector>

namespace machinetest {

inline LPSTR S(const char *s) { return const_cast<LPSTR>(s); }

template <class Info, class Call> std::vector<std::string> names(Call call) {
    DWORD needed = 0, returned = 0;
    call(nullptr, 0, &needed, &returned);
    std::vector<unsigned char> buf(needed + 1);
    std::vector<std::string> out;
    if (!call(buf.data(), needed, &needed, &returned)) return {"<failed>"};
    for (DWORD i = 0; i < returned; ++i)
        out.push_back(((Info *)buf.data())[i].pName);
    return out;
}

inline std::vector<std::string> monitors() {
    return names<MONITOR_INFO_1A>([](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
        return EnumMonitorsA(nullptr, 1, b, n, need, ret);
    });
}
inline std::vector<std::string> ports() {
    return names<PORT_INFO_1A>([](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
        return EnumPortsA(nullptr, 1, b, n, need, ret);
    });
}
inline std::vector<std::string> drivers(const char *env = nullptr) {
    return names<DRIVER_INFO_1A>([env](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
        return EnumPrinterDriversA(nullptr, S(env), 1, b, n, need, ret);
    });
}
inline std::vector<std::string> printers() {
    return names<PRINTER_INFO_1A>([](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
        return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, b, n, need, ret);
    });
}

inline bool has(const std::vector<std::string> &list, const std::string &name) {
    for (const auto &n : list)
        if (n == name) return true;
    return false;
}

} // namespace machinetest
