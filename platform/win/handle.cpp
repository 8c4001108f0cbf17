#include "win/handle.h"

#include <mutex>
#include <unordered_map>

namespace tessary {

namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<HandleObject>> objects;
    uintptr_t next = 0x100; // handle values are multiples of 4, as on Windows
};

Table &table() {
    static Table t;
    return t;
}

} // namespace

HANDLE handle_insert(std::shared_ptr<HandleObject> object) {
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    uintptr_t value = t.next;
    t.next += 4;
    t.objects[value] = std::move(object);
    return (HANDLE)value;
}

std::shared_ptr<HandleObject> handle_get(HANDLE handle, HandleObject::Kind kind) {
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find((uintptr_t)handle);
    if (it == t.objects.end() || it->second->kind() != kind) return nullptr;
    return it->second;
}

bool handle_remove(HANDLE handle, HandleObject::Kind kind) {
    std::shared_ptr<HandleObject> doomed; // destroyed outside the table's lock
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find((uintptr_t)handle);
    if (it == t.objects.end() || it->second->kind() != kind) return false;
    doomed = std::move(it->second);
    t.objects.erase(it);
    return true;
}

} // namespace tessary
