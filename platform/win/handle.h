// The process's table of handles (files, registry keys, printers). A handle is an opaque value
// that names an object in the table; a value that is not in the table, or names an object of
// another kind, is rejected, so a stale or made-up handle never reaches freed memory.
#pragma once

#include "win/windef.h"

#include <memory>

namespace tessary {

class HandleObject {
  public:
    enum class Kind { File, RegistryKey, Printer, Process };
    explicit HandleObject(Kind kind) : kind_(kind) {}
    virtual ~HandleObject() = default;
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// Enters an object in the table and returns its new handle (never null or
// INVALID_HANDLE_VALUE).
HANDLE handle_insert(std::shared_ptr<HandleObject> object);

// The object of a handle when it is in the table and of the given kind; otherwise null. The
// object stays alive while the caller holds the returned pointer, even if closed meanwhile.
std::shared_ptr<HandleObject> handle_get(HANDLE handle, HandleObject::Kind kind);

// Removes a handle of the given kind from the table; false when there is none.
bool handle_remove(HANDLE handle, HandleObject::Kind kind);

template <class T> std::shared_ptr<T> handle_get_as(HANDLE handle, HandleObject::Kind kind) {
    return std::static_pointer_cast<T>(handle_get(handle, kind));
}

} // namespace tessary
