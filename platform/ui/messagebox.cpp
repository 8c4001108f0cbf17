#include "ui/messagebox.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

namespace {

std::mutex queue_lock;
std::deque<int> queued;
tessary::message_box_presenter presenter = nullptr;

} // namespace

namespace tessary {

void queue_message_box_answer(int answer) {
    std::lock_guard<std::mutex> guard(queue_lock);
    queued.push_back(answer);
}

int default_message_box_answer(UINT type) {
    static const int buttons[][3] = {
        {IDOK, IDOK, IDOK},      {IDOK, IDCANCEL, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, IDNO},        {IDRETRY, IDCANCEL, IDCANCEL},
    };
    UINT set = type & 0xF;
    UINT def = (type >> 8) & 0xF;
    if (set > 5) set = 0;
    if (def > 2) def = 0;
    return buttons[set][def];
}

bool take_message_box_answer(int &answer) {
    std::lock_guard<std::mutex> guard(queue_lock);
    if (queued.empty()) return false;
    answer = queued.front();
    queued.pop_front();
    return true;
}

void set_message_box_presenter(message_box_presenter p) { presenter = p; }

} // namespace tessary

extern "C" int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    if (presenter) return presenter(hWnd, lpText, lpCaption ? lpCaption : "Error", uType);
    std::string line = std::string(lpCaption ? lpCaption : "Error") + ": " + (lpText ? lpText : "");
    line += '\n';
    fwrite(line.data(), 1, line.size(), stderr);
    fflush(stderr);
    int answer = 0;
    if (tessary::take_message_box_answer(answer)) return answer;
    return tessary::default_message_box_answer(uType);
}
