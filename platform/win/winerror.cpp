#include "win/winerror.h"

#include <cerrno>

namespace {
thread_local DWORD last_error = 0;
}

extern "C" DWORD WINAPI GetLastError(void) {
    return last_error;
}
extern "C" void WINAPI SetLastError(DWORD dwErrCode) {
    last_error = dwErrCode;
}

namespace tessary {

DWORD error_from_errno(int err) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EBUSY:
        return ERROR_BUSY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_GEN_FAILURE;
    }
}

const char *error_text(DWORD err) {
    switch (err) {
    case ERROR_SUCCESS:
        return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND:
        return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND:
        return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES:
        return "The system cannot open the file.";
    case ERROR_ACCESS_DENIED:
        return "Access is denied.";
    case ERROR_INVALID_HANDLE:
        return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "Not enough memory resources are available to process this command.";
    case ERROR_INVALID_DATA:
        return "The data is invalid.";
    case ERROR_WRITE_PROTECT:
        return "The media is write protected.";
    case ERROR_GEN_FAILURE:
        return "A device attached to the system is not functioning.";
    case ERROR_SHARING_VIOLATION:
        return "The process cannot access the file because it is being used by another process.";
    case ERROR_HANDLE_EOF:
        return "Reached the end of the file.";
    case ERROR_NOT_SUPPORTED:
        return "The request is not supported.";
    case ERROR_BAD_NETPATH:
        return "The network path was not found.";
    case ERROR_FILE_EXISTS:
        return "The file exists.";
    case ERROR_INVALID_PARAMETER:
        return "The parameter is incorrect.";
    case ERROR_DISK_FULL:
        return "There is not enough space on the disk.";
    case ERROR_INSUFFICIENT_BUFFER:
        return "The data area passed to a system call is too small.";
    case ERROR_INVALID_NAME:
        return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_INVALID_LEVEL:
        return "The system call level is not correct.";
    case ERROR_NEGATIVE_SEEK:
        return "An attempt was made to move the file pointer before the beginning of the file.";
    case ERROR_DIR_NOT_EMPTY:
        return "The directory is not empty.";
    case ERROR_BAD_PATHNAME:
        return "The specified path is invalid.";
    case ERROR_BUSY:
        return "The requested resource is in use.";
    case ERROR_ALREADY_EXISTS:
        return "Cannot create a file when that file already exists.";
    case ERROR_FILENAME_EXCED_RANGE:
        return "The filename or extension is too long.";
    case ERROR_MORE_DATA:
        return "More data is available.";
    case ERROR_NO_MORE_ITEMS:
        return "No more data is available.";
    case ERROR_NOACCESS:
        return "Invalid access to memory location.";
    case ERROR_INVALID_FLAGS:
        return "Invalid flags.";
    case ERROR_REGISTRY_CORRUPT:
        return "The registry is corrupted.";
    case ERROR_KEY_DELETED:
        return "Illegal operation attempted on a registry key that has been marked for deletion.";
    case ERROR_CANCELLED:
        return "The operation was canceled by the user.";
    case ERROR_FILE_CORRUPT:
        return "The file or directory is corrupted and unreadable.";
    case ERROR_TIMEOUT:
        return "This operation returned because the timeout period expired.";
    case ERROR_CANT_ACCESS_FILE:
        return "The file cannot be accessed by the system.";
    case RPC_S_SERVER_UNAVAILABLE:
        return "The RPC server is unavailable.";
    case RPC_X_NULL_REF_POINTER:
        return "A null reference pointer was passed to the stub.";
    case ERROR_PRINTER_DRIVER_ALREADY_INSTALLED:
        return "The specified printer driver is already installed.";
    case ERROR_UNKNOWN_PORT:
        return "The specified port is unknown.";
    case ERROR_UNKNOWN_PRINTER_DRIVER:
        return "The printer driver is unknown.";
    case ERROR_UNKNOWN_PRINTPROCESSOR:
        return "The print processor is unknown.";
    case ERROR_INVALID_PRINTER_NAME:
        return "The printer name is invalid.";
    case ERROR_PRINTER_ALREADY_EXISTS:
        return "The printer already exists.";
    case ERROR_INVALID_DATATYPE:
        return "The specified datatype is invalid.";
    case ERROR_INVALID_ENVIRONMENT:
        return "The environment specified is invalid.";
    case ERROR_UNKNOWN_PRINT_MONITOR:
        return "The specified print monitor is unknown.";
    case ERROR_PRINTER_DRIVER_IN_USE:
        return "The specified printer driver is currently in use.";
    case ERROR_PRINT_MONITOR_ALREADY_INSTALLED:
        return "The specified print monitor has already been installed.";
    case ERROR_PRINT_MONITOR_IN_USE:
        return "The specified print monitor is currently in use.";
    default:
        return "Unknown error.";
    }
}

} // namespace tessary
